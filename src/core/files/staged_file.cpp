#include "zelkora/core/files/staged_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "zelkora/core/files/file_format.h"

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif

namespace zelkora::core {

namespace {

std::mutex hookMutex;
testing::IoFaultHook faultHook;
std::function<bool(const QString&)> caseProbe;

// The hook runs outside the lock, so a hook that waits holds up only its own thread.
int injected(testing::IoStep step)
{
    testing::IoFaultHook hook;
    {
        const std::lock_guard<std::mutex> lock(hookMutex);
        if (!faultHook)
            return 0;
        hook = faultHook;
    }
    return hook(step);
}

[[noreturn]] void fail(Reason reason)
{
    throw JobError(std::move(reason));
}

[[noreturn]] void fail(ReasonCode code, QStringList args = {})
{
    throw JobError(Reason(code, std::move(args)));
}

[[noreturn]] void failSystem(ReasonCode code, int error, QStringList args = {})
{
    throw JobError(Reason::system(code, std::move(args), error));
}

// The system's words for a failure where it gives no error number.
[[maybe_unused]] Reason withWords(Reason reason, const QString& words)
{
    reason.systemText = words;
    return reason;
}

#ifdef Q_OS_WIN
Reason windowsReason(Reason reason, DWORD error)
{
    reason.systemError = errorFromWindows(error);
    if (reason.systemError == 0)
        reason.systemText = qt_error_string(static_cast<int>(error));
    return reason;
}
#endif

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

[[maybe_unused]] QByteArray encoded(const QString& path) // the POSIX calls' form of a name
{
    return QFile::encodeName(path);
}

const QLatin1String kTemporaryPrefix(".zelkora-");
const QLatin1String kTemporarySuffix(".tmp");
constexpr int kTemporaryHexDigits = 16;

#ifdef Q_OS_UNIX
FileIdentity fromStat(const struct stat& st)
{
    FileIdentity id;
    id.exists = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
#ifdef Q_OS_DARWIN
    id.mtimeSec = static_cast<std::int64_t>(st.st_mtimespec.tv_sec);
    id.mtimeNsec = static_cast<std::int64_t>(st.st_mtimespec.tv_nsec);
#else
    id.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.mtimeNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
#endif
#ifdef Q_OS_DARWIN
    id.ctimeSec = static_cast<std::int64_t>(st.st_ctimespec.tv_sec);
    id.ctimeNsec = static_cast<std::int64_t>(st.st_ctimespec.tv_nsec);
#else
    id.ctimeSec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    id.ctimeNsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
#endif
    id.links = static_cast<std::uint64_t>(st.st_nlink);
    id.mode = static_cast<std::uint32_t>(st.st_mode);
    id.owner = static_cast<std::uint32_t>(st.st_uid);
    id.group = static_cast<std::uint32_t>(st.st_gid);
    id.regular = S_ISREG(st.st_mode);
    return id;
}

// close() that reports the first error but never retries (the descriptor is gone either way).
int closeChecked(int fd)
{
    const int fault = injected(testing::IoStep::Close);
    const int rc = ::close(fd);
    if (fault != 0)
        return fault;
    return rc == 0 || errno == EINTR ? 0 : errno;
}

// flock that waits through signals; a file system without such locks counts as locked.
int lockFile(int fd, int how)
{
    for (;;) {
        if (::flock(fd, how) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? EWOULDBLOCK : 0;
    }
}
#endif

#ifdef Q_OS_WIN
// A path as the Win32 calls take it: absolute, native separators, and the \\?\ form
// where it is longer than MAX_PATH allows.
std::wstring win32Path(const QString& path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.size() >= MAX_PATH - 12 && !native.startsWith(QLatin1String("\\\\?\\"))) {
        native = native.startsWith(QLatin1String("\\\\")) ? QLatin1String("\\\\?\\UNC\\") + native.mid(2)
                                                          : QLatin1String("\\\\?\\") + native;
    }
    return native.toStdWString();
}

int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

// The identity of an open file: the volume's serial number and the file index stand
// for device and inode; the read-only attribute takes away every write permission bit.
FileIdentity fromHandle(HANDLE handle)
{
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        id.error = errnoOf(GetLastError());
        return id;
    }
    id.exists = true;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // 100-nanosecond ticks since 1601.
    const auto ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                  info.ftLastWriteTime.dwLowDateTime) -
        116444736000000000LL;
    id.mtimeSec = ticks / 10000000 - (ticks % 10000000 < 0 ? 1 : 0);
    id.mtimeNsec = (ticks - id.mtimeSec * 10000000) * 100;
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    id.mode = (folder ? 0040000u : 0100000u) | (readOnly ? 0444u : 0666u) | (folder ? 0111u : 0u);
    id.regular = !folder && (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    return id;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Zelkora's advisory lock on Windows: one byte far past the end of any real file,
// locked exclusively. Locks there stop no read or write of the file, and the handle
// holding it shares everything, so other programs read, write, rename and delete the
// file as before; only another Zelkora asking for the same byte is refused.
// The handle opens the name itself, never a link's target.
HANDLE openToLock(const QString& path, DWORD access = GENERIC_READ)
{
    return CreateFileW(win32Path(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

// 0 once locked, else the system's error: ERROR_LOCK_VIOLATION where another handle holds it.
DWORD lockHandle(HANDLE handle)
{
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000; // byte 2^62
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) ? 0 : GetLastError();
}

// Held by another run? A file system without locks counts as not held.
bool heldElsewhere(HANDLE handle)
{
    return lockHandle(handle) == ERROR_LOCK_VIOLATION;
}

std::intptr_t heldBy(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
}
#endif

} // namespace

void FileLock::release() noexcept
{
#ifdef Q_OS_UNIX
    if (fd_ >= 0)
        ::close(static_cast<int>(fd_));
#elif defined(Q_OS_WIN)
    if (fd_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(fd_)); // its lock goes with it
#endif
    fd_ = -1;
}

FileLock lockExistingFile(const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    if (lockFile(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fail(ReasonCode::InUse);
    }
    return FileLock(fd);
#elif defined(Q_OS_WIN)
    HANDLE handle = openToLock(path);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!fromHandle(handle).regular || (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
                                        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        CloseHandle(handle);
        return {};
    }
    if (heldElsewhere(handle)) {
        CloseHandle(handle);
        fail(ReasonCode::InUse);
    }
    return FileLock(heldBy(handle));
#else
    (void)path;
    return {};
#endif
}

std::uint32_t currentUmask()
{
#ifdef Q_OS_LINUX
    // Read where the system shows it: setting it to read it would race with other threads creating files.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        std::size_t have = 0;
        for (;;) {
            const ssize_t n = ::read(fd, text + have, sizeof text - 1 - have);
            if (n > 0)
                have += static_cast<std::size_t>(n);
            if (n == 0 || have == sizeof text - 1 || (n < 0 && errno != EINTR))
                break;
        }
        ::close(fd);
        text[have] = 0;
        if (const char* line = std::strstr(text, "\nUmask:")) {
            char* end = nullptr;
            const unsigned long mask = std::strtoul(line + 7, &end, 8);
            if (end != line + 7)
                return static_cast<std::uint32_t>(mask & 0777);
        }
    }
#endif
#ifdef Q_OS_UNIX
    static std::mutex umaskMutex;
    const std::lock_guard<std::mutex> lock(umaskMutex);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return static_cast<std::uint32_t>(mask);
#else
    return 0;
#endif
}

bool FileIdentity::sameContentAs(const FileIdentity& other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           mtimeSec == other.mtimeSec && mtimeNsec == other.mtimeNsec && ctimeSec == other.ctimeSec &&
           ctimeNsec == other.ctimeNsec;
}

FileIdentity identifyFile(const QString& path)
{
    FileIdentity id;
#ifdef Q_OS_UNIX
    const QByteArray name = encoded(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        id.error = errno;
        return id;
    }
    if (S_ISLNK(st.st_mode)) {
        if (::stat(name.constData(), &st) != 0) {
            id.error = errno;
            id.symlink = true;
            return id;
        }
        id = fromStat(st);
        id.symlink = true;
        return id;
    }
    id = fromStat(st);
#elif defined(Q_OS_WIN)
    const std::wstring name = win32Path(path);
    constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS; // folders open too
    HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                kFlags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        id.error = errnoOf(GetLastError());
        return id;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool link = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
                      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
    if (link) {
        CloseHandle(handle);
        handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kFlags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            id.error = errnoOf(GetLastError());
            id.symlink = true;
            return id;
        }
    }
    id = fromHandle(handle);
    id.symlink = link;
    CloseHandle(handle);
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        id.error = ENOENT;
        return id;
    }
    id.exists = true;
    id.size = static_cast<std::uint64_t>(info.size());
    id.mtimeSec = info.lastModified().toSecsSinceEpoch();
    id.regular = info.isFile();
    id.symlink = info.isSymLink();
#endif
    return id;
}

ReasonCode notRegularFileCode(const FileIdentity& id)
{
#ifdef Q_OS_UNIX
    const auto mode = static_cast<mode_t>(id.mode);
    if (S_ISDIR(mode))
        return ReasonCode::IsFolderNotRegular;
    if (S_ISFIFO(mode))
        return ReasonCode::IsNamedPipe;
    if (S_ISSOCK(mode))
        return ReasonCode::IsSocket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return ReasonCode::IsDevice;
#else
    if ((id.mode & 0170000u) == 0040000u)
        return ReasonCode::IsFolderNotRegular;
#endif
    return ReasonCode::NotRegularFile;
}

// ---------------------------------------------------------------- SourceFile

SourceFile::SourceFile(const QString& path, bool followLinks, bool lock) : path_(path)
{
    const FileIdentity before = identifyFile(path);
    if (!before.exists) {
        if (before.symlink)
            fail(ReasonCode::DanglingLink);
        if (before.error == ENOENT || before.error == ENOTDIR)
            fail(ReasonCode::FileMissing);
        failSystem(ReasonCode::CannotOpen, before.error);
    }
    if (before.symlink && !followLinks)
        fail(ReasonCode::SymbolicLink);
    if (!before.regular) {
        const ReasonCode kind = notRegularFileCode(before);
        fail(kind == ReasonCode::IsFolderNotRegular ? ReasonCode::IsFolder : kind);
    }
#ifdef Q_OS_UNIX
    // Non-blocking, so that a pipe or device put in the file's place since the check cannot stall us.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!followLinks)
        flags |= O_NOFOLLOW;
    fd_ = ::open(encoded(path).constData(), flags);
    if (fd_ < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            fail(ReasonCode::OpenPermissionDenied);
        if (error == ELOOP)
            fail(ReasonCode::SymbolicLink);
        failSystem(ReasonCode::CannotOpen, error);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        close();
        failSystem(ReasonCode::CannotReadIt, error);
    }
    identity_ = fromStat(st);
    if (!identity_.regular) {
        close();
        fail(notRegularFileCode(identity_));
    }
    if (lock) {
        // The lock lives on this open file; a duplicate keeps it once the file is closed.
        if (lockFile(fd_, LOCK_EX | LOCK_NB) != 0) {
            close();
            fail(ReasonCode::InUse);
        }
        const int held = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (held >= 0)
            lock_ = FileLock(held);
    }
    const int fl = ::fcntl(fd_, F_GETFL);
    if (fl >= 0)
        (void)::fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK);
#else
    identity_ = before;
#ifdef Q_OS_WIN
    if (lock) {
        // A handle of its own holds the lock, so that it outlives the reading (takeLock).
        // Taken before the file is opened to be read: a file another run holds (or is
        // renaming this instant) is refused without a handle that could stand in its way.
        HANDLE handle =
            CreateFileW(win32Path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            if (heldElsewhere(handle)) {
                CloseHandle(handle);
                fail(ReasonCode::InUse);
            }
            lock_ = FileLock(heldBy(handle));
        }
    }
#else
    (void)lock;
#endif
    file_ = std::make_unique<QFile>(path);
    if (!file_->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(Reason::systemWords(ReasonCode::CannotOpen, {}, file_->errorString()));
#endif
}

SourceFile::~SourceFile()
{
    close();
}

void SourceFile::close()
{
#ifdef Q_OS_UNIX
    if (fd_ >= 0)
        ::close(fd_);
#endif
    fd_ = -1;
    file_.reset();
}

std::size_t SourceFile::read(void* buffer, std::size_t size)
{
#ifdef Q_OS_UNIX
    if (const int fault = injected(testing::IoStep::Read))
        failSystem(ReasonCode::CannotRead, fault);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) {
            bytesRead_ += static_cast<std::uint64_t>(n);
            maxRead_ = std::max(maxRead_, bytesRead_);
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR)
            failSystem(ReasonCode::CannotRead, errno);
    }
#else
    const qint64 n = file_->read(static_cast<char*>(buffer), static_cast<qint64>(size));
    if (n < 0)
        fail(Reason::systemWords(ReasonCode::CannotRead, {}, file_->errorString()));
    bytesRead_ += static_cast<std::uint64_t>(n);
    maxRead_ = std::max(maxRead_, bytesRead_);
    return static_cast<std::size_t>(n);
#endif
}

void SourceFile::rewind()
{
#ifdef Q_OS_UNIX
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        failSystem(ReasonCode::CannotReadAgain, errno);
#else
    if (!file_->seek(0))
        fail(Reason::systemWords(ReasonCode::CannotReadAgain, {}, file_->errorString()));
#endif
    bytesRead_ = 0;
}

void SourceFile::checkUnchanged(bool readToTheEnd) const
{
    constexpr ReasonCode changed = ReasonCode::FileChanged;
#ifdef Q_OS_UNIX
    struct stat st {};
    if (fd_ >= 0) {
        if (::fstat(fd_, &st) != 0 || !fromStat(st).sameContentAs(identity_))
            fail(changed);
    }
#endif
    const FileIdentity now = identifyFile(path_);
    if (!now.sameContentAs(identity_))
        fail(changed);
    if (readToTheEnd && bytesRead_ != identity_.size)
        fail(changed);
    if (maxRead_ > identity_.size)
        fail(changed);
}

// ---------------------------------------------------------------- StagedFile

StagedFile::StagedFile(QString finalPath, Role role) : final_(std::move(finalPath)), role_(role) {}

Reason StagedFile::reason(ReasonCode code, QStringList args) const
{
    if (role_ == Role::Backup) {
        switch (code) {
        case ReasonCode::CreatePermissionDenied:
            code = ReasonCode::CreateBackupPermissionDenied;
            break;
        case ReasonCode::CreateFolderMissing:
            code = ReasonCode::CreateBackupFolderMissing;
            break;
        case ReasonCode::CreateNoTemporaryName:
            code = ReasonCode::CreateBackupNoTemporaryName;
            break;
        case ReasonCode::CannotCreate:
            code = ReasonCode::CannotCreateBackup;
            break;
        case ReasonCode::CannotWrite:
            code = ReasonCode::CannotWriteBackup;
            break;
        case ReasonCode::CannotSetPermissions:
            code = ReasonCode::CannotSetBackupPermissions;
            break;
        case ReasonCode::CannotWriteToDisk:
            code = ReasonCode::CannotWriteBackupToDisk;
            break;
        case ReasonCode::FolderNotDurable:
            code = ReasonCode::BackupFolderNotDurable;
            break;
        case ReasonCode::CannotPutInPlace:
            code = ReasonCode::CannotPutBackupInPlace;
            break;
        case ReasonCode::EveryNameTaken:
            code = ReasonCode::EveryBackupNameTaken;
            break;
        default:
            break;
        }
    }
    args.prepend(shown(final_));
    return Reason(code, std::move(args));
}

Reason StagedFile::systemReason(ReasonCode code, int error, QStringList args) const
{
    Reason r = reason(code, std::move(args));
    r.systemError = error;
    return r;
}

#ifdef Q_OS_LINUX
// Makes a large file durable step by step while it is still being written: a
// thread syncs what has been written every kStepBytes, so the disk works beside
// the cipher and the sync at the end waits only for the last step, not for the
// whole file. The first failure is kept for finish(): a write-back error is
// reported once per open file, so the final sync would not see it again.
// The thread syncs through a descriptor of its own, so a file given up
// (cancelled, failed) is closed and removed at once while a sync under way
// finishes on its own: on a slow disk that can take seconds.
class StagedFile::WriteBehind {
  public:
    static constexpr std::uint64_t kStepBytes = std::uint64_t{64} << 20;

    // Throws std::system_error when no descriptor or thread is left.
    explicit WriteBehind(int fd) : shared_(std::make_shared<Shared>())
    {
        shared_->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (shared_->fd < 0)
            throw std::system_error(errno, std::generic_category());
        try {
            thread_ = std::thread([shared = shared_] { run(*shared); });
        } catch (...) {
            ::close(shared_->fd);
            throw;
        }
    }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    // Gives the file up: the thread ends after a sync under way, unwaited.
    ~WriteBehind()
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
            shared_->pending = false;
        }
        shared_->changed.notify_one();
        thread_.detach();
    }

    void kick()
    {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->pending = true;
        }
        shared_->changed.notify_one();
    }
    // Ends the thread after the sync under way and the one asked for; returns 0
    // or the first errno.
    int stop()
    {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->changed.notify_one();
        thread_.join();
        return shared_->error;
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool pending = false;
        bool stopping = false;
        int error = 0;
        int fd = -1;
    };
    static void run(Shared& s)
    {
        std::unique_lock lock(s.mutex);
        for (;;) {
            s.changed.wait(lock, [&s] { return s.pending || s.stopping; });
            if (!s.pending)
                break;
            s.pending = false;
            lock.unlock();
            int error = injected(testing::IoStep::Sync);
            if (error == 0 && ::fdatasync(s.fd) != 0)
                error = errno;
            lock.lock();
            if (s.error == 0)
                s.error = error;
        }
        ::close(s.fd);
    }

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
#else
// Elsewhere a file is made durable by its own sync at the end only.
class StagedFile::WriteBehind {
  public:
    int stop() { return 0; }
};
#endif

StagedFile::~StagedFile()
{
    discard();
}

void StagedFile::stopWriteBehind()
{
    if (!writeBehind_)
        return;
    const int error = writeBehind_->stop();
    writeBehind_.reset();
    if (error != 0)
        fail(systemReason(ReasonCode::CannotWriteToDisk, error));
}

void StagedFile::discard() noexcept
{
#ifdef Q_OS_UNIX
    writeBehind_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!committed_ && !temporary_.isEmpty())
        ::unlink(encoded(temporary_).constData());
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
#else
    if (file_)
        file_->close();
    file_.reset();
    held_.release();
    if (!committed_ && !temporary_.isEmpty())
        QFile::remove(temporary_);
#endif
    temporary_.clear();
}

void StagedFile::open()
{
    const QString folder = QFileInfo(final_).absolutePath();
#ifdef Q_OS_UNIX
    int error = 0;
    const int fd = createLockedFile(folder, kTemporarySuffix, temporary_, error);
    if (fd < 0) {
        temporary_.clear();
        if (error == EACCES || error == EPERM)
            fail(reason(ReasonCode::CreatePermissionDenied));
        if (error == ENOENT || error == ENOTDIR)
            fail(reason(ReasonCode::CreateFolderMissing, {shown(folder)}));
        if (error == EEXIST)
            fail(reason(ReasonCode::CreateNoTemporaryName));
        fail(systemReason(ReasonCode::CannotCreate, error));
    }
    fd_ = fd;
    // Held until the file has its final name: the lock tells every other run that it is in use.
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
#else
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint64 r = QRandomGenerator::system()->generate64();
        const QString path = QDir(folder).filePath(
            kTemporaryPrefix + QStringLiteral("%1").arg(r, kTemporaryHexDigits, 16, QLatin1Char('0')) +
            kTemporarySuffix);
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#ifdef Q_OS_WIN
            // Locked while the file is still open for writing (opened so that no one may
            // delete it meanwhile): no other run ever finds it unheld. The lock holds the
            // finished file until it has its final name.
            HANDLE handle = openToLock(path);
            if (handle != INVALID_HANDLE_VALUE) {
                (void)lockHandle(handle); // a new name: no one else holds it
                held_ = FileLock(heldBy(handle));
            }
#endif
            file_ = std::move(file);
            temporary_ = path;
            return;
        }
        if (QFileInfo::exists(path))
            continue;
        if (!QFileInfo(folder).isDir())
            fail(reason(ReasonCode::CreateFolderMissing, {shown(folder)}));
        fail(withWords(reason(ReasonCode::CannotCreate), file->errorString()));
    }
    fail(reason(ReasonCode::CreateNoTemporaryName));
#endif
}

void StagedFile::write(const void* buffer, std::size_t size)
{
#ifdef Q_OS_UNIX
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        if (const int fault = injected(testing::IoStep::Write))
            fail(systemReason(ReasonCode::CannotWrite, fault));
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(systemReason(ReasonCode::CannotWrite, errno));
        }
        if (n == 0)
            fail(systemReason(ReasonCode::CannotWrite, ENOSPC));
        bytes += n;
        size -= static_cast<std::size_t>(n);
#ifdef Q_OS_LINUX
        const std::uint64_t before = written_;
        written_ += static_cast<std::uint64_t>(n);
        if (written_ / WriteBehind::kStepBytes != before / WriteBehind::kStepBytes) {
            try {
                if (!writeBehind_)
                    writeBehind_ = std::make_unique<WriteBehind>(fd_);
                writeBehind_->kick();
            } catch (const std::system_error&) {
                // no descriptor or thread to spare: the sync at the end does it all
            }
        }
#endif
    }
#else
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const qint64 n = file_->write(bytes, static_cast<qint64>(size));
        if (n <= 0)
            fail(withWords(reason(ReasonCode::CannotWrite), file_->errorString()));
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
#endif
}

void StagedFile::finish(const FileIdentity& like, bool sync)
{
#ifdef Q_OS_UNIX
    stopWriteBehind();
    if (like.exists) {
        // Owner first: a change of owner clears set-id bits, and the mode below is the one that counts.
        // Where the process may not hand the file over, it stays ours; the mode below still holds.
        const int handedOver = ::geteuid() == 0
                                   ? ::fchown(fd_, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group))
                                   : ::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(like.group));
        static_cast<void>(handedOver);
        // Never more readable than the source, nor than the umask allows.
        const auto mode = static_cast<mode_t>(like.mode & 0777 & ~currentUmask());
        if (::fchmod(fd_, mode) != 0)
            fail(systemReason(ReasonCode::CannotSetPermissions, errno));
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0)
        identity_ = fromStat(st);
    int error = 0;
    if (sync) {
        error = injected(testing::IoStep::Sync);
        if (error == 0 && ::fsync(fd_) != 0)
            error = errno;
        if (error != 0)
            fail(systemReason(ReasonCode::CannotWriteToDisk, error));
    }
    const int fd = fd_;
    fd_ = -1;
    error = closeChecked(fd);
    if (error != 0)
        fail(systemReason(ReasonCode::CannotWriteToDisk, error));
#else
    (void)like;
    // No group sync here: every file is flushed on its own.
    if (!file_->flush())
        fail(withWords(reason(ReasonCode::CannotWriteToDisk), file_->errorString()));
#ifdef Q_OS_WIN
    if (sync) {
        int error = injected(testing::IoStep::Sync);
        if (error == 0 && ::_commit(file_->handle()) != 0) // FlushFileBuffers
            error = errno;
        if (error != 0)
            fail(systemReason(ReasonCode::CannotWriteToDisk, error));
    }
#else
    (void)sync;
#endif
    file_->close();
    if (file_->error() != QFileDevice::NoError)
        fail(withWords(reason(ReasonCode::CannotWriteToDisk), file_->errorString()));
    file_.reset();
#endif
}

void StagedFile::syncOwnFolder()
{
    const QString folder = QFileInfo(final_).absolutePath();
    if (const int error = syncFolder(folder))
        fail(systemReason(ReasonCode::FolderNotDurable, error, {shown(folder)}));
}

int syncFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    int error = injected(testing::IoStep::FolderSync);
    if (error == 0) {
        const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
            error = errno;
        ::close(fd);
    }
    return error;
#else
    (void)folder;
    return 0;
#endif
}

bool FilesystemSync::available()
{
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

FilesystemSync::FilesystemSync(const QString& folder)
{
#ifdef Q_OS_LINUX
    fd_ = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0)
        device_ = static_cast<std::uint64_t>(st.st_dev);
#else
    (void)folder;
#endif
}

FilesystemSync::~FilesystemSync()
{
#ifdef Q_OS_UNIX
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

int FilesystemSync::sync()
{
    int error = injected(testing::IoStep::Sync);
#ifdef Q_OS_LINUX
    // Since Linux 5.8 syncfs reports write-back errors of the file system seen since this handle was opened.
    if (error == 0 && (fd_ < 0 || ::syncfs(fd_) != 0))
        error = fd_ < 0 ? EBADF : errno;
#else
    if (error == 0)
        error = ENOSYS;
#endif
    return error;
}

void StagedFile::commitReplacing(bool thenSyncFolder)
{
#ifdef Q_OS_UNIX
    int error = injected(testing::IoStep::Rename);
    if (error == 0 && ::rename(encoded(temporary_).constData(), encoded(final_).constData()) != 0)
        error = errno;
    if (error != 0)
        fail(systemReason(ReasonCode::CannotPutInPlace, error));
    committed_ = true;
    discard();
    if (thenSyncFolder)
        syncOwnFolder();
#elif defined(Q_OS_WIN)
    (void)thenSyncFolder; // MOVEFILE_WRITE_THROUGH returns once the move is on the disk
    // One step: the old file stays whole until the new one has its name.
    if (const int fault = injected(testing::IoStep::Rename))
        fail(systemReason(ReasonCode::CannotPutInPlace, fault));
    // Windows replaces no file that is open: a program that reads it this instant (an
    // indexer, a virus scanner, another run looking at it) makes the move fail for a
    // moment. Tried again while the file there stays the one it was; one that another
    // Zelkora holds or that changed meanwhile is left to that run.
    const FileIdentity there = identifyFile(final_);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(win32Path(temporary_).c_str(), win32Path(final_).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            break;
        const DWORD error = GetLastError();
        const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (busy && there.exists) {
            HANDLE probe = openToLock(final_);
            const bool held = probe != INVALID_HANDLE_VALUE && heldElsewhere(probe);
            if (probe != INVALID_HANDLE_VALUE)
                CloseHandle(probe);
            if (held)
                fail(reason(ReasonCode::PutInPlaceInUse));
            if (!identifyFile(final_).sameContentAs(there))
                fail(reason(ReasonCode::PutInPlaceChanged));
        }
        if (!busy || attempt == 20)
            fail(windowsReason(reason(ReasonCode::CannotPutInPlace), error));
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (attempt + 1)));
    }
    committed_ = true;
    discard();
#else
    (void)thenSyncFolder;
    // Not atomic here: the old file goes first, then the complete new one takes its name.
    if (QFileInfo::exists(final_) && !QFile::remove(final_))
        fail(reason(ReasonCode::OldFileNotReplaced));
    if (!QFile::rename(temporary_, final_))
        fail(reason(ReasonCode::CannotRename));
    committed_ = true;
    discard();
#endif
}

void StagedFile::commitIfFree(bool thenSyncFolder)
{
    // The first name taken is the last one tried: no other name is offered.
    commitWithoutReplacing(
        [this](int n) {
            if (n > 0)
                fail(ReasonCode::ResultExists, {shown(final_)});
            return final_;
        },
        thenSyncFolder);
}

QString StagedFile::commitWithoutReplacing(const std::function<QString(int)>& candidates, bool thenSyncFolder)
{
#ifdef Q_OS_UNIX
    const QByteArray from = encoded(temporary_);
    const auto taken = [&](const QString& name) {
        committed_ = true;
        discard();
        if (thenSyncFolder)
            syncOwnFolder();
        return name;
    };
    for (int i = 0; i < 10000; ++i) {
        const QString name = candidates(i);
        const QByteArray to = encoded(name);
        int error = injected(testing::IoStep::Rename);
        if (error == 0) {
#ifdef Q_OS_LINUX
            if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
                return taken(name);
            error = errno;
#else
            error = EINVAL;
#endif
            if (error == EINVAL || error == ENOSYS) {
                // File systems without an atomic no-replace rename: a hard link never replaces either.
                if (::link(from.constData(), to.constData()) == 0) {
                    ::unlink(from.constData());
                    return taken(name);
                }
                error = errno;
            }
        }
        if (error != EEXIST)
            fail(systemReason(ReasonCode::CannotPutInPlace, error));
    }
    fail(reason(ReasonCode::EveryNameTaken));
#elif defined(Q_OS_WIN)
    (void)thenSyncFolder; // MOVEFILE_WRITE_THROUGH returns once the move is on the disk
    const std::wstring from = win32Path(temporary_);
    for (int i = 0; i < 10000; ++i) {
        const QString name = candidates(i);
        if (const int fault = injected(testing::IoStep::Rename))
            fail(systemReason(ReasonCode::CannotPutInPlace, fault));
        // Without MOVEFILE_REPLACE_EXISTING the move never replaces a file.
        if (MoveFileExW(from.c_str(), win32Path(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
            committed_ = true;
            discard();
            return name;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            fail(windowsReason(reason(ReasonCode::CannotPutInPlace), error));
    }
    fail(reason(ReasonCode::EveryNameTaken));
#else
    (void)thenSyncFolder;
    for (int i = 0; i < 10000; ++i) {
        const QString name = candidates(i);
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        if (QFile::rename(temporary_, name)) { // never replaces an existing file
            committed_ = true;
            discard();
            return name;
        }
    }
    fail(reason(ReasonCode::EveryNameTaken));
#endif
}

bool isTemporaryName(const QString& name)
{
    if (name.size() != kTemporaryPrefix.size() + kTemporaryHexDigits + kTemporarySuffix.size() ||
        !name.startsWith(kTemporaryPrefix) || !name.endsWith(kTemporarySuffix))
        return false;
    for (qsizetype i = kTemporaryPrefix.size(); i < kTemporaryPrefix.size() + kTemporaryHexDigits; ++i) {
        const QChar c = name.at(i);
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

int createLockedFile(const QString& folder, QLatin1String suffix, QString& path, int& error)
{
#ifdef Q_OS_UNIX
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint64 r = QRandomGenerator::system()->generate64();
        const QString name =
            kTemporaryPrefix + QStringLiteral("%1").arg(r, kTemporaryHexDigits, 16, QLatin1Char('0')) + suffix;
        const QString candidate = QDir(folder).filePath(name);
        const QByteArray bytes = encoded(candidate);
        // 0600 from the first moment: the plaintext of a decryption is never readable by others.
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = errno;
            return -1;
        }
        // Another run that found the file before this lock may have taken it for a leftover and
        // removed it (it removes only what it could lock): then the name is gone, and another is tried.
        (void)lockFile(fd, LOCK_EX);
        struct stat mine {
        }, there{};
        if (::fstat(fd, &mine) == 0 && ::lstat(bytes.constData(), &there) == 0 && mine.st_dev == there.st_dev &&
            mine.st_ino == there.st_ino) {
            path = candidate;
            return fd;
        }
        ::close(fd);
    }
    error = EEXIST;
    return -1;
#else
    (void)folder;
    (void)suffix;
    (void)path;
    error = ENOSYS;
    return -1;
#endif
}

int removeFile(const QString& path)
{
#ifdef Q_OS_UNIX
    if (const int fault = injected(testing::IoStep::Unlink))
        return fault;
    return ::unlink(encoded(path).constData()) == 0 ? 0 : errno;
#else
    if (const int fault = injected(testing::IoStep::Unlink))
        return fault;
    QFile file(path);
    return file.remove() ? 0 : EACCES;
#endif
}

int removeStaleTemporaries(const QString& folder)
{
    int removed = 0;
#ifdef Q_OS_UNIX
    DIR* dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isTemporaryName(name))
            continue;
        const QByteArray path = encoded(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // A live run holds each of its temporaries locked from before it could be found here.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
#elif defined(Q_OS_WIN)
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isTemporaryName(name))
            continue;
        // A live run's temporary is open for writing without leave to delete it (this
        // open fails), or, once written, held under the lock until its rename.
        HANDLE handle = openToLock(dir.filePath(name), GENERIC_READ | DELETE);
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        const FileIdentity id = fromHandle(handle);
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        if (id.regular && lockHandle(handle) == 0 &&
            SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose))
            ++removed;
        CloseHandle(handle);
    }
#else
    (void)folder;
#endif
    return removed;
}

bool folderFoldsCase(const QString& folder)
{
    {
        const std::lock_guard<std::mutex> lock(hookMutex);
        if (caseProbe)
            return caseProbe(folder);
    }
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    (void)folder;
    return true;
#elif defined(Q_OS_LINUX)
    const QByteArray name = encoded(folder);
    struct statfs fs {};
    if (::statfs(name.constData(), &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x4d44UL:     // FAT
        case 0x2011BAB0UL: // exFAT
        case 0x5346544eUL: // NTFS
        case 0xFF534D42UL: // CIFS
        case 0xFE534D42UL: // SMB2
        case 0x517BUL:     // SMB
            return true;
        default:
            break;
        }
    }
    // ext4 and tmpfs fold case in folders marked so.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    long flags = 0;
    const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & 0x40000000L) != 0;
    ::close(fd);
    return folds;
#else
    (void)folder;
    return false;
#endif
}

namespace testing {

void setIoFaultHook(IoFaultHook hook)
{
    const std::lock_guard<std::mutex> lock(hookMutex);
    faultHook = std::move(hook);
}

void setCaseFoldingProbe(std::function<bool(const QString& folder)> probe)
{
    const std::lock_guard<std::mutex> lock(hookMutex);
    caseProbe = std::move(probe);
}

} // namespace testing

} // namespace zelkora::core
