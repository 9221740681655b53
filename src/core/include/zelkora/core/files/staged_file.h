#pragma once

// Files a batch job reads and writes, with every system call checked.
//
// A StagedFile is written under a temporary name ".zelkora-<16 hex>.tmp" in the
// folder of its final name, created 0600 before any byte is written and held
// under an advisory lock from before anyone can find it until it has its final
// name. It reaches its final name only after every write, the sync and the
// close succeeded; a rename never follows a symbolic link at the final name (the
// link itself is replaced). A temporary that no process holds is left over from
// a run that ended (killed): the next run in that folder removes it.
// Files written as a group may skip their own sync: a FilesystemSync opened
// before they were written makes them durable together.
//
// A SourceFile opens only regular files, never blocking on a pipe or device,
// remembers what the file was when opened and tells whether it changed since.
// A batch holds its sources (and any file at a result's name) under an advisory
// lock from the read to the commit: another Zelkora run that meets one leaves
// it alone.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QFile;

#include "zelkora/core/reason.h"
#include "zelkora/crypto/stream.h"

namespace zelkora::core {

// What the file system says about one file.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    // The change time: set by the system on every change, so a rewrite that puts
    // the modification time back is still seen.
    std::int64_t ctimeSec = 0;
    std::int64_t ctimeNsec = 0;
    std::uint64_t links = 0; // hard links (names) of the file
    std::uint32_t mode = 0;  // permission bits and file type as the system gives them
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool regular = false;
    bool symlink = false; // the name itself is a symbolic link (lstat)
    int error = 0;        // errno of a failed stat, 0 when it exists
    bool sameContentAs(const FileIdentity& other) const;
};

// stat (follows links) with the link flag from lstat.
FileIdentity identifyFile(const QString& path);
// Why a file that is not regular is refused: a named pipe, a socket, a device, a folder...
ReasonCode notRegularFileCode(const FileIdentity& identity);

// An advisory lock held on an open file until destroyed: a descriptor, on
// Windows a HANDLE, closed by release().
class FileLock {
  public:
    FileLock() = default;
    explicit FileLock(std::intptr_t fd) : fd_(fd) {}
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept
    {
        if (this != &other) {
            release();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    void release() noexcept;

  private:
    std::intptr_t fd_ = -1;
};

// Locks whatever regular file is at path now (a link there is not followed);
// nothing to lock is no error. Throws JobError InUse when another run holds it.
FileLock lockExistingFile(const QString& path);

class SourceFile final : public crypto::ByteSource {
  public:
    // Opens path for reading; refuses anything but a regular file, and a
    // symbolic link when followLinks is false. With lock, takes the file's
    // advisory lock, and refuses a file another run holds (InUse). Throws
    // JobError with the reason.
    SourceFile(const QString& path, bool followLinks, bool lock = false);
    ~SourceFile() override;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    std::size_t read(void* buffer, std::size_t size) override;
    void rewind();
    const FileIdentity& identity() const { return identity_; }
    std::uint64_t bytesRead() const { return bytesRead_; }
    // Throws JobError "file changed as we read it" when the open file or the
    // file now at its name differs from what was opened (size, modification
    // time, inode), or when the reads did not see exactly its size.
    void checkUnchanged(bool readToTheEnd) const;
    // The lock taken when opened, kept past close().
    FileLock takeLock() { return std::move(lock_); }
    void close();

  private:
    QString path_;
    int fd_ = -1;
    std::unique_ptr<QFile> file_; // systems without POSIX files
    FileIdentity identity_;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t maxRead_ = 0;
    FileLock lock_;
};

class StagedFile final : public crypto::ByteSink {
  public:
    // How the file is named in a reason: "/x/a.txt" or "the backup /x/a.bak".
    enum class Role { Result, Backup };
    explicit StagedFile(QString finalPath, Role role = Role::Result);
    ~StagedFile() override; // removes the temporary unless it was committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void open();
    void write(const void* buffer, std::size_t size) override;
    // Gives the file the permission bits of like less those the umask takes
    // away (and like's owner and group where the process may), syncs it unless sync is false (a FilesystemSync makes it
    // durable later, before it is committed) and closes it. Throws JobError on
    // any failure.
    void finish(const FileIdentity& like, bool sync = true);
    // Renames into place, replacing whatever has the final name (a link is
    // replaced, never followed), and syncs the folder unless thenSyncFolder is false
    // (the caller syncs it once for several files: see syncFolder()).
    void commitReplacing(bool thenSyncFolder = true);
    // Puts the file at its final name only when no file has that name; throws
    // JobError "... already exists" otherwise.
    void commitIfFree(bool thenSyncFolder = true);
    // Puts the file at the first free name of candidates(0), candidates(1)...
    // without replacing anything; returns the name taken.
    QString commitWithoutReplacing(const std::function<QString(int)>& candidates, bool thenSyncFolder = true);
    const QString& temporaryPath() const { return temporary_; }
    const QString& finalPath() const { return final_; }
    // The finished file as it will be at its final name (after finish()).
    const FileIdentity& identity() const { return identity_; }

  private:
    class WriteBehind;
    void discard() noexcept;
    void syncOwnFolder();
    void stopWriteBehind();

    // A reason about this file: the code, or its backup counterpart.
    Reason reason(ReasonCode code, QStringList args = {}) const;
    Reason systemReason(ReasonCode code, int error, QStringList args = {}) const;

    QString final_;
    Role role_;
    QString temporary_;
    int fd_ = -1;
    int lockFd_ = -1;
    std::unique_ptr<QFile> file_; // systems without POSIX files
    FileLock held_;               // Windows: the temporary's lock, from open() to the commit
    std::unique_ptr<WriteBehind> writeBehind_;
    std::uint64_t written_ = 0;
    bool committed_ = false;
    FileIdentity identity_;
};

// Writes a folder's entries (new names, renames) to the disk. Returns 0 or the errno.
int syncFolder(const QString& folder);

// Makes every file written on one file system durable at once (syncfs on
// Linux). A write-back error of any file written there since the handle was
// opened fails sync(). Elsewhere it is not available and files sync themselves.
class FilesystemSync {
  public:
    static bool available();
    // Opens a handle on folder; device() is 0 when that fails.
    explicit FilesystemSync(const QString& folder);
    ~FilesystemSync();
    FilesystemSync(const FilesystemSync&) = delete;
    FilesystemSync& operator=(const FilesystemSync&) = delete;
    std::uint64_t device() const { return device_; }
    // 0 or the errno of the failed sync.
    int sync();

  private:
    int fd_ = -1;
    std::uint64_t device_ = 0;
};

// Removes the temporaries of ended (killed) runs from folder: those no process
// holds locked, whatever their age. Returns how many were removed.
int removeStaleTemporaries(const QString& folder);
// Creates a new file ".zelkora-<16 hex><suffix>" in folder, 0600, and returns
// its descriptor under an exclusive advisory lock taken before any other run
// could find the file unlocked (so none takes it for a leftover); -1 with
// error set when it cannot. path receives its name.
int createLockedFile(const QString& folder, QLatin1String suffix, QString& path, int& error);
// Removes a file (never a folder); 0 or the errno.
int removeFile(const QString& path);
// The process's umask.
std::uint32_t currentUmask();
// Whether name has the form of a temporary.
bool isTemporaryName(const QString& name);

namespace testing {
enum class IoStep { Write, Sync, Close, Rename, FolderSync, Read, Unlink };
// Tests only: called before each step; a non-zero errno makes that step fail
// with it (a Write may also be cut short: see the hook's size argument).
using IoFaultHook = std::function<int(IoStep step)>;
void setIoFaultHook(IoFaultHook hook);
// Tests only: overrides whether a folder folds the case of names.
void setCaseFoldingProbe(std::function<bool(const QString& folder)> probe);
} // namespace testing

// Whether names in folder that differ only in case name the same file.
bool folderFoldsCase(const QString& folder);

} // namespace zelkora::core
