/*
 * Plans and runs a batch of encryption or decryption jobs, one FileJob per source. BatchPlan::add
 * derives each job's result, backup and any refusal from the options. refuseClashes then compares
 * file identities across the whole batch so no result lands on a source or on another result.
 * BatchRunner::run checks free space per file system, removes stale temporaries from the target
 * folders, and calls runFileJob for each job in order. It shares one keyring, reports progress
 * through JobProgress and the callbacks, and stops on cancellation. runFileJob writes into a
 * StagedFile and checks that the source is unchanged before the result takes its name and before
 * the source is deleted.
 */
#include "zelkora/core/batch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>
#include <map>
#include <vector>

#include "zelkora/core/staged_file.h"
#include "zelkora/crypto/errors.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelkora::core {

namespace {

QString cleanAbsolute(const QString& path)
{
    // cleanPath resolves "." and ".." as text after the path is made absolute. Symbolic links are
    // not followed here.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void fail(const QString& reason)
{
    // Every refusal inside runFileJob leaves through this exception. The catch blocks there turn
    // its text into the outcome's reason.
    throw JobError(reason.toStdString());
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void checkOutputFolder(const QString& folder)
{
    // On Unix the folder's mode from the same stat tells directories apart. Elsewhere QFileInfo
    // decides.
    const FileIdentity info = identifyFile(folder);
    if (!info.exists)
        fail(QStringLiteral("the output folder %1 does not exist").arg(shown(folder)));
#ifdef Q_OS_UNIX
    if (!S_ISDIR(static_cast<mode_t>(info.mode)))
#else
    if (!QFileInfo(folder).isDir())
#endif
        fail(QStringLiteral("the output folder %1 is not a folder").arg(shown(folder)));
}

const QString kChanged = QStringLiteral("file changed as we read it");

// Saves a complete copy of the open source as its backup, never replacing a file
// that is already there: a taken name moves the backup to "a.1.bak", "a.2.bak"...
// Returns the name the backup got.
QString writeBackup(SourceFile& source, const QString& backup)
{
    StagedFile out(backup, QStringLiteral("the backup ") + shown(backup));
    out.open();
    std::vector<char> buffer(kIoBufferBytes);
    for (;;) {
        // A read shorter than the buffer marks the end of the file. A file whose size is an exact
        // multiple ends with one extra read that returns 0.
        const std::size_t n = readFull(source, buffer.data(), buffer.size());
        if (n > 0)
            out.write(buffer.data(), n);
        if (n < buffer.size())
            break;
    }
    // The backup is finished and named only if the source did not change while it was copied.
    source.checkUnchanged(true);
    out.finish(source.identity());
    // Numbers are tried from 0 up, and 0 is the plain backup name, so the first free one of
    // "a.bak", "a.1.bak", "a.2.bak" is taken.
    const QString name = out.commitWithoutReplacing([&](int i) { return numberedBackupPath(backup, i); });
    // The encryption that follows must read the source from its first byte again.
    source.rewind();
    return name;
}

// Whether an open file starts with the sealed magic; reads from the start and leaves the position there.
bool isSealedFile(SourceFile& file)
{
    std::uint8_t magic[kSealedMagic.size()];
    // A file shorter than the magic yields n below its size, and startsWithSealedMagic is told
    // that length.
    const std::size_t n = readFull(file, magic, sizeof magic);
    file.rewind();
    return startsWithSealedMagic(magic, n);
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
    // Hashes the same three fields that operator== compares, so equal keys always hash alike.
    return qHashMulti(seed, key.device, key.inode, key.name);
}

// Stats each path and each folder once.
class NameKeys {
  public:
    // An existing file's key has an empty name. A missing file's key always has a non-empty name,
    // so the two kinds never collide. In a folder that folds case, missing "A.txt" and "a.txt"
    // both key to the folder's device and inode with "a.txt".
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
        // When the folder itself is missing, there is no device or inode, and the whole path
        // becomes the key.
        if (!it->identity.exists)
            return {0, 0, QDir(it->foldsCase ? folder.toCaseFolded() : folder).filePath(name)};
        return {it->identity.device, it->identity.inode, name};
    }

  private:
    const FileIdentity& identity(const QString& path)
    {
        // Each path is stat-ed once per NameKeys, and repeated lookups come from the cache.
        auto it = files_.find(path);
        if (it == files_.end())
            it = files_.insert(path, identifyFile(path));
        return *it;
    }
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
    // The suffix goes before the last dot. "report.txt" with "_enc" gives "report_enc.txt",
    // "notes" gives "notes_enc", ".bashrc" gives "_enc.bashrc", and "a.tar.gz" gives
    // "a.tar_enc.gz".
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
    // An empty string means the suffix is acceptable.
    return {};
}

QString backupPath(const QString& source)
{
    const QFileInfo info(source);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    // The backup sits beside the source with its last extension replaced. "report.txt" gives
    // "report.bak", and "a.tar.gz" gives "a.tar.bak".
    return QDir(info.absolutePath()).filePath(base + QStringLiteral(".bak"));
}

QString numberedBackupPath(const QString& backup, int number)
{
    if (number == 0)
        return backup;
    QString path = backup;
    // The input is expected to end in ".bak", as backupPath guarantees. "x/a.bak" with number 2
    // gives "x/a.2.bak".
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
    // Clashes are checked again over every job so far, not just the new ones, so names added by
    // separate calls are compared too.
    refuseClashes();
}

void BatchPlan::addFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        add(path);
    refuseClashes();
}

void BatchPlan::add(const QString& path)
{
    FileJob job;
    job.source = cleanAbsolute(path);
    const QFileInfo info(job.source);
    if (options_.naming == NamingMode::Replace) {
        // Replace mode writes over the source itself. Only a backup, when requested, keeps the old
        // content.
        job.result = job.source;
        if (options_.createBackup)
            job.backup = backupPath(job.source);
    } else {
        const QString folder = options_.outputDir.isEmpty() ? info.absolutePath() : cleanAbsolute(options_.outputDir);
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
    // First pass: every source, refused or not, is registered under its identity. A later
    // duplicate of an earlier source is refused, unless it already carries an earlier reason,
    // which is kept.
    for (FileJob& job : jobs_) {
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
    // Second pass: results of jobs that are still accepted. Jobs refused here or earlier add no
    // result key, so they block nothing.
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        FileJob& job = jobs_[i];
        if (!job.refusal.isEmpty())
            continue;
        if (options_.naming == NamingMode::Replace) {
            // In Replace mode the result is the source, which the first pass already made unique,
            // so only its key is recorded.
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

std::uint64_t BatchPlan::totalBytes() const
{
    std::uint64_t total = 0;
    // Refused jobs are counted too. A missing source contributes 0.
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
    // Bytes needed are summed per file system, keyed by its storage root, and the first folder
    // seen there names it in the message. Refused jobs write nothing and are skipped.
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
                    // -1 stands for an unknown count of free bytes.
                    need.available = storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
                }
            }
            known = filesystemOfFolder.insert(folder, key);
        }
        if (known->isEmpty())
            continue; // the job itself will say that the folder is missing
        // Each source's size is used as the estimate of its result's size.
        byFilesystem[*known].bytes += static_cast<std::uint64_t>(std::max<qint64>(0, QFileInfo(job.source).size()));
    }
    for (const auto& [key, need] : byFilesystem) {
        // Fails when the bytes to write reach the free count plus 200.
        const long double limit = static_cast<long double>(need.available) + 200.0L;
        // long double holds both the unsigned need and the signed free count without a mixed-sign
        // comparison. With 1000 bytes free, a need of 1200 reaches 1000 + 200 and is refused. Only
        // the first such file system in key order is reported.
        if (static_cast<long double>(need.bytes) >= limit)
            return QStringLiteral("not enough free space for the results in %1: %2 bytes to write, %3 available")
                .arg(shown(need.folder))
                .arg(need.bytes)
                .arg(std::max<qint64>(need.available, 0));
    }
    return {};
}

FileOutcome runFileJob(const FileJob& job, const BatchOptions& options, std::u16string_view password,
                       crypto::StreamProgress* progress, SealedKeyring* keyring)
{
    FileOutcome outcome;
    try {
        if (!job.refusal.isEmpty())
            fail(job.refusal);
        // Replacing or deleting a link would leave the file it points to as it was.
        const bool touchesSource = options.naming == NamingMode::Replace || options.deleteSource;
        SourceFile source(job.source, !touchesSource);
        // No write bit for owner, group or others counts as write-protected.
        if (touchesSource && (source.identity().mode & 0222) == 0)
            fail(QStringLiteral("it is write-protected (no write permission), so it is neither replaced nor "
                                "deleted"));
        const QString folder = QFileInfo(job.result).absolutePath();
        // The folder is checked at run time, because it may have changed since planning.
        checkOutputFolder(folder);
        if (options.naming == NamingMode::NewFile) {
            // Checked again at run time, because the result file may have appeared since
            // refuseClashes ran.
            const FileIdentity existing = identifyFile(job.result);
            if (existing.exists && existing.device == source.identity().device &&
                existing.inode == source.identity().inode)
                fail(QStringLiteral("the result would be the file itself; choose a non-empty suffix or another "
                                    "output folder"));
        }

        const std::uint64_t size = source.identity().size;
        // When decrypting, a file is treated as sealed if it starts with the sealed magic, unless
        // forceClassic says to ignore it.
        outcome.sealed = options.encrypting ? options.sealed : !options.forceClassic && isSealedFile(source);
        const crypto::CipherInfo* cipher = options.algorithms.cipher;
        // The classic format always needs a cipher, and needs a hash as well when decrypting.
        if (!outcome.sealed && (!cipher || (!options.encrypting && !options.algorithms.hash)))
            fail(options.encrypting ? QStringLiteral("no cipher or hash chosen")
                                    : QStringLiteral("it is not a sealed file; a classic file is decrypted with its "
                                                     "cipher and hash, which were not given"));
        // Sealed encryption needs a cipher. Sealed decryption needs neither a cipher nor a hash.
        if (outcome.sealed && options.encrypting && !cipher)
            fail(QStringLiteral("no cipher chosen"));
        const std::size_t header = outcome.sealed ? 0 : headerBytes(*cipher);
        // For example, a 10-byte file checked against a 16-byte header is refused before anything
        // is written.
        if (!options.encrypting && size < header)
            fail(QStringLiteral("it is shorter than the %1-byte header of a file encrypted with %2, so it is "
                                "not such a file")
                     .arg(header)
                     .arg(QString::fromUtf8(cipher->algorithm.data(),
                                            static_cast<qsizetype>(cipher->algorithm.size()))));

        if (!job.backup.isEmpty()) {
            // The backup is written before the result is opened, so it holds the source as it was
            // before this job.
            outcome.backup = writeBackup(source, job.backup);
            if (outcome.backup != job.backup)
                outcome.warning = QStringLiteral("its backup is %1, because %2 already exists")
                                      .arg(shown(outcome.backup), shown(job.backup));
        }

        StagedFile result(job.result, shown(job.result));
        result.open();
        std::unique_ptr<SealedKeyring> ownKeyring;
        // Without a shared keyring, one lives only for this job and is destroyed when the function
        // returns.
        if (outcome.sealed && !keyring) {
            ownKeyring = std::make_unique<SealedKeyring>(password, options.sealedKdf);
            keyring = ownKeyring.get();
        }
        try {
            if (outcome.sealed)
                outcome.bytes = options.encrypting ? encryptSealed(*cipher, *keyring, source, result, size, progress)
                                                   : decryptSealed(*keyring, source, result, size, progress);
            else
                outcome.bytes =
                    options.encrypting
                        ? encryptToFormat(options.algorithms, password, source, result, size, progress)
                        : decryptFromFormat(options.algorithms, password, source, result, size - header, progress);
        } catch (const JobError&) {
            // A file cut short while it was read fails as a changed file, not as a damaged one.
            source.checkUnchanged(false);
            throw;
        }
        // Every change is caught before the result takes its name and before the source is touched.
        source.checkUnchanged(true);
        // finish is given the source's identity, and the result is closed with it before the
        // second check.
        result.finish(source.identity());
        // A second check closes the gap between the first check and finish.
        source.checkUnchanged(false);
        // The source is closed before the result takes its name, which in Replace mode is the
        // source's own path.
        source.close();
        result.commitReplacing();
        outcome.good = true;

        if (options.deleteSource && options.naming == NamingMode::NewFile) {
            // The result is already committed. If the source differs from what was read, the job
            // still fails, and the source is kept.
            if (!identifyFile(job.source).sameContentAs(source.identity())) {
                outcome.good = false;
                outcome.reason = kChanged + QStringLiteral(", so it was not deleted");
            } else if (!QFile::remove(job.source)) {
                // A failed delete leaves the outcome good and only adds a warning.
                outcome.warning = QStringLiteral("the file could not be deleted");
            }
        }
    } catch (const crypto::CancelledError&) {
        // Cancellation gets its own short reason instead of the exception text.
        outcome.good = false;
        outcome.reason = QStringLiteral("cancelled");
    } catch (const std::exception& e) {
        outcome.good = false;
        outcome.reason = QString::fromStdString(e.what());
    }
    return outcome;
}

namespace {

// Adapts the stream's progress calls to the shared BatchProgress and forwards each change to the
// progress callback.
class JobProgress final : public crypto::StreamProgress {
  public:
    JobProgress(const BatchCallbacks& callbacks, BatchProgress& state, const std::atomic<bool>& cancelled)
        : callbacks_(callbacks), state_(state), cancelled_(cancelled)
    {
    }
    void setMax(std::uint64_t max) override
    {
        state_.max = max;
        report();
    }
    void setPosition(std::uint64_t position) override
    {
        state_.position = position;
        // The position counts chunks. For example, 3 chunks of kChunkBytes each, capped at
        // fileBytes, so the last partial chunk cannot overshoot.
        state_.bytesDone = std::min(state_.fileBytes, position * kChunkBytes);
        report();
    }
    // Returning false asks the stream to stop before the next chunk. Relaxed ordering is enough
    // for a single flag.
    bool beforeChunk() override { return !cancelled_.load(std::memory_order_relaxed); }

  private:
    void report()
    {
        if (callbacks_.progress)
            callbacks_.progress(state_);
    }
    const BatchCallbacks& callbacks_;
    BatchProgress& state_;
    const std::atomic<bool>& cancelled_;
};

} // namespace

BatchSummary BatchRunner::run(const BatchCallbacks& callbacks)
{
    BatchSummary summary;
    const auto& jobs = plan_.jobs();
    // On a free-space problem no job runs, but the password is still wiped and allDone is still
    // called.
    summary.refused = plan_.freeSpaceProblem();
    if (summary.refused.isEmpty()) {
        // Temporaries that a killed run left in the folders this batch writes to.
        const std::int64_t runStart = QDateTime::currentSecsSinceEpoch();
        QSet<QString> folders;
        for (const FileJob& job : jobs)
            if (job.refusal.isEmpty())
                folders.insert(QFileInfo(job.result).absolutePath());
        for (const QString& folder : folders)
            removeStaleTemporaries(folder, runStart);
        BatchProgress state;
        state.fileCount = static_cast<int>(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            // Cancellation is checked before each job starts.
            if (cancelled_.load()) {
                summary.cancelled = true;
                break;
            }
            const FileJob& job = jobs[i];
            const int index = static_cast<int>(i);
            state.fileIndex = index;
            // Resets the per-file figures left over from the previous job.
            state.max = state.position = state.bytesDone = 0;
            const qint64 size = QFileInfo(job.source).size();
            const BatchOptions& options = plan_.options();
            const auto header =
                options.encrypting || !options.algorithms.cipher ? 0 : headerBytes(*options.algorithms.cipher);
            // When decrypting with a cipher given, the header is subtracted, and a file shorter
            // than the header counts as 0 bytes.
            state.fileBytes = static_cast<std::uint64_t>(std::max<qint64>(0, size - static_cast<qint64>(header)));
            if (callbacks.fileStarted)
                callbacks.fileStarted(index, job);
            JobProgress progress(callbacks, state, cancelled_);
            // The keyring is created once, on the first job, and shared by every job in the run.
            if (!keyring_)
                keyring_ = std::make_unique<SealedKeyring>(plan_.password(), plan_.options().sealedKdf);
            const FileOutcome outcome = runFileJob(job, plan_.options(), plan_.password(), &progress, keyring_.get());
            if (outcome.good)
                ++summary.succeeded;
            else
                ++summary.failed;
            state.filesDone = index + 1;
            if (callbacks.fileFinished)
                callbacks.fileFinished(index, job, outcome);
            if (callbacks.progress)
                callbacks.progress(state);
            // A job that failed while cancellation was requested ends the run. A good job lets the
            // loop reach the check at the top.
            if (!outcome.good && cancelled_.load()) {
                summary.cancelled = true;
                break;
            }
        }
    }
    plan_.wipePassword();
    // The derivation count is read before the keyring is destroyed.
    keyDerivations_ = keyring_ ? keyring_->derivations() : 0;
    keyring_.reset();
    if (callbacks.allDone)
        callbacks.allDone(summary);
    return summary;
}

} // namespace zelkora::core
