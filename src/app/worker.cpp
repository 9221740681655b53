#include "worker.h"

namespace zelkora::app {

void Worker::start(std::function<void(const std::atomic<bool>&)> fn, QThread::Priority priority)
{
    stop();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    thread_.reset(QThread::create([fn = std::move(fn), flag = cancel_] { fn(*flag); }));
    thread_->start(priority);
}

void Worker::stop()
{
    if (cancel_)
        cancel_->store(true);
    reap();
}

void Worker::reap()
{
    if (thread_) {
        thread_->wait();
        thread_.reset();
    }
}

} // namespace zelkora::app
