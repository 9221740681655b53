#pragma once

// The file batch: a plan of jobs (source -> result) and a runner that carries
// them out one after the other and reports through callbacks. The runner runs
// on the calling thread (the window gives it a worker thread); cancel() may be
// called from any thread and takes effect between two 8192-byte chunks.

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "zelkora/core/files/file_format.h"
#include "zelkora/core/files/sealed_format.h"
#include "zelkora/core/files/staged_file.h"
#include "zelkora/core/reason.h"
#include "zelkora/core/secret.h"

namespace zelkora::core {

enum class NamingMode { NewFile, Replace };

struct BatchOptions {
    bool encrypting = true;
    // Classic files: both set. Sealed files name their own cipher, so decrypting
    // needs them only for classic files; encrypting sealed needs the cipher only.
    Algorithms algorithms;
    bool sealed = false;       // encrypting: write the sealed format; decrypting: accept sealed files only
    bool forceClassic = false; // decrypting: read every file as classic, even one that starts with the sealed magic
    KdfParams sealedKdf = kDefaultKdf;
    NamingMode naming = NamingMode::NewFile;
    QString suffix;            // put before the last extension, exactly as typed
    QString outputDir;         // new-file mode; empty: each source's own folder
    bool createBackup = false; // replace mode: a ".bak" copy of the source beside it
    bool deleteSource = false; // new-file mode: remove the source once its result is in place
    // New-file mode: replace a file that already exists at a result's name.
    // Otherwise such a file is kept and its job fails (see BatchPlan::resolveExistingResults).
    bool overwrite = false;
};

// The answer to "replace the existing file at this result's name?".
enum class OverwriteAnswer { Yes, YesToAll, No, Cancel };

// "report.txt" + "_enc" -> "report_enc.txt"; "archive.tar.gz" -> "archive.tar_enc.gz";
// "README" -> "README_enc". The extension starts at the last ".".
QString suffixedName(const QString& fileName, const QString& suffix);
// The source's path with its extension changed to ".bak" ("a.txt" -> "a.bak", "README" -> "README.bak").
QString backupPath(const QString& source);
// The names a backup takes when its own is taken: 0 -> "a.bak", 1 -> "a.1.bak", 2 -> "a.2.bak"...
QString numberedBackupPath(const QString& backup, int number);
// Why a suffix cannot be used (it names a path), or empty.
Reason suffixProblem(const QString& suffix);

struct FileJob {
    QString source; // absolute path
    QString result; // absolute path; the source itself in replace mode
    QString backup; // replace mode with a backup, else empty
    // Set when the plan refuses the job (it would destroy a file it must keep, or
    // its result would leave the output folder).
    Reason refusal;
    bool overwrite = false; // the file at the result's name may be replaced (an answered question)
    // The source when the plan was made: a job that replaces or deletes it
    // refuses a file that changed since (another run may have done it already).
    FileIdentity planned;
};

class BatchPlan {
  public:
    BatchPlan(BatchOptions options, SecretText password);

    // The ticked names of a folder's list, in list order.
    void addFolderEntries(const QString& inputDir, const QStringList& names);
    // Paths as given (relative to the working directory).
    void addFiles(const QStringList& paths);
    // A source and the folder its result goes to in new-file mode (a tree
    // mirrored under the output folder); empty: the options' output folder, or
    // the source's own folder.
    struct Source {
        QString path;
        QString outputDir;
    };
    void addFiles(const std::vector<Source>& sources);

    const BatchOptions& options() const { return options_; }
    const std::vector<FileJob>& jobs() const { return jobs_; }
    std::u16string_view password() const { return password_.view(); }
    void wipePassword() { password_.clear(); }

    // Asks about each job whose result's name is taken by a file that is not one
    // of the batch's sources (new-file mode, unless the options allow replacing):
    // Yes lets that job replace it, YesToAll every job from there on, No refuses
    // the job (the file is kept). Returns false on Cancel: the batch should not run.
    bool resolveExistingResults(const std::function<OverwriteAnswer(const FileJob&)>& ask);

    // The bytes of all sources, 64-bit.
    std::uint64_t totalBytes() const;
    // Empty when the output filesystems have room: each filesystem must have more
    // than (the bytes of the sources written to it) - 200 bytes available.
    Reason freeSpaceProblem() const;

  private:
    void add(const QString& source, const QString& outputDir = {});
    void refuseClashes();

    BatchOptions options_;
    SecretText password_;
    std::vector<FileJob> jobs_;
};

struct FileOutcome {
    bool good = false;
    bool sealed = false;       // the file was written or read in the sealed format
    Reason reason;             // why it failed
    Reason warning;            // a success with a remark (the backup's name)
    bool resultExists = false; // failed because a file at the result's name was kept
    bool cancelled = false;    // the run was cancelled before this job's result was committed
    QString backup;            // where the backup was kept (another name when its own was taken)
    std::uint64_t bytes = 0;
};

struct BatchProgress {
    int fileIndex = 0;
    int filesDone = 0; // the overall count
    int fileCount = 0;
    std::uint64_t max = 0;      // per-file chunk counting: body size / 8192
    std::uint64_t position = 0; // chunks done (ends one above max when there is a remainder)
    std::uint64_t bytesDone = 0;
    std::uint64_t fileBytes = 0;
};

struct BatchSummary {
    int succeeded = 0;
    int failed = 0;
    bool cancelled = false;
    Reason refused; // the batch did not run (free space)
};

// Called on the runner's thread, in batch order: fileStarted when a file's job
// begins, fileFinished once its result is committed (durable and in place), so
// a later file may start before an earlier one is finished. progress shows the
// first unfinished file every few tens of milliseconds while it moves (and once
// more when a file is finished, with the new overall count): throttle in the
// callback before touching a window.
struct BatchCallbacks {
    std::function<void(int index, const FileJob&)> fileStarted;
    std::function<void(const BatchProgress&)> progress;
    std::function<void(int index, const FileJob&, const FileOutcome&)> fileFinished;
    std::function<void(const BatchSummary&)> allDone;
};

// Runs one job: the result is written under a temporary name in its folder
// (0600 until it gets the source's permissions less the umask, and its owner), synced, and renamed
// into place (over the source in replace mode, after the backup is in place; a
// backup never replaces a file, it takes the next free numbered name). A
// failed or cancelled job leaves no temporary file and never touches the
// source; a source that changed while it was read fails its job, and so does a
// source (or a file at the result's name) another run holds. An existing file
// at the result's name is kept (the job fails) unless the options or the job
// allow replacing it. Only regular files are jobs; replace mode and deleting
// the source refuse links, files with other hard links and write-protected files. Decrypting tells a sealed file by its
// magic (unless forceClassic). keyring holds the batch's sealed master keys; without one the job derives its own.
FileOutcome runFileJob(const FileJob& job, const BatchOptions& options, std::u16string_view password,
                       crypto::StreamProgress* progress, SealedKeyring* keyring = nullptr);

// Runs a plan's jobs: each is staged (read, written under temporary names) on
// a worker thread, up to jobs() at once, and committed in batch order in
// groups: the group's files are made durable together (one sync per file
// system), then renamed into place, each folder synced once, and only then are
// sources deleted; each file is reported as soon as its part is done. A group
// closes at 1000 files, 64 MiB or half a second after its first file was ready,
// whichever comes first. In replace mode the run keeps a journal of the results
// it put in place in each folder until it ends, so that a run killed half-way
// and started again refuses the files already done instead of processing
// them twice. A run first removes the temporaries of ended runs in its folders.
class BatchRunner {
  public:
    explicit BatchRunner(BatchPlan& plan) : plan_(plan) {}
    // How many jobs are staged at once; 0: one per core (the default).
    void setJobs(unsigned jobs) { jobs_ = jobs; }
    unsigned jobs() const { return jobs_; }
    // Other bounds of a group (tests).
    void setGroupLimits(std::size_t files, std::uint64_t bytes, std::chrono::milliseconds wait)
    {
        groupFiles_ = files;
        groupBytes_ = bytes;
        groupWait_ = wait;
    }
    // Runs every job, reporting in order; wipes the plan's password at the end.
    BatchSummary run(const BatchCallbacks& callbacks);
    void cancel() noexcept { cancelled_.store(true); }
    // Argon2id runs of the last run() (sealed files share one per batch salt).
    int keyDerivations() const { return keyDerivations_; }
    bool cancelRequested() const noexcept { return cancelled_.load(); }

  private:
    void runJobs(const BatchCallbacks& callbacks, BatchSummary& summary);

    BatchPlan& plan_;
    unsigned jobs_ = 0;
    std::size_t groupFiles_ = 1000;
    std::uint64_t groupBytes_ = std::uint64_t{64} << 20;
    std::chrono::milliseconds groupWait_{500};
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<SealedKeyring> keyring_; // one master key per batch salt met
    int keyDerivations_ = 0;
};

} // namespace zelkora::core
