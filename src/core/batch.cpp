#include "zelkora/core/batch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <algorithm>
#include <map>
#include <vector>

#include "zelkora/core/io.h"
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
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Two names of one file: the same path, or (links, hard links, case-folding
// filesystems) the same file on disk.
bool sameFile(const QString& a, const QString& b)
{
    if (cleanAbsolute(a) == cleanAbsolute(b))
        return true;
#ifdef Q_OS_UNIX
    struct stat sa {};
    struct stat sb {};
    const QByteArray na = QFile::encodeName(a);
    const QByteArray nb = QFile::encodeName(b);
    if (::stat(na.constData(), &sa) != 0 || ::stat(nb.constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca.compare(QFileInfo(b).canonicalFilePath(), Qt::CaseInsensitive) == 0;
#endif
}

// Makes a rename durable: the directory entry reaches the disk too.
void syncFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
#else
    (void)folder;
#endif
}

[[noreturn]] void fail(const QString& reason)
{
    throw JobError(reason.toStdString());
}

QString describeOpenError(const QFileDevice& device)
{
    switch (device.error()) {
    case QFileDevice::PermissionsError:
        return QStringLiteral("permission denied");
    default:
        return device.errorString();
    }
}

void checkOutputFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        fail(QStringLiteral("the output folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));
    if (!info.isDir())
        fail(QStringLiteral("the output folder %1 is not a folder").arg(QDir::toNativeSeparators(folder)));
}

// Saves a complete copy of the open source under backup (temporary name, flush, rename).
void writeBackup(QFile& source, const QString& backup)
{
    QSaveFile out(backup);
    out.setDirectWriteFallback(false);
    const QString shown = QDir::toNativeSeparators(backup);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot create the backup %1: %2").arg(shown, describeOpenError(out)));
    FileDeviceSource in(source, QStringLiteral("the file"));
    FileDeviceSink sink(out, QStringLiteral("the backup ") + shown);
    std::vector<char> buffer(kIoBufferBytes);
    for (;;) {
        const std::size_t n = readFull(in, buffer.data(), buffer.size());
        if (n > 0)
            sink.write(buffer.data(), n);
        if (n < buffer.size())
            break;
    }
    if (!out.commit())
        fail(QStringLiteral("cannot save the backup %1: %2").arg(shown, out.errorString()));
    syncFolder(QFileInfo(backup).absolutePath());
    if (!source.seek(0))
        fail(QStringLiteral("cannot read the file again after its backup: %1").arg(source.errorString()));
}

// Whether an open file starts with the sealed magic; reads from the start and leaves the position there.
bool isSealedFile(QFile& file)
{
    std::uint8_t magic[kSealedMagic.size()];
    const qint64 n = file.read(reinterpret_cast<char*>(magic), sizeof magic);
    if (n < 0)
        fail(QStringLiteral("cannot read it: %1").arg(file.errorString()));
    if (!file.seek(0))
        fail(QStringLiteral("cannot read it: %1").arg(file.errorString()));
    return startsWithSealedMagic(magic, static_cast<std::size_t>(n));
}

} // namespace

QString suffixedName(const QString& fileName, const QString& suffix)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return fileName + suffix;
    return fileName.left(dot) + suffix + fileName.mid(dot);
}

QString backupPath(const QString& source)
{
    const QFileInfo info(source);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    return QDir(info.absolutePath()).filePath(base + QStringLiteral(".bak"));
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

void BatchPlan::add(const QString& path)
{
    FileJob job;
    job.source = cleanAbsolute(path);
    const QFileInfo info(job.source);
    if (options_.naming == NamingMode::Replace) {
        job.result = job.source;
        if (options_.createBackup)
            job.backup = backupPath(job.source);
    } else {
        const QString folder = options_.outputDir.isEmpty() ? info.absolutePath() : cleanAbsolute(options_.outputDir);
        job.result = QDir::cleanPath(QDir(folder).filePath(suffixedName(info.fileName(), options_.suffix)));
    }
    jobs_.push_back(std::move(job));
}

void BatchPlan::refuseClashes()
{
    for (FileJob& job : jobs_) {
        if (!job.refusal.isEmpty())
            continue;
        if (options_.naming == NamingMode::NewFile && sameFile(job.result, job.source)) {
            job.refusal = QStringLiteral("the result would be the file itself; choose a non-empty suffix or "
                                         "another output folder");
            continue;
        }
        if (!job.backup.isEmpty() && sameFile(job.backup, job.source)) {
            job.refusal =
                QStringLiteral("its backup %1 would be the file itself").arg(QDir::toNativeSeparators(job.backup));
            continue;
        }
        for (const FileJob& other : jobs_) {
            if (&other == &job || sameFile(other.source, job.source))
                continue;
            const bool resultHitsOther = sameFile(job.result, other.source);
            if (resultHitsOther || (!job.backup.isEmpty() && sameFile(job.backup, other.source))) {
                job.refusal = QStringLiteral("%1 would overwrite %2, which this batch also processes")
                                  .arg(QDir::toNativeSeparators(resultHitsOther ? job.result : job.backup),
                                       QDir::toNativeSeparators(other.source));
                break;
            }
        }
    }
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
    for (const FileJob& job : jobs_) {
        if (!job.refusal.isEmpty())
            continue;
        const QString folder = QFileInfo(job.result).absolutePath();
        if (!QFileInfo(folder).isDir())
            continue; // the job itself will say that the folder is missing
        const QStorageInfo storage(folder);
        const QString key = storage.isValid() ? storage.rootPath() : folder;
        Need& need = byFilesystem[key];
        if (need.folder.isEmpty()) {
            need.folder = folder;
            need.available = storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
        }
        need.bytes += static_cast<std::uint64_t>(std::max<qint64>(0, QFileInfo(job.source).size()));
    }
    for (const auto& [key, need] : byFilesystem) {
        // Fails when the bytes to write reach the free count plus 200.
        const long double limit = static_cast<long double>(need.available) + 200.0L;
        if (static_cast<long double>(need.bytes) >= limit)
            return QStringLiteral("not enough free space for the results in %1: %2 bytes to write, %3 available")
                .arg(QDir::toNativeSeparators(need.folder))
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
        const QFileInfo sourceInfo(job.source);
        if (!sourceInfo.exists())
            fail(QStringLiteral("the file does not exist"));
        if (sourceInfo.isDir())
            fail(QStringLiteral("it is a folder, not a file"));
        const QString folder = QFileInfo(job.result).absolutePath();
        checkOutputFolder(folder);
        if (options.naming == NamingMode::NewFile && sameFile(job.result, job.source))
            fail(QStringLiteral("the result would be the file itself; choose a non-empty suffix or another "
                                "output folder"));

        QFile source(job.source);
        if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            fail(QStringLiteral("cannot open it for reading: %1").arg(describeOpenError(source)));
        const auto size = static_cast<std::uint64_t>(std::max<qint64>(0, source.size()));
        outcome.sealed = options.encrypting ? options.sealed : !options.forceClassic && isSealedFile(source);
        const crypto::CipherInfo* cipher = options.algorithms.cipher;
        if (!outcome.sealed && (!cipher || (!options.encrypting && !options.algorithms.hash)))
            fail(options.encrypting ? QStringLiteral("no cipher or hash chosen")
                                    : QStringLiteral("it is not a sealed file; a classic file is decrypted with its "
                                                     "cipher and hash, which were not given"));
        if (outcome.sealed && options.encrypting && !cipher)
            fail(QStringLiteral("no cipher chosen"));
        const std::size_t header = outcome.sealed ? 0 : headerBytes(*cipher);
        if (!options.encrypting && size < header)
            fail(QStringLiteral("it is shorter than the %1-byte header of a file encrypted with %2, so it is "
                                "not such a file")
                     .arg(header)
                     .arg(QString::fromUtf8(cipher->algorithm.data(),
                                            static_cast<qsizetype>(cipher->algorithm.size()))));

        if (!job.backup.isEmpty())
            writeBackup(source, job.backup);

        const QString shown = QDir::toNativeSeparators(job.result);
        QSaveFile result(job.result);
        // Never write straight into the final name: a result appears complete or not at all.
        result.setDirectWriteFallback(false);
        if (!result.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot create %1: %2").arg(shown, describeOpenError(result)));
        FileDeviceSource in(source, QStringLiteral("the file"));
        FileDeviceSink out(result, shown);
        std::unique_ptr<SealedKeyring> ownKeyring;
        if (outcome.sealed && !keyring) {
            ownKeyring = std::make_unique<SealedKeyring>(password, options.sealedKdf);
            keyring = ownKeyring.get();
        }
        if (outcome.sealed)
            outcome.bytes = options.encrypting ? encryptSealed(*cipher, *keyring, in, out, size, progress)
                                               : decryptSealed(*keyring, in, out, size, progress);
        else
            outcome.bytes = options.encrypting
                                ? encryptToFormat(options.algorithms, password, in, out, size, progress)
                                : decryptFromFormat(options.algorithms, password, in, out, size - header, progress);
        source.close();
        if (!result.commit())
            fail(QStringLiteral("cannot save %1: %2").arg(shown, result.errorString()));
        syncFolder(folder);
        outcome.good = true;

        if (options.deleteSource && options.naming == NamingMode::NewFile) {
            QFile doomed(job.source);
            if (!doomed.remove())
                outcome.warning = QStringLiteral("the file could not be deleted: %1").arg(doomed.errorString());
        }
    } catch (const crypto::CancelledError&) {
        outcome.good = false;
        outcome.reason = QStringLiteral("cancelled");
    } catch (const std::exception& e) {
        outcome.good = false;
        outcome.reason = QString::fromStdString(e.what());
    }
    return outcome;
}

namespace {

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
        state_.bytesDone = std::min(state_.fileBytes, position * kChunkBytes);
        report();
    }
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
    summary.refused = plan_.freeSpaceProblem();
    if (summary.refused.isEmpty()) {
        BatchProgress state;
        state.fileCount = static_cast<int>(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (cancelled_.load()) {
                summary.cancelled = true;
                break;
            }
            const FileJob& job = jobs[i];
            const int index = static_cast<int>(i);
            state.fileIndex = index;
            state.max = state.position = state.bytesDone = 0;
            const qint64 size = QFileInfo(job.source).size();
            const BatchOptions& options = plan_.options();
            const auto header =
                options.encrypting || !options.algorithms.cipher ? 0 : headerBytes(*options.algorithms.cipher);
            state.fileBytes = static_cast<std::uint64_t>(std::max<qint64>(0, size - static_cast<qint64>(header)));
            if (callbacks.fileStarted)
                callbacks.fileStarted(index, job);
            JobProgress progress(callbacks, state, cancelled_);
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
            if (!outcome.good && cancelled_.load()) {
                summary.cancelled = true;
                break;
            }
        }
    }
    plan_.wipePassword();
    keyDerivations_ = keyring_ ? keyring_->derivations() : 0;
    keyring_.reset();
    if (callbacks.allDone)
        callbacks.allDone(summary);
    return summary;
}

} // namespace zelkora::core
