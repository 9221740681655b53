#pragma once

// One encryption batch started from the file encryption page. The plan is made
// on the window thread, the engine runs it on a worker thread at the chosen
// priority (staging up to one file per core at once), and every report
// (progress of the first unfinished file, the result of each file, the end) is
// handed back to the window thread in order. The engine reports a file's result
// only after the window has reported the one before (its result box closed).
// Results that would replace a file are asked about on the window thread before
// the worker starts.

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

    // Asked for each job (by its position in the plan) whose result's name is taken by a file that is not one of
    // the batch's sources.
    using AskOverwrite = std::function<core::OverwriteAnswer(int index, const core::FileJob& job)>;
    enum class Start { Started, Busy, Cancelled };

    explicit FilesBatch(PageContext& context) : context_(context) {}
    ~FilesBatch() { stop(); }

    // Plans a job for each name (in order), asks about existing results and
    // starts the run. Cancelled: the question was answered Cancel, nothing runs.
    Start start(core::BatchOptions options, core::SecretText password, const QString& inputDir,
                const QStringList& names, QThread::Priority priority, Reports reports, const AskOverwrite& ask);
    bool running() const { return run_ != nullptr; }
    bool encrypting() const;
    // The running plan's jobs; they do not change while it runs.
    const std::vector<core::FileJob>& jobs() const;
    // Asks the run to stop without waiting: the files committed so far stay, the
    // one in progress and those staged leave nothing behind, the rest are not
    // begun; the reports go on to the end (a summary marked cancelled).
    void cancel();
    bool cancelling() const;
    // Cancels the run and waits for it; no more reports (finished gets null).
    void stop();

  private:
    struct Run;
    void finish(const std::shared_ptr<Run>& run, const core::BatchSummary* summary);

    PageContext& context_;
    Worker worker_;
    std::shared_ptr<Run> run_;
};

} // namespace zelkora::app
