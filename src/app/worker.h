#pragma once

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace zelkora::app {

// One worker thread and its cancel flag. The window thread owns it; the work
// gets the flag of its own run, so a stopped run never sees a later one's.
class Worker {
  public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { stop(); }

    // Starts fn on a new thread at the given priority (stopping a run still under way first).
    void start(std::function<void(const std::atomic<bool>& cancelled)> fn,
               QThread::Priority priority = QThread::InheritPriority);
    bool active() const { return thread_ != nullptr; }
    // Asks the run to stop and waits for its thread to end.
    void stop();
    // The run has handed over its result: waits for the thread's last steps.
    void reap();

  private:
    std::unique_ptr<QThread> thread_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

} // namespace zelkora::app
