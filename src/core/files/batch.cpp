#include "zelkora/core/files/batch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "batch_journal.h"
#include "zelkora/core/files/staged_file.h"
#include "zelkora/crypto/errors.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelkora::core {

namespace {

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void fail(const QString& reason)
{
    throw JobError(reason.toStdString());
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Returns the folder's device.
std::uint64_t checkOutputFolder(const QString& folder)
{
    const FileIdentity info = identifyFile(folder);
    if (!info.exists)
        fail(QStringLiteral("the output folder %1 does not exist").arg(shown(folder)));
#ifdef Q_OS_UNIX
    if (!S_ISDIR(static_cast<mode_t>(info.mode)))
#else
    if (!QFileInfo(folder).isDir())
#endif
        fail(QStringLiteral("the output folder %1 is not a folder").arg(shown(folder)));
    return info.device;
}

const QString kChanged = QStringLiteral("file changed as we read it");

// Whether an open file starts with the sealed magic; reads from the start and leaves the position there.
bool isSealedFile(SourceFile& file)
{
    std::uint8_t magic[kSealedMagic.size()];
    const std::size_t n = readFull(file, magic, sizeof magic);
    file.rewind();
    return nearSealedMagic(magic, n);
}

// Where two names meet: an existing file by device and inode (links, hard links
// and case-folding file systems lead to the same key), a name still to be created
// by its folder and its name (folded where the folder folds case).
struct NameKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    QString name;
    bool operator==(const NameKey& o) const { return device == o.device && inode == o.inode && name == o.name; }
};

size_t qHash(const NameKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.device, key.inode, key.name);
}

// Stats each path and each folder once.
class NameKeys {
  public:
    NameKey of(const QString& path)
    {
        const FileIdentity& id = identity(path);
        if (id.exists)
            return {id.device, id.inode, {}};
        const QFileInfo info(path);
        const QString folder = info.absolutePath();
        auto it = folders_.find(folder);
        if (it == folders_.end()) {
            Folder f;
            f.identity = identifyFile(folder);
            f.foldsCase = f.identity.exists && folderFoldsCase(folder);
            it = folders_.insert(folder, f);
        }
        const QString name = it->foldsCase ? info.fileName().toCaseFolded() : info.fileName();
        if (!it->identity.exists)
            return {0, 0, QDir(it->foldsCase ? folder.toCaseFolded() : folder).filePath(name)};
        return {it->identity.device, it->identity.inode, name};
    }

    const FileIdentity& identity(const QString& path)
    {
        auto it = files_.find(path);
        if (it == files_.end())
            it = files_.insert(path, identifyFile(path));
        return *it;
    }

  private:
    struct Folder {
        FileIdentity identity;
        bool foldsCase = false;
    };
    QHash<QString, FileIdentity> files_;
    QHash<QString, Folder> folders_;
};

} // namespace

QString suffixedName(const QString& fileName, const QString& suffix)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return fileName + suffix;
    return fileName.left(dot) + suffix + fileName.mid(dot);
}

QString suffixProblem(const QString& suffix)
{
    if (suffix.contains(QLatin1Char('/')))
        return QStringLiteral("the suffix %1 contains a path separator").arg(suffix);
#ifdef Q_OS_WIN
    if (suffix.contains(QLatin1Char('\\')) || suffix.contains(QLatin1Char(':')))
        return QStringLiteral("the suffix %1 contains a path separator").arg(suffix);
#endif
    if (suffix.contains(QChar(0)))
        return QStringLiteral("the suffix contains a NUL character");
    return {};
}

QString backupPath(const QString& source)
{
    const QFileInfo info(source);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    return QDir(info.absolutePath()).filePath(base + QStringLiteral(".bak"));
}

QString numberedBackupPath(const QString& backup, int number)
{
    if (number == 0)
        return backup;
    QString path = backup;
    path.chop(4); // ".bak"
    return path + QStringLiteral(".%1.bak").arg(number);
}

BatchPlan::BatchPlan(BatchOptions options, SecretText password)
    : options_(std::move(options)), password_(std::move(password))
{
}

void BatchPlan::addFolderEntries(const QString& inputDir, const QStringList& names)
{
    for (const QString& name : names)
        add(QDir(inputDir).filePath(name));
    refuseClashes();
}

void BatchPlan::addFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        add(path);
    refuseClashes();
}

void BatchPlan::addFiles(const std::vector<Source>& sources)
{
    for (const Source& source : sources)
        add(source.path, source.outputDir);
    refuseClashes();
}

void BatchPlan::add(const QString& path, const QString& outputDir)
{
    FileJob job;
    job.source = cleanAbsolute(path);
    const QFileInfo info(job.source);
    if (options_.naming == NamingMode::Replace) {
        job.result = job.source;
        if (options_.createBackup)
            job.backup = backupPath(job.source);
    } else {
        const QString& given = outputDir.isEmpty() ? options_.outputDir : outputDir;
        const QString folder = given.isEmpty() ? info.absolutePath() : cleanAbsolute(given);
        const QString name = suffixedName(info.fileName(), options_.suffix);
        job.result = QDir::cleanPath(folder + QLatin1Char('/') + name);
        const QString problem = suffixProblem(options_.suffix);
        if (!problem.isEmpty())
            job.refusal = problem;
        else if (QFileInfo(job.result).absolutePath() != folder || name == QLatin1String(".") ||
                 name == QLatin1String(".."))
            job.refusal = QStringLiteral("its result name %1 would leave the output folder").arg(name);
    }
    jobs_.push_back(std::move(job));
}

// One pass over the batch with a hash map of keys: every job's result against
// every source and every earlier result. A refused job touches nothing; its
// source still counts as a source that must not be overwritten.
void BatchPlan::refuseClashes()
{
    NameKeys keys;
    QHash<NameKey, qsizetype> sources;
    std::vector<NameKey> sourceKeys;
    sourceKeys.reserve(jobs_.size());
    for (FileJob& job : jobs_) {
        job.planned = keys.identity(job.source);
        const NameKey key = keys.of(job.source);
        sourceKeys.push_back(key);
        const auto index = static_cast<qsizetype>(sourceKeys.size() - 1);
        const auto first = sources.constFind(key);
        if (first == sources.constEnd())
            sources.insert(key, index);
        else if (job.refusal.isEmpty())
            job.refusal = QStringLiteral("it is the same file as %1, which is earlier in this batch")
                              .arg(shown(jobs_[static_cast<std::size_t>(*first)].source));
    }
    QHash<NameKey, qsizetype> results;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        FileJob& job = jobs_[i];
        if (!job.refusal.isEmpty())
            continue;
        if (options_.naming == NamingMode::Replace) {
            results.insert(sourceKeys[i], static_cast<qsizetype>(i));
            continue;
        }
        const NameKey key = keys.of(job.result);
        if (key == sourceKeys[i]) {
            job.refusal = QStringLiteral("the result would be the file itself; choose a non-empty suffix or "
                                         "another output folder");
        } else if (const auto hit = sources.constFind(key); hit != sources.constEnd()) {
            job.refusal = QStringLiteral("%1 would overwrite %2, which this batch also processes")
                              .arg(shown(job.result), shown(jobs_[static_cast<std::size_t>(*hit)].source));
        } else if (const auto earlier = results.constFind(key); earlier != results.constEnd()) {
            job.refusal = QStringLiteral("%1 is already the result of %2, earlier in this batch")
                              .arg(shown(job.result), shown(jobs_[static_cast<std::size_t>(*earlier)].source));
        } else {
            results.insert(key, static_cast<qsizetype>(i));
        }
    }
}

bool BatchPlan::resolveExistingResults(const std::function<OverwriteAnswer(const FileJob&)>& ask)
{
    if (options_.naming != NamingMode::NewFile || options_.overwrite)
        return true;
    bool all = false;
    for (FileJob& job : jobs_) {
        if (!job.refusal.isEmpty())
            continue;
        const FileIdentity existing = identifyFile(job.result);
        if (!existing.exists && !existing.symlink)
            continue;
        if (all) {
            job.overwrite = true;
            continue;
        }
        switch (ask(job)) {
        case OverwriteAnswer::YesToAll:
            all = true;
            [[fallthrough]];
        case OverwriteAnswer::Yes:
            job.overwrite = true;
            break;
        case OverwriteAnswer::No:
            job.refusal = QStringLiteral("%1 already exists; it is kept").arg(shown(job.result));
            break;
        case OverwriteAnswer::Cancel:
            return false;
        }
    }
    return true;
}

std::uint64_t BatchPlan::totalBytes() const
{
    std::uint64_t total = 0;
    for (const FileJob& job : jobs_)
        total += static_cast<std::uint64_t>(std::max<qint64>(0, QFileInfo(job.source).size()));
    return total;
}

QString BatchPlan::freeSpaceProblem() const
{
    struct Need {
        QString folder;
        std::uint64_t bytes = 0;
        qint64 available = -1;
    };
    std::map<QString, Need> byFilesystem;
    QHash<QString, QString> filesystemOfFolder; // empty: the folder is missing
    for (const FileJob& job : jobs_) {
        if (!job.refusal.isEmpty())
            continue;
        const QString folder = QFileInfo(job.result).absolutePath();
        auto known = filesystemOfFolder.find(folder);
        if (known == filesystemOfFolder.end()) {
            QString key;
            if (QFileInfo(folder).isDir()) {
                const QStorageInfo storage(folder);
                key = storage.isValid() ? storage.rootPath() : folder;
                Need& need = byFilesystem[key];
                if (need.folder.isEmpty()) {
                    need.folder = folder;
                    need.available = storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
                }
            }
            known = filesystemOfFolder.insert(folder, key);
        }
        if (known->isEmpty())
            continue; // the job itself will say that the folder is missing
        byFilesystem[*known].bytes += static_cast<std::uint64_t>(std::max<qint64>(0, QFileInfo(job.source).size()));
    }
    for (const auto& [key, need] : byFilesystem) {
        // Fails when the bytes to write reach the free count plus 200.
        const long double limit = static_cast<long double>(need.available) + 200.0L;
        if (static_cast<long double>(need.bytes) >= limit)
            return QStringLiteral("not enough free space for the results in %1: %2 bytes to write, %3 available")
                .arg(shown(need.folder))
                .arg(need.bytes)
                .arg(std::max<qint64>(need.available, 0));
    }
    return {};
}

namespace {

// A job between its two steps: the source read and checked, its result (and
// backup) complete under temporary names, nothing renamed, replaced or deleted.
struct StagedJob {
    FileOutcome outcome; // its reason is set when staging failed
    bool staged = false;
    std::unique_ptr<StagedFile> backup;
    std::unique_ptr<StagedFile> result;
    FileIdentity source;      // the source as it was read
    std::uint64_t device = 0; // the file system of the result (and of the backup beside it)
    FileLock sourceLock;      // held from the read to the commit (and the source's deletion)
    FileLock resultLock;      // the file at the result's name that the job replaces

    void failWith(const QString& reason)
    {
        outcome.good = false;
        outcome.reason = reason;
        staged = false;
        result.reset(); // removes an uncommitted temporary
        backup.reset();
        sourceLock.release();
        resultLock.release();
    }
    void cancel()
    {
        failWith(QStringLiteral("cancelled"));
        outcome.cancelled = true;
    }
};

// Saves a complete copy of the open source as its backup, under a temporary
// name until the job is committed.
std::unique_ptr<StagedFile> stageBackup(SourceFile& source, const QString& backup, bool sync)
{
    auto out = std::make_unique<StagedFile>(backup, QStringLiteral("the backup ") + shown(backup));
    out->open();
    std::vector<char> buffer(kIoBufferBytes);
    for (;;) {
        const std::size_t n = readFull(source, buffer.data(), buffer.size());
        if (n > 0)
            out->write(buffer.data(), n);
        if (n < buffer.size())
            break;
    }
    source.checkUnchanged(true);
    out->finish(source.identity(), sync);
    source.rewind();
    return out;
}

// Reads the source and writes its result (and backup) under temporary names.
// syncEach: each file syncs itself; otherwise a FilesystemSync of the group
// does. cbcThreads goes to the classic CBC decryption (0: the machine's cores).
StagedJob stageJob(const FileJob& job, const BatchOptions& options, std::u16string_view password,
                   crypto::StreamProgress* progress, SealedKeyring* keyring, bool syncEach, unsigned cbcThreads,
                   const BatchJournal* journal)
{
    StagedJob staged;
    FileOutcome& outcome = staged.outcome;
    try {
        if (!job.refusal.isEmpty())
            fail(job.refusal);
        // Replacing or deleting a link would leave the file it points to as it was.
        const bool touchesSource = options.naming == NamingMode::Replace || options.deleteSource;
        SourceFile source(job.source, !touchesSource, true);
        if (touchesSource && (source.identity().mode & 0222) == 0)
            fail(QStringLiteral("it is write-protected (no write permission), so it is neither replaced nor "
                                "deleted"));
        if (touchesSource && source.identity().links > 1)
            fail(QStringLiteral("it has %1 names (hard links); its other names would keep its old contents, so it "
                                "is neither replaced nor deleted")
                     .arg(source.identity().links));
        if (touchesSource && job.planned.exists && !source.identity().sameContentAs(job.planned))
            fail(QStringLiteral("it changed since the batch began (another program or Zelkora run wrote it), so it "
                                "was left as it is"));
        if (journal)
            if (const QString refusal = journal->refusal(job.source, source.identity()); !refusal.isEmpty())
                fail(refusal);
        const QString folder = QFileInfo(job.result).absolutePath();
        staged.device = checkOutputFolder(folder);
        if (options.naming == NamingMode::NewFile) {
            const FileIdentity existing = identifyFile(job.result);
            if (existing.exists && existing.device == source.identity().device &&
                existing.inode == source.identity().inode)
                fail(QStringLiteral("the result would be the file itself; choose a non-empty suffix or another "
                                    "output folder"));
            if (existing.exists || existing.symlink) {
                if (!options.overwrite && !job.overwrite) {
                    outcome.resultExists = true;
                    fail(QStringLiteral("%1 already exists; it is kept").arg(shown(job.result)));
                }
                staged.resultLock = lockExistingFile(job.result);
            }
        }

        const std::uint64_t size = source.identity().size;
        outcome.sealed = options.encrypting ? options.sealed : !options.forceClassic && isSealedFile(source);
        const crypto::CipherInfo* cipher = options.algorithms.cipher;
        if (!options.encrypting && options.sealed && !outcome.sealed)
            fail(QStringLiteral("it is not a sealed file, and only sealed files were to be decrypted"));
        if (!outcome.sealed && (!cipher || (!options.encrypting && !options.algorithms.hash)))
            fail(options.encrypting ? QStringLiteral("no cipher or hash chosen")
                                    : QStringLiteral("it is not a sealed file; a classic file is decrypted with its "
                                                     "cipher and hash, which were not given"));
        if (outcome.sealed && options.encrypting && !cipher)
            fail(QStringLiteral("no cipher chosen"));
        if (outcome.sealed && options.encrypting)
            if (const std::string why = sealedWriteRefusal(*cipher); !why.empty())
                fail(QString::fromStdString(why));
        const std::size_t header = outcome.sealed ? 0 : headerBytes(*cipher);
        if (!options.encrypting && size < header)
            fail(QStringLiteral("it is shorter than the %1-byte header of a file encrypted with %2, so it is "
                                "not such a file")
                     .arg(header)
                     .arg(QString::fromUtf8(cipher->algorithm.data(),
                                            static_cast<qsizetype>(cipher->algorithm.size()))));

        if (!job.backup.isEmpty())
            staged.backup = stageBackup(source, job.backup, syncEach);

        auto result = std::make_unique<StagedFile>(job.result, shown(job.result));
        result->open();
        std::unique_ptr<SealedKeyring> ownKeyring;
        if (outcome.sealed && !keyring) {
            ownKeyring = std::make_unique<SealedKeyring>(password, options.sealedKdf);
            keyring = ownKeyring.get();
        }
        try {
            if (outcome.sealed)
                outcome.bytes = options.encrypting ? encryptSealed(*cipher, *keyring, source, *result, size, progress)
                                                   : decryptSealed(*keyring, source, *result, size, progress);
            else
                outcome.bytes = options.encrypting
                                    ? encryptToFormat(options.algorithms, password, source, *result, size, progress)
                                    : decryptFromFormat(options.algorithms, password, source, *result, size - header,
                                                        progress, cbcThreads);
        } catch (const JobError&) {
            // A file cut short while it was read fails as a changed file, not as a damaged one.
            source.checkUnchanged(false);
            throw;
        }
        // Every change is caught before the result takes its name and before the source is touched.
        source.checkUnchanged(true);
        result->finish(source.identity(), syncEach);
        source.checkUnchanged(false);
        staged.source = source.identity();
        staged.sourceLock = source.takeLock();
        source.close();
        staged.result = std::move(result);
        staged.staged = true;
    } catch (const crypto::CancelledError&) {
        staged.cancel();
    } catch (const std::exception& e) {
        staged.failWith(QString::fromStdString(e.what()));
    }
    return staged;
}

bool sourceUnchanged(const QString& path, const StagedJob& staged)
{
    return identifyFile(path).sameContentAs(staged.source);
}

// Commits staged jobs in batch order, their files already durable: renames the
// backups (never replacing a file) and syncs their folders, renames the results
// and syncs their folders, each folder once, and only then deletes sources. A
// job whose step fails keeps its source; its uncommitted temporaries go.
// finished(i) is called for each job of the group, in order, once its outcome is final.
void commitGroup(const std::vector<std::pair<const FileJob*, StagedJob*>>& group, const BatchOptions& options,
                 const std::function<void(std::size_t)>& finished = {})
{
    // Backups first: a source is replaced only once its copy is in place.
    std::vector<QString> backupFolders(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        const FileJob* job = group[i].first;
        StagedJob* staged = group[i].second;
        if (!staged->staged || !staged->backup)
            continue;
        try {
            if (!sourceUnchanged(job->source, *staged))
                fail(kChanged);
            const QString name = staged->backup->commitWithoutReplacing(
                [&](int n) { return numberedBackupPath(job->backup, n); }, false);
            staged->outcome.backup = name;
            if (name != job->backup)
                staged->outcome.warning =
                    QStringLiteral("its backup is %1, because %2 already exists").arg(shown(name), shown(job->backup));
            backupFolders[i] = QFileInfo(name).absolutePath();
        } catch (const std::exception& e) {
            staged->failWith(QString::fromStdString(e.what()));
        }
    }
    if (std::any_of(backupFolders.begin(), backupFolders.end(), [](const QString& f) { return !f.isEmpty(); })) {
        std::map<QString, int> errors;
        for (const QString& folder : backupFolders)
            if (!folder.isEmpty())
                errors.emplace(folder, 0);
        for (auto& [folder, error] : errors)
            error = syncFolder(folder);
        for (std::size_t i = 0; i < group.size(); ++i)
            if (!backupFolders[i].isEmpty() && group[i].second->staged)
                if (const int error = errors[backupFolders[i]])
                    group[i].second->failWith(
                        QStringLiteral("the backup %1 is in place, but the folder %2 could not be written to the "
                                       "disk: %3")
                            .arg(shown(group[i].second->outcome.backup), shown(backupFolders[i]),
                                 systemMessage(error)));
    }

    std::vector<QString> resultFolders(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        const auto& [job, staged] = group[i];
        if (!staged->staged)
            continue;
        try {
            if (!sourceUnchanged(job->source, *staged))
                fail(kChanged);
            if (options.naming == NamingMode::NewFile && !options.overwrite && !job->overwrite)
                staged->result->commitIfFree(false); // a file that took the name since is kept too
            else {
#ifdef Q_OS_WIN
                // Windows replaces no file that is open, even one opened to be shared: the locks
                // on the name replaced end here. A run that opens it meanwhile makes the rename
                // fail, and the file stays as it was.
                staged->resultLock.release();
                if (options.naming == NamingMode::Replace)
                    staged->sourceLock.release();
#endif
                staged->result->commitReplacing(false);
            }
            resultFolders[i] = QFileInfo(job->result).absolutePath();
        } catch (const std::exception& e) {
            staged->failWith(QString::fromStdString(e.what()));
            staged->outcome.resultExists = options.naming == NamingMode::NewFile && !options.overwrite &&
                                           !job->overwrite && identifyFile(job->result).exists;
        }
    }
    std::map<QString, int> errors;
    for (const QString& folder : resultFolders)
        if (!folder.isEmpty())
            errors.emplace(folder, 0);
    for (auto& [folder, error] : errors)
        error = syncFolder(folder);
    for (std::size_t i = 0; i < group.size(); ++i) {
        const auto& [job, staged] = group[i];
        if (resultFolders[i].isEmpty())
            continue;
        if (const int error = errors[resultFolders[i]]) {
            staged->failWith(QStringLiteral("%1 is in place, but the folder %2 could not be written to the disk: %3")
                                 .arg(shown(job->result), shown(resultFolders[i]), systemMessage(error)));
            continue;
        }
        staged->outcome.good = true;
        staged->staged = false;
    }

    for (std::size_t i = 0; i < group.size(); ++i) {
        const auto& [job, staged] = group[i];
        if (options.deleteSource && options.naming == NamingMode::NewFile && staged->outcome.good) {
            if (!sourceUnchanged(job->source, *staged)) {
                staged->outcome.good = false;
                staged->outcome.reason = kChanged + QStringLiteral(", so it was not deleted");
            } else if (const int error = removeFile(job->source)) {
                staged->outcome.good = false;
                staged->outcome.reason = QStringLiteral("%1 is complete, but the source could not be deleted: %2")
                                             .arg(shown(job->result), systemMessage(error));
            }
        }
        staged->sourceLock.release();
        staged->resultLock.release();
        if (finished)
            finished(i);
    }
}

// A write past the file-size limit fails with EFBIG ("File too large") like any
// other failed write, instead of a signal ending the process.
void ignoreFileSizeSignal()
{
#ifdef Q_OS_UNIX
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace

FileOutcome runFileJob(const FileJob& job, const BatchOptions& options, std::u16string_view password,
                       crypto::StreamProgress* progress, SealedKeyring* keyring)
{
    ignoreFileSizeSignal();
    StagedJob staged = stageJob(job, options, password, progress, keyring, true, 0, nullptr);
    commitGroup({{&job, &staged}}, options);
    return staged.outcome;
}

namespace {

// One job's place in a run: written by the worker that stages it, read by the
// runner's thread once the state says so (under the run's mutex).
struct Slot {
    enum class State { Waiting, Running, Staged };
    State state = State::Waiting;
    std::uint64_t startSeq = 0;
    std::chrono::steady_clock::time_point stagedAt;
    StagedJob staged;
    std::uint64_t fileBytes = 0; // runner's thread only
    int syncError = 0;           // runner's thread only: a group sync failed after this job began writing
    std::atomic<std::uint64_t> max{0};
    std::atomic<std::uint64_t> position{0};
};

class JobProgress final : public crypto::StreamProgress {
  public:
    JobProgress(Slot& slot, const std::atomic<bool>& cancelled) : slot_(slot), cancelled_(cancelled) {}
    void setMax(std::uint64_t max) override { slot_.max.store(max, std::memory_order_relaxed); }
    void setPosition(std::uint64_t position) override { slot_.position.store(position, std::memory_order_relaxed); }
    bool beforeChunk() override { return !cancelled_.load(std::memory_order_relaxed); }

  private:
    Slot& slot_;
    const std::atomic<bool>& cancelled_;
};

constexpr auto kProgressPoll = std::chrono::milliseconds(20);

// A group closes at whichever bound it meets first: enough files (each holds a
// lock on its temporaries until it is committed), enough bytes, or time since
// its first file was ready, so that results still come promptly.
std::size_t groupFilesLimit(std::size_t wanted)
{
#ifdef Q_OS_UNIX
    // Up to two descriptors per job (result and backup); leave the rest of the process its share.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto soft = static_cast<std::size_t>(limit.rlim_cur);
        return std::clamp<std::size_t>(soft > 256 ? (soft - 256) / 2 : 1, 1, std::max<std::size_t>(wanted, 1));
    }
#endif
    return std::max<std::size_t>(wanted, 1);
}

} // namespace

BatchSummary BatchRunner::run(const BatchCallbacks& callbacks)
{
    ignoreFileSizeSignal();
    BatchSummary summary;
    summary.refused = plan_.freeSpaceProblem();
    if (summary.refused.isEmpty())
        runJobs(callbacks, summary);
    plan_.wipePassword();
    keyDerivations_ = keyring_ ? keyring_->derivations() : 0;
    keyring_.reset();
    if (callbacks.allDone)
        callbacks.allDone(summary);
    return summary;
}

void BatchRunner::runJobs(const BatchCallbacks& callbacks, BatchSummary& summary)
{
    const auto& jobs = plan_.jobs();
    const BatchOptions& options = plan_.options();
    const std::size_t n = jobs.size();
    // Temporaries that a killed run left in the folders this batch writes to.
    QSet<QString> folders;
    for (const FileJob& job : jobs)
        if (job.refusal.isEmpty()) {
            folders.insert(QFileInfo(job.result).absolutePath());
            if (!job.backup.isEmpty())
                folders.insert(QFileInfo(job.backup).absolutePath());
        }
    for (const QString& folder : folders)
        removeStaleTemporaries(folder);
    if (n == 0)
        return;
    // Results in place are told from sources only by the journals of the runs that put them there.
    std::unique_ptr<BatchJournal> journal;
    if (options.naming == NamingMode::Replace) {
        journal = std::make_unique<BatchJournal>(options.encrypting);
        for (const QString& folder : folders)
            journal->readFolder(folder);
    }

    // One job (the window's single file) syncs its own files, as promptly as ever;
    // a batch makes each group durable with one sync per file system.
    const bool syncEach = n == 1 || !FilesystemSync::available();
    struct Durability {
        QString folder;
        std::unique_ptr<FilesystemSync> sync; // opened before the files it covers were written
    };
    std::map<std::uint64_t, Durability> filesystems;
    if (!syncEach)
        for (const QString& folder : folders) {
            auto sync = std::make_unique<FilesystemSync>(folder);
            const std::uint64_t device = sync->device();
            if (device != 0 && filesystems.find(device) == filesystems.end())
                filesystems[device] = Durability{folder, std::move(sync)};
        }

    if (!keyring_)
        keyring_ = std::make_unique<SealedKeyring>(plan_.password(), options.sealedKdf);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto workerCount = static_cast<std::size_t>(std::clamp<std::size_t>(jobs_ == 0 ? cores : jobs_, 1, n));
    const std::size_t groupFiles = groupFilesLimit(groupFiles_);

    std::vector<Slot> places(n);
    std::mutex mutex;
    std::condition_variable wake; // the runner: a job started or is staged
    std::condition_variable room; // the workers: a group was committed, or stop
    std::size_t next = 0;         // the next job to stage
    std::size_t committed = 0;    // jobs reported
    std::size_t stagedUpTo = 0;   // jobs [committed, stagedUpTo) are staged
    std::uint64_t started = 0;
    bool stop = false;

    const auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock, [&] { return stop || next >= n || next < committed + groupFiles + workerCount; });
            if (stop || next >= n || cancelled_.load())
                return;
            const std::size_t i = next++;
            Slot& slot = places[i];
            slot.state = Slot::State::Running;
            slot.startSeq = ++started;
            // The split CBC decryption takes a second core only while no other job waits for one.
            const unsigned cbcThreads = workerCount > 1 && next < n ? 1 : 0;
            lock.unlock();
            wake.notify_one();
            JobProgress progress(slot, cancelled_);
            StagedJob staged = stageJob(jobs[i], options, plan_.password(), &progress, keyring_.get(), syncEach,
                                        cbcThreads, journal.get());
            lock.lock();
            slot.staged = std::move(staged);
            slot.state = Slot::State::Staged;
            slot.stagedAt = std::chrono::steady_clock::now();
            wake.notify_one();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(workerCount);
    for (std::size_t w = 0; w < workerCount; ++w)
        workers.emplace_back(work);
    const auto stopWorkers = [&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
        for (std::thread& t : workers)
            if (t.joinable())
                t.join();
    };

    BatchProgress state;
    state.fileCount = static_cast<int>(n);
    std::size_t announced = 0;
    std::size_t shownFile = n;
    std::uint64_t shownMax = 0, shownPosition = 0;
    const auto report = [&](std::size_t i, std::uint64_t max, std::uint64_t position) {
        state.fileIndex = static_cast<int>(i);
        state.max = max;
        state.position = position;
        state.fileBytes = places[i].fileBytes;
        state.bytesDone = std::min(state.fileBytes, position * kChunkBytes);
        if (callbacks.progress)
            callbacks.progress(state);
    };
    const auto announce = [&](std::size_t upTo) {
        for (; announced < upTo; ++announced) {
            const FileJob& job = jobs[announced];
            const qint64 size = QFileInfo(job.source).size();
            const auto header =
                options.encrypting || !options.algorithms.cipher ? 0 : headerBytes(*options.algorithms.cipher);
            places[announced].fileBytes =
                static_cast<std::uint64_t>(std::max<qint64>(0, size - static_cast<qint64>(header)));
            if (callbacks.fileStarted)
                callbacks.fileStarted(static_cast<int>(announced), job);
        }
    };

    for (;;) {
        std::unique_lock lock(mutex);
        while (stagedUpTo < n && places[stagedUpTo].state == Slot::State::Staged)
            ++stagedUpTo;
        const auto now = std::chrono::steady_clock::now();
        const std::size_t ready = stagedUpTo - committed;
        std::uint64_t readyBytes = 0;
        for (std::size_t i = committed; i < stagedUpTo && readyBytes < groupBytes_; ++i)
            readyBytes += places[i].staged.outcome.bytes;
        const bool closeGroup = ready > 0 && (stagedUpTo == n || ready >= groupFiles || readyBytes >= groupBytes_ ||
                                              now - places[committed].stagedAt >= groupWait_);
        const bool cancelling = cancelled_.load();
        if (!closeGroup && !cancelling)
            wake.wait_for(lock, kProgressPoll);
        const std::size_t startedUpTo = next;
        lock.unlock();

        announce(startedUpTo);
        if (cancelled_.load()) {
            stopWorkers(); // each stops between two chunks
            announce(next);
            // Nothing more is committed: staged jobs leave no temporary behind.
            for (std::size_t i = committed; i < next; ++i) {
                StagedJob& staged = places[i].staged;
                if (staged.staged)
                    staged.cancel();
                ++summary.failed;
                state.filesDone = static_cast<int>(i + 1);
                if (callbacks.fileFinished)
                    callbacks.fileFinished(static_cast<int>(i), jobs[i], staged.outcome);
                report(i, places[i].max.load(), places[i].position.load());
            }
            summary.cancelled = true;
            return;
        }

        // The file in progress that comes first in the batch is the one shown.
        if (stagedUpTo < startedUpTo) {
            const std::uint64_t max = places[stagedUpTo].max.load(std::memory_order_relaxed);
            const std::uint64_t position = places[stagedUpTo].position.load(std::memory_order_relaxed);
            if (shownFile != stagedUpTo || max != shownMax || position != shownPosition) {
                shownFile = stagedUpTo;
                shownMax = max;
                shownPosition = position;
                report(stagedUpTo, max, position);
            }
        }
        if (!closeGroup || cancelled_.load())
            continue;

        const std::size_t end = committed + ready;
        std::vector<std::pair<const FileJob*, StagedJob*>> group;
        group.reserve(ready);
        for (std::size_t i = committed; i < end; ++i)
            group.emplace_back(&jobs[i], &places[i].staged);
        if (journal) {
            // Recorded and durable before any of these results takes its name.
            for (const auto& [job, staged] : group)
                if (staged->staged)
                    journal->add(job->result, staged->result->identity());
            const std::map<QString, int> failed = journal->write(true);
            for (const auto& [job, staged] : group) {
                const QString folder = QFileInfo(job->result).absolutePath();
                if (const auto it = failed.find(folder); staged->staged && it != failed.end())
                    staged->failWith(QStringLiteral("its result cannot be recorded: the folder %1 could not be "
                                                    "written to the disk: %2")
                                         .arg(shown(folder), systemMessage(it->second)));
            }
        }
        if (!syncEach) {
            std::set<std::uint64_t> devices;
            for (const auto& [job, staged] : group)
                if (staged->staged)
                    devices.insert(staged->device);
            for (const std::uint64_t device : devices) {
                auto it = filesystems.find(device);
                if (it == filesystems.end()) // a file system that appeared since the run began
                    for (const auto& [job, staged] : group)
                        if (staged->device == device) {
                            it = filesystems.emplace(device, Durability{QFileInfo(job->result).absolutePath(), {}})
                                     .first;
                            break;
                        }
                // The next groups' handle is opened before this sync: a write-back error that this
                // sync reports is also charged to every job that had begun writing by then.
                auto fresh = std::make_unique<FilesystemSync>(it->second.folder);
                std::uint64_t startedBefore = 0;
                {
                    const std::lock_guard guard(mutex);
                    startedBefore = started;
                }
                const int error = it->second.sync ? it->second.sync->sync() : syncFolder(it->second.folder);
                it->second.sync = std::move(fresh);
                if (error == 0)
                    continue;
                const std::lock_guard guard(mutex);
                for (std::size_t i = committed; i < n; ++i)
                    if (places[i].state != Slot::State::Waiting && places[i].startSeq <= startedBefore &&
                        (i >= end || places[i].staged.device == device))
                        places[i].syncError = error;
            }
        }
        for (std::size_t i = committed; i < end; ++i)
            if (places[i].staged.staged && places[i].syncError != 0)
                places[i].staged.failWith(QStringLiteral("cannot write %1 to the disk: %2")
                                              .arg(shown(jobs[i].result), systemMessage(places[i].syncError)));
        commitGroup(group, options, [&](std::size_t g) {
            const std::size_t i = committed + g;
            const FileOutcome& outcome = places[i].staged.outcome;
            if (outcome.good)
                ++summary.succeeded;
            else
                ++summary.failed;
            state.filesDone = static_cast<int>(i + 1);
            if (callbacks.fileFinished)
                callbacks.fileFinished(static_cast<int>(i), jobs[i], outcome);
            report(i, places[i].max.load(), places[i].position.load());
            places[i].staged = StagedJob{};
        });
        shownFile = n;
        {
            const std::lock_guard guard(mutex);
            committed = end;
        }
        room.notify_all();
        if (committed == n)
            break;
    }
    stopWorkers();
}

} // namespace zelkora::core
