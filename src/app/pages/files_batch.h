#pragma once

// One encryption batch started from the file encryption page. The plan is made
// on the window thread, the engine runs it on a worker thread at the chosen
// priority (staging up to one file per core at once), and every report
// (progress of the first unfinished file, the result of each file, the end) is
// handed back to the window thread in order. The engine reports a file's result
// only after the window has reported the one before (its result box closed).

#include <QThread>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "worker.h"
#include "zelkora/core/files/batch.h"

namespace zelkora::app {

class PageContext;

class FilesBatch {
  public:
    struct Reports {
        std::function<void(int percent)> fileProgress;
        // index: the job's position in the plan.
        std::function<void(int index, const core::FileJob& job, const core::FileOutcome& outcome)> fileFinished;
        // summary is null when the batch was stopped by the window.
        std::function<void(const core::BatchSummary* summary)> finished;
    };

    explicit FilesBatch(PageContext& context) : context_(context) {}
    ~FilesBatch() { stop(); }

    // Starts the plan (its jobs added already); false while another batch runs.
    bool start(core::BatchOptions options, core::SecretText password, const QString& inputDir, const QStringList& names,
               QThread::Priority priority, Reports reports);
    bool running() const { return run_ != nullptr; }
    bool encrypting() const;
    // Cancels the run (its current file leaves nothing behind) and waits for it.
    void stop();

  private:
    struct Run;
    void finish(const std::shared_ptr<Run>& run, const core::BatchSummary* summary);

    PageContext& context_;
    Worker worker_;
    std::shared_ptr<Run> run_;
};

} // namespace zelkora::app
