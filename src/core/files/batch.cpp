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

[[noreturn]] void fail(Reason reason)
{
    throw JobError(std::move(reason));
}

[[noreturn]] void fail(ReasonCode code, QStringList args = {})
{
    throw JobError(Reason(code, std::move(args)));
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The reason a failure carries; a failure of the program itself in its own words.
Reason reasonOf(const std::exception& e)
{
    if (const auto* withReason = dynamic_cast<const ReasonError*>(&e))
        return withReason->reason();
    return {ReasonCode::Internal, {QString::fromUtf8(e.what())}};
}

// Returns the folder's device.
std::uint64_t checkOutputFolder(const QString& folder)
{
    const FileIdentity info = identifyFile(folder);
    if (!info.exists)
        fail(ReasonCode::OutputFolderMissing, {shown(folder)});
#ifdef Q_OS_UNIX
    if (!S_ISDIR(static_cast<mode_t>(info.mode)))
#else
    if (!QFileInfo(folder).isDir())
#endif
        fail(ReasonCode::OutputNotFolder, {shown(folder)});
    return info.device;
}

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

Reason suffixProblem(const QString& suffix)
{
    if (suffix.contains(QLatin1Char('/')))
        return {ReasonCode::SuffixHasSeparator, {suffix}};
#ifdef Q_OS_WIN
    if (suffix.contains(QLatin1Char('\\')) || suffix.contains(QLatin1Char(':')))
        return {ReasonCode::SuffixHasSeparator, {suffix}};
#endif
    if (suffix.contains(QChar(0)))
        return {ReasonCode::SuffixHasNul};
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
        const Reason problem = suffixProblem(options_.suffix);
        if (!problem.isEmpty())
            job.refusal = problem;
        else if (QFileInfo(job.result).absolutePath() != folder || name == QLatin1String(".") ||
                 name == QLatin1String(".."))
            job.refusal = {ReasonCode::ResultLeavesFolder, {name}};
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
            job.refusal = {ReasonCode::SameFileEarlier, {shown(jobs_[static_cast<std::size_t>(*first)].source)}};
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
            job.refusal = {ReasonCode::ResultIsSource};
        } else if (const auto hit = sources.constFind(key); hit != sources.constEnd()) {
            job.refusal = {ReasonCode::ResultOverwritesSource,
                           {shown(job.result), shown(jobs_[static_cast<std::size_t>(*hit)].source)}};
        } else if (const auto earlier = results.constFind(key); earlier != results.constEnd()) {
            job.refusal = {ReasonCode::ResultTwice,
                           {shown(job.result), shown(jobs_[static_cast<std::size_t>(*earlier)].source)}};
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
            job.refusal = {ReasonCode::ResultExists, {shown(job.result)}};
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

Reason BatchPlan::freeSpaceProblem() const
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
            return {ReasonCode::NotEnoughSpace,
                    {shown(need.folder), QString::number(need.bytes),
                     QString::number(std::max<qint64>(need.available, 0))}};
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

    void failWith(Reason reason)
    {
        outcome.good = false;
        outcome.reason = std::move(reason);
        staged = false;
        result.reset(); // removes an uncommitted temporary
        backup.reset();
        sourceLock.release();
        resultLock.release();
    }
    void cancel()
    {
        failWith(ReasonCode::Cancelled);
        outcome.cancelled = true;
    }
};

// Saves a complete copy of the open source as its backup, under a temporary
// name until the job is committed.
std::unique_ptr<StagedFile> stageBackup(SourceFile& source, const QString& backup, bool sync)
{
    auto out = std::make_unique<StagedFile>(backup, StagedFile::Role::Backup);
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

// Replace mode and deleting the source: refuses a source that must be left
// as it is (write-protected, other names, changed since the plan, already done
// by an interrupted run).
void checkSourceMayChange(const FileJob& job, const FileIdentity& source, const BatchJournal* journal)
{
    if ((source.mode & 0222) == 0)
        fail(ReasonCode::WriteProtected);
    if (source.links > 1)
        fail(ReasonCode::HardLinks, {QString::number(source.links)});
    if (job.planned.exists && !source.sameContentAs(job.planned))
        fail(ReasonCode::ChangedSincePlan);
    if (journal)
        if (const Reason refusal = journal->refusal(job.source, source); !refusal.isEmpty())
            fail(refusal);
}

// New-file mode: the result's name must not be the source, and a file that
// has it is replaced only when allowed (then it is locked until the commit).
void checkResultName(const FileJob& job, const BatchOptions& options, const FileIdentity& source, StagedJob& staged)
{
    const FileIdentity existing = identifyFile(job.result);
    if (existing.exists && existing.device == source.device && existing.inode == source.inode)
        fail(ReasonCode::ResultIsSource);
    if (!existing.exists && !existing.symlink)
        return;
    if (!options.overwrite && !job.overwrite) {
        staged.outcome.resultExists = true;
        fail(ReasonCode::ResultExists, {shown(job.result)});
    }
    staged.resultLock = lockExistingFile(job.result);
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
        if (touchesSource)
            checkSourceMayChange(job, source.identity(), journal);
        staged.device = checkOutputFolder(QFileInfo(job.result).absolutePath());
        if (options.naming == NamingMode::NewFile)
            checkResultName(job, options, source.identity(), staged);

        const std::uint64_t size = source.identity().size;
        outcome.sealed = options.encrypting ? options.sealed : !options.forceClassic && isSealedFile(source);
        const crypto::CipherInfo* cipher = options.algorithms.cipher;
        if (!options.encrypting && options.sealed && !outcome.sealed)
            fail(ReasonCode::NotSealed);
        if (!outcome.sealed && (!cipher || (!options.encrypting && !options.algorithms.hash)))
            fail(options.encrypting ? ReasonCode::NoCipherOrHash : ReasonCode::ClassicNeedsAlgorithms);
        if (outcome.sealed && options.encrypting && !cipher)
            fail(ReasonCode::NoCipher);
        if (outcome.sealed && options.encrypting)
            if (Reason why = sealedWriteRefusal(*cipher); !why.isEmpty())
                fail(std::move(why));
        const std::size_t header = outcome.sealed ? 0 : headerBytes(*cipher);
        if (!options.encrypting && size < header)
            fail(ReasonCode::TooShortForHeader,
                 {QString::number(header),
                  QString::fromUtf8(cipher->algorithm.data(), static_cast<qsizetype>(cipher->algorithm.size()))});

        if (!job.backup.isEmpty())
            staged.backup = stageBackup(source, job.backup, syncEach);

        auto result = std::make_unique<StagedFile>(job.result);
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
        staged.failWith(reasonOf(e));
    }
    return staged;
}

bool sourceUnchanged(const QString& path, const StagedJob& staged)
{
    return identifyFile(path).sameContentAs(staged.source);
}

using Group = std::vector<std::pair<const FileJob*, StagedJob*>>;

// Syncs each folder once; the error of each (0: durable).
std::map<QString, int> syncFolders(const std::vector<QString>& folders)
{
    std::map<QString, int> errors;
    for (const QString& folder : folders)
        if (!folder.isEmpty())
            errors.emplace(folder, 0);
    for (auto& [folder, error] : errors)
        error = syncFolder(folder);
    return errors;
}

// Renames the group's backups into place (never replacing a file, taking the
// next numbered name) and syncs their folders. A source is replaced only once
// its copy is in place.
void commitBackups(const Group& group)
{
    std::vector<QString> backupFolders(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        const FileJob* job = group[i].first;
        StagedJob* staged = group[i].second;
        if (!staged->staged || !staged->backup)
            continue;
        try {
            if (!sourceUnchanged(job->source, *staged))
                fail(ReasonCode::FileChanged);
            const QString name = staged->backup->commitWithoutReplacing(
                [&](int n) { return numberedBackupPath(job->backup, n); }, false);
            staged->outcome.backup = name;
            if (name != job->backup)
                staged->outcome.warning = {ReasonCode::BackupRenamed, {shown(name), shown(job->backup)}};
            backupFolders[i] = QFileInfo(name).absolutePath();
        } catch (const std::exception& e) {
            staged->failWith(reasonOf(e));
        }
    }
    if (std::all_of(backupFolders.begin(), backupFolders.end(), [](const QString& f) { return f.isEmpty(); }))
        return;
    std::map<QString, int> errors = syncFolders(backupFolders);
    for (std::size_t i = 0; i < group.size(); ++i)
        if (!backupFolders[i].isEmpty() && group[i].second->staged)
            if (const int error = errors[backupFolders[i]])
                group[i].second->failWith(
                    Reason::system(ReasonCode::BackupFolderNotDurable,
                                   {shown(group[i].second->outcome.backup), shown(backupFolders[i])}, error));
}

// Renames the group's results into place and syncs their folders; a job whose
// result is durable in place is good.
void commitResults(const Group& group, const BatchOptions& options)
{
    std::vector<QString> resultFolders(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        const auto& [job, staged] = group[i];
        if (!staged->staged)
            continue;
        try {
            if (!sourceUnchanged(job->source, *staged))
                fail(ReasonCode::FileChanged);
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
            staged->failWith(reasonOf(e));
            staged->outcome.resultExists = options.naming == NamingMode::NewFile && !options.overwrite &&
                                           !job->overwrite && identifyFile(job->result).exists;
        }
    }
    std::map<QString, int> errors = syncFolders(resultFolders);
    for (std::size_t i = 0; i < group.size(); ++i) {
        const auto& [job, staged] = group[i];
        if (resultFolders[i].isEmpty())
            continue;
        if (const int error = errors[resultFolders[i]]) {
            staged->failWith(
                Reason::system(ReasonCode::FolderNotDurable, {shown(job->result), shown(resultFolders[i])}, error));
            continue;
        }
        staged->outcome.good = true;
        staged->staged = false;
    }
}

// New-file mode: removes a good job's source, unless it changed since it was read.
void deleteSource(const FileJob& job, StagedJob& staged)
{
    if (!sourceUnchanged(job.source, staged)) {
        staged.outcome.good = false;
        staged.outcome.reason = {ReasonCode::FileChangedNotDeleted};
    } else if (const int error = removeFile(job.source)) {
        staged.outcome.good = false;
        staged.outcome.reason = Reason::system(ReasonCode::SourceNotDeleted, {shown(job.result)}, error);
    }
}

// Commits staged jobs in batch order, their files already durable: renames the
// backups (never replacing a file) and syncs their folders, renames the results
// and syncs their folders, each folder once, and only then deletes sources. A
// job whose step fails keeps its source; its uncommitted temporaries go.
// finished(i) is called for each job of the group, in order, once its outcome is final.
void commitGroup(const Group& group, const BatchOptions& options, const std::function<void(std::size_t)>& finished = {})
{
    commitBackups(group);
    commitResults(group, options);
    for (std::size_t i = 0; i < group.size(); ++i) {
        const auto& [job, staged] = group[i];
        if (options.deleteSource && options.naming == NamingMode::NewFile && staged->outcome.good)
            deleteSource(*job, *staged);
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

// The folders a plan writes results and backups to.
QSet<QString> outputFolders(const std::vector<FileJob>& jobs)
{
    QSet<QString> folders;
    for (const FileJob& job : jobs)
        if (job.refusal.isEmpty()) {
            folders.insert(QFileInfo(job.result).absolutePath());
            if (!job.backup.isEmpty())
                folders.insert(QFileInfo(job.backup).absolutePath());
        }
    return folders;
}

// One run of a plan's jobs: workers stage them, the runner's thread commits
// them in batch order, group by group, and reports.
class JobRun {
  public:
    struct Limits {
        std::size_t workers = 1;
        std::size_t groupFiles = 1;
        std::uint64_t groupBytes = 0;
        std::chrono::milliseconds groupWait{0};
    };

    JobRun(const BatchPlan& plan, const QSet<QString>& folders, SealedKeyring& keyring,
           const std::atomic<bool>& cancelled, const BatchCallbacks& callbacks, BatchSummary& summary,
           const Limits& limits);
    ~JobRun() { stopWorkers(); }
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    void run();

  private:
    void work();
    void stopWorkers();
    bool groupIsClosed(std::size_t ready) const;
    void announce(std::size_t upTo);
    void report(std::size_t i, std::uint64_t max, std::uint64_t position);
    void showFirstUnfinished(std::size_t startedUpTo);
    void cancelRest();
    void commitReady(std::size_t ready);
    void recordInJournal(const Group& group);
    void syncFilesystems(const Group& group, std::size_t end);

    struct Durability {
        QString folder;
        std::unique_ptr<FilesystemSync> sync; // opened before the files it covers were written
    };

    const std::vector<FileJob>& jobs_;
    const BatchOptions& options_;
    std::u16string_view password_;
    SealedKeyring& keyring_;
    const std::atomic<bool>& cancelled_;
    const BatchCallbacks& callbacks_;
    BatchSummary& summary_;
    const Limits limits_;
    const std::size_t n_;
    std::unique_ptr<BatchJournal> journal_;
    bool syncEach_ = true;
    std::map<std::uint64_t, Durability> filesystems_;

    std::vector<Slot> places_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_; // the runner: a job started or is staged
    std::condition_variable room_; // the workers: a group was committed, or stop
    std::size_t next_ = 0;         // the next job to stage
    std::size_t committed_ = 0;    // jobs reported
    std::size_t stagedUpTo_ = 0;   // jobs [committed_, stagedUpTo_) are staged (runner's thread)
    std::uint64_t started_ = 0;
    bool stop_ = false;

    // Reporting (runner's thread).
    BatchProgress state_;
    std::size_t announced_ = 0;
    std::size_t shownFile_ = 0;
    std::uint64_t shownMax_ = 0, shownPosition_ = 0;
};

JobRun::JobRun(const BatchPlan& plan, const QSet<QString>& folders, SealedKeyring& keyring,
               const std::atomic<bool>& cancelled, const BatchCallbacks& callbacks, BatchSummary& summary,
               const Limits& limits)
    : jobs_(plan.jobs()), options_(plan.options()), password_(plan.password()), keyring_(keyring),
      cancelled_(cancelled), callbacks_(callbacks), summary_(summary), limits_(limits), n_(jobs_.size()), places_(n_),
      shownFile_(n_)
{
    // Results in place are told from sources only by the journals of the runs that put them there.
    if (options_.naming == NamingMode::Replace) {
        journal_ = std::make_unique<BatchJournal>(options_.encrypting);
        for (const QString& folder : folders)
            journal_->readFolder(folder);
    }
    // One job (the window's single file) syncs its own files, as promptly as ever;
    // a batch makes each group durable with one sync per file system.
    syncEach_ = n_ == 1 || !FilesystemSync::available();
    if (!syncEach_)
        for (const QString& folder : folders) {
            auto sync = std::make_unique<FilesystemSync>(folder);
            const std::uint64_t device = sync->device();
            if (device != 0 && filesystems_.find(device) == filesystems_.end())
                filesystems_[device] = Durability{folder, std::move(sync)};
        }
    state_.fileCount = static_cast<int>(n_);
}

void JobRun::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        room_.wait(lock,
                   [&] { return stop_ || next_ >= n_ || next_ < committed_ + limits_.groupFiles + limits_.workers; });
        if (stop_ || next_ >= n_ || cancelled_.load())
            return;
        const std::size_t i = next_++;
        Slot& slot = places_[i];
        slot.state = Slot::State::Running;
        slot.startSeq = ++started_;
        // The split CBC decryption takes a second core only while no other job waits for one.
        const unsigned cbcThreads = limits_.workers > 1 && next_ < n_ ? 1 : 0;
        lock.unlock();
        wake_.notify_one();
        JobProgress progress(slot, cancelled_);
        StagedJob staged =
            stageJob(jobs_[i], options_, password_, &progress, &keyring_, syncEach_, cbcThreads, journal_.get());
        lock.lock();
        slot.staged = std::move(staged);
        slot.state = Slot::State::Staged;
        slot.stagedAt = std::chrono::steady_clock::now();
        wake_.notify_one();
    }
}

void JobRun::stopWorkers()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : workers_)
        if (t.joinable())
            t.join();
}

// Under the mutex.
bool JobRun::groupIsClosed(std::size_t ready) const
{
    if (ready == 0)
        return false;
    std::uint64_t readyBytes = 0;
    for (std::size_t i = committed_; i < stagedUpTo_ && readyBytes < limits_.groupBytes; ++i)
        readyBytes += places_[i].staged.outcome.bytes;
    return stagedUpTo_ == n_ || ready >= limits_.groupFiles || readyBytes >= limits_.groupBytes ||
           std::chrono::steady_clock::now() - places_[committed_].stagedAt >= limits_.groupWait;
}

void JobRun::report(std::size_t i, std::uint64_t max, std::uint64_t position)
{
    state_.fileIndex = static_cast<int>(i);
    state_.max = max;
    state_.position = position;
    state_.fileBytes = places_[i].fileBytes;
    state_.bytesDone = std::min(state_.fileBytes, position * kChunkBytes);
    if (callbacks_.progress)
        callbacks_.progress(state_);
}

void JobRun::announce(std::size_t upTo)
{
    for (; announced_ < upTo; ++announced_) {
        const FileJob& job = jobs_[announced_];
        const qint64 size = QFileInfo(job.source).size();
        const auto header =
            options_.encrypting || !options_.algorithms.cipher ? 0 : headerBytes(*options_.algorithms.cipher);
        places_[announced_].fileBytes =
            static_cast<std::uint64_t>(std::max<qint64>(0, size - static_cast<qint64>(header)));
        if (callbacks_.fileStarted)
            callbacks_.fileStarted(static_cast<int>(announced_), job);
    }
}

// The file in progress that comes first in the batch is the one shown.
void JobRun::showFirstUnfinished(std::size_t startedUpTo)
{
    if (stagedUpTo_ >= startedUpTo)
        return;
    const std::uint64_t max = places_[stagedUpTo_].max.load(std::memory_order_relaxed);
    const std::uint64_t position = places_[stagedUpTo_].position.load(std::memory_order_relaxed);
    if (shownFile_ != stagedUpTo_ || max != shownMax_ || position != shownPosition_) {
        shownFile_ = stagedUpTo_;
        shownMax_ = max;
        shownPosition_ = position;
        report(stagedUpTo_, max, position);
    }
}

// Nothing more is committed: staged jobs leave no temporary behind.
void JobRun::cancelRest()
{
    stopWorkers(); // each stops between two chunks
    announce(next_);
    for (std::size_t i = committed_; i < next_; ++i) {
        StagedJob& staged = places_[i].staged;
        if (staged.staged)
            staged.cancel();
        ++summary_.failed;
        state_.filesDone = static_cast<int>(i + 1);
        if (callbacks_.fileFinished)
            callbacks_.fileFinished(static_cast<int>(i), jobs_[i], staged.outcome);
        report(i, places_[i].max.load(), places_[i].position.load());
    }
    summary_.cancelled = true;
}

// Recorded and durable before any of these results takes its name.
void JobRun::recordInJournal(const Group& group)
{
    for (const auto& [job, staged] : group)
        if (staged->staged)
            journal_->add(job->result, staged->result->identity());
    const std::map<QString, int> failed = journal_->write(true);
    for (const auto& [job, staged] : group) {
        const QString folder = QFileInfo(job->result).absolutePath();
        if (const auto it = failed.find(folder); staged->staged && it != failed.end())
            staged->failWith(Reason::system(ReasonCode::JournalNotDurable, {shown(folder)}, it->second));
    }
}

// One sync per file system the group wrote to. The next groups' handle is
// opened before this sync: a write-back error that this sync reports is also
// charged to every job that had begun writing by then.
void JobRun::syncFilesystems(const Group& group, std::size_t end)
{
    std::set<std::uint64_t> devices;
    for (const auto& [job, staged] : group)
        if (staged->staged)
            devices.insert(staged->device);
    for (const std::uint64_t device : devices) {
        auto it = filesystems_.find(device);
        if (it == filesystems_.end()) // a file system that appeared since the run began
            for (const auto& [job, staged] : group)
                if (staged->device == device) {
                    it = filesystems_.emplace(device, Durability{QFileInfo(job->result).absolutePath(), {}}).first;
                    break;
                }
        auto fresh = std::make_unique<FilesystemSync>(it->second.folder);
        std::uint64_t startedBefore = 0;
        {
            const std::lock_guard guard(mutex_);
            startedBefore = started_;
        }
        const int error = it->second.sync ? it->second.sync->sync() : syncFolder(it->second.folder);
        it->second.sync = std::move(fresh);
        if (error == 0)
            continue;
        const std::lock_guard guard(mutex_);
        for (std::size_t i = committed_; i < n_; ++i)
            if (places_[i].state != Slot::State::Waiting && places_[i].startSeq <= startedBefore &&
                (i >= end || places_[i].staged.device == device))
                places_[i].syncError = error;
    }
}

void JobRun::commitReady(std::size_t ready)
{
    const std::size_t end = committed_ + ready;
    Group group;
    group.reserve(ready);
    for (std::size_t i = committed_; i < end; ++i)
        group.emplace_back(&jobs_[i], &places_[i].staged);
    if (journal_)
        recordInJournal(group);
    if (!syncEach_)
        syncFilesystems(group, end);
    for (std::size_t i = committed_; i < end; ++i)
        if (places_[i].staged.staged && places_[i].syncError != 0)
            places_[i].staged.failWith(
                Reason::system(ReasonCode::CannotWriteToDisk, {shown(jobs_[i].result)}, places_[i].syncError));
    commitGroup(group, options_, [&](std::size_t g) {
        const std::size_t i = committed_ + g;
        const FileOutcome& outcome = places_[i].staged.outcome;
        if (outcome.good)
            ++summary_.succeeded;
        else
            ++summary_.failed;
        state_.filesDone = static_cast<int>(i + 1);
        if (callbacks_.fileFinished)
            callbacks_.fileFinished(static_cast<int>(i), jobs_[i], outcome);
        report(i, places_[i].max.load(), places_[i].position.load());
        places_[i].staged = StagedJob{};
    });
    shownFile_ = n_;
    {
        const std::lock_guard guard(mutex_);
        committed_ = end;
    }
    room_.notify_all();
}

void JobRun::run()
{
    workers_.reserve(limits_.workers);
    for (std::size_t w = 0; w < limits_.workers; ++w)
        workers_.emplace_back([this] { work(); });
    for (;;) {
        std::unique_lock lock(mutex_);
        while (stagedUpTo_ < n_ && places_[stagedUpTo_].state == Slot::State::Staged)
            ++stagedUpTo_;
        const std::size_t ready = stagedUpTo_ - committed_;
        const bool closeGroup = groupIsClosed(ready);
        if (!closeGroup && !cancelled_.load())
            wake_.wait_for(lock, kProgressPoll);
        const std::size_t startedUpTo = next_;
        lock.unlock();

        announce(startedUpTo);
        if (cancelled_.load()) {
            cancelRest();
            return;
        }
        showFirstUnfinished(startedUpTo);
        if (!closeGroup || cancelled_.load())
            continue;
        commitReady(ready);
        if (committed_ == n_)
            break;
    }
    stopWorkers();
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
    const std::vector<FileJob>& jobs = plan_.jobs();
    // Temporaries that a killed run left in the folders this batch writes to.
    const QSet<QString> folders = outputFolders(jobs);
    for (const QString& folder : folders)
        removeStaleTemporaries(folder);
    if (jobs.empty())
        return;
    if (!keyring_)
        keyring_ = std::make_unique<SealedKeyring>(plan_.password(), plan_.options().sealedKdf);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    JobRun::Limits limits;
    limits.workers = std::clamp<std::size_t>(jobs_ == 0 ? cores : jobs_, 1, jobs.size());
    limits.groupFiles = groupFilesLimit(groupFiles_);
    limits.groupBytes = groupBytes_;
    limits.groupWait = groupWait_;
    JobRun(plan_, folders, *keyring_, cancelled_, callbacks, summary, limits).run();
}

} // namespace zelkora::core
