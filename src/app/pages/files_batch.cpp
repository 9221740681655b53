/*
 * Runs one planned batch on a worker thread and hands its reports back to the window thread
 * through the page context's post. A shared Run holds the plan, the runner and the page's report
 * callbacks, and stays alive for as long as a posted report still refers to it. Each posted report
 * first checks that its run is still the current one, so reports of a run that has been stopped
 * never reach the page. After posting a file's result, the worker waits until the window has
 * handled it. Whether it is reached from the last report or from stop, finish ends a run only
 * once.
 */
#include "files_batch.h"

#include "page_context.h"

#include <algorithm>
#include <chrono>

namespace zelkora::app {

namespace {
// The shortest gap between two progress posts for one file; a step to 100 percent is posted
// whatever the gap.
constexpr auto kProgressInterval = std::chrono::milliseconds(30);
} // namespace

// What the worker and the window share: the plan and runner, and the
// hand-shake that holds the worker until the window has reported a file.
struct FilesBatch::Run {
    Run(core::BatchOptions options, core::SecretText password, FilesBatch::Reports r)
        : plan(std::move(options), std::move(password)), runner(plan), reports(std::move(r))
    {
    }
    core::BatchPlan plan;
    core::BatchRunner runner;
    FilesBatch::Reports reports;

    std::mutex mutex;
    std::condition_variable reported;
    std::uint64_t acknowledged = 0; // files the window has reported
    bool abandoned = false;         // the window no longer listens

    // max keeps the count from ever going down, so a smaller acknowledgement cannot undo a larger
    // one.
    void acknowledge(std::uint64_t upTo)
    {
        {
            const std::lock_guard lock(mutex);
            acknowledged = std::max(acknowledged, upTo);
        }
        reported.notify_all();
    }
    void abandon()
    {
        {
            const std::lock_guard lock(mutex);
            abandoned = true;
        }
        reported.notify_all();
    }
    // Returns once the window has handled report seq, or has abandoned the run; without abandon, a
    // stop made while the worker waits here would keep it waiting.
    void waitReported(std::uint64_t seq)
    {
        std::unique_lock lock(mutex);
        reported.wait(lock, [&] { return abandoned || acknowledged >= seq; });
    }
};

bool FilesBatch::encrypting() const
{
    return run_ && run_->plan.options().encrypting;
}

const std::vector<core::FileJob>& FilesBatch::jobs() const
{
    // With no run, the caller gets a static empty list, so the returned reference stays valid.
    static const std::vector<core::FileJob> kNone;
    return run_ ? run_->plan.jobs() : kNone;
}

void FilesBatch::cancel()
{
    if (run_)
        run_->runner.cancel();
}

bool FilesBatch::cancelling() const
{
    return run_ && run_->runner.cancelRequested();
}

FilesBatch::Start FilesBatch::start(core::BatchOptions options, core::SecretText password, const QString& inputDir,
                                    const QStringList& names, QThread::Priority priority, Reports reports,
                                    const AskOverwrite& ask)
{
    if (run_)
        return Start::Busy;
    auto run = std::make_shared<Run>(std::move(options), std::move(password), std::move(reports));
    run->plan.addFolderEntries(inputDir, names);
    const core::FileJob* first = run->plan.jobs().data();
    // The question gets the job's position in the plan, taken as its offset from the plan's first
    // job.
    if (!run->plan.resolveExistingResults(
            [&](const core::FileJob& job) { return ask(static_cast<int>(&job - first), job); }))
        return Start::Cancelled;
    // run_ is set only after the questions, so a Cancel answer leaves no run and running() stays
    // false.
    run_ = run;
    PageContext* context = &context_;
    worker_.start(
        [this, run, context](const std::atomic<bool>&) {
            // File results are numbered 1, 2, 3 and so on, so each wait matches the
            // acknowledgement of its own post.
            std::uint64_t reportsSent = 0;
            // Starting one interval back lets the first progress post go out at once.
            auto lastPost = std::chrono::steady_clock::now() - kProgressInterval;
            int lastPercent = -1;
            core::BatchCallbacks callbacks;
            callbacks.fileStarted = [&](int, const core::FileJob&) {
                lastPercent = 0;
                context->post([this, run] {
                    if (run_ == run)
                        run->reports.fileProgress(0);
                });
            };
            callbacks.progress = [&](const core::BatchProgress& p) {
                // For example, position 50 of max 200 gives 25; an empty file (max 0) gives 0, and
                // the value is capped at 100.
                const int percent =
                    p.max == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(100, p.position * 100 / p.max));
                const auto now = std::chrono::steady_clock::now();
                if (percent == lastPercent || (now - lastPost < kProgressInterval && percent < 100))
                    return;
                lastPost = now;
                lastPercent = percent;
                context->post([this, run, percent] {
                    if (run_ == run)
                        run->reports.fileProgress(percent);
                });
            };
            callbacks.fileFinished = [&](int index, const core::FileJob& job, const core::FileOutcome& outcome) {
                const std::uint64_t seq = ++reportsSent;
                context->post([this, run, index, job, outcome, seq] {
                    if (run_ == run)
                        run->reports.fileFinished(index, job, outcome);
                    // The acknowledgement is given even for a run that is no longer current, so
                    // the worker is always released.
                    run->acknowledge(seq);
                });
                // The worker holds here until the window has handled this file (for one file,
                // until its result box is closed), so results arrive one at a time and in order.
                run->waitReported(seq);
            };
            callbacks.allDone = [&](const core::BatchSummary& summary) {
                // If stop has already ended this run, finish ignores this summary.
                context->post([this, run, summary] { finish(run, &summary); });
            };
            run->runner.run(callbacks);
        },
        priority);
    return Start::Started;
}

void FilesBatch::stop()
{
    if (!run_)
        return;
    const std::shared_ptr<Run> run = run_;
    // The run is cancelled and abandoned before the worker is waited for, so that the worker can
    // reach its end.
    run->runner.cancel();
    run->abandon(); // the worker may be waiting for a report the window will not give now
    worker_.stop();
    // The page hears of the stop with a null summary; the run's own allDone post, if it comes
    // later, fails finish's check.
    finish(run, nullptr);
}

void FilesBatch::finish(const std::shared_ptr<Run>& run, const core::BatchSummary* summary)
{
    // A second finish for the same run returns here; this happens with an allDone post that
    // arrives after a stop.
    if (run != run_)
        return;
    worker_.reap();
    // run_ is cleared before the finished report, so running() is already false while the page
    // handles it; the caller's shared pointer keeps the Run alive.
    run_.reset();
    run->reports.finished(summary);
}

} // namespace zelkora::app
