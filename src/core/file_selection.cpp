#include "zelkora/core/file_selection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "zelkora/crypto/errors.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelkora::core {

QStringList listFolderFiles(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    // System covers broken links, pipes, sockets and devices: entries that are not folders.
    return dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name | QDir::IgnoreCase);
}

std::optional<std::uint64_t> openedFileSize(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe with no writer must not hang the caller.
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    const int rc = ::fstat(fd, &st);
    ::close(fd);
    if (rc != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
#else
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
#endif
}

QString notARegularFileReason(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return {};
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("it is a named pipe, not a regular file");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("it is a socket, not a regular file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("it is a device, not a regular file");
    return QStringLiteral("it is not a regular file");
#else
    const QFileInfo info(path);
    if (!info.exists() || info.isFile() || info.isDir())
        return {};
    return QStringLiteral("it is not a regular file");
#endif
}

ActionButtons actionButtons(QStringView password, QStringView confirmation)
{
    ActionButtons b;
    if (!password.isEmpty() && !confirmation.isEmpty()) {
        b.decode = true;
        b.encode = password == confirmation;
    }
    return b;
}

bool endsWithDelimiter(QStringView folder)
{
    if (folder.isEmpty())
        return false;
    const QChar last = folder.back();
    return last == QDir::separator() || last == u'/';
}

QString withTrailingDelimiter(const QString& folder)
{
    return endsWithDelimiter(folder) ? folder : folder + QDir::separator();
}

FilesSizeResult FilesSizeJob::run(const JobCallbacks& callbacks) const
{
    FilesSizeResult result;
    result.sizes.reserve(static_cast<std::size_t>(names_.size()));
    const QDir dir(folder_);
    for (const QString& name : names_) {
        if (callbacks.cancelled && callbacks.cancelled())
            throw crypto::CancelledError();
        const auto size = openedFileSize(dir.filePath(name));
        if (size)
            result.total += *size;
        result.sizes.push_back(size);
    }
    return result;
}

} // namespace zelkora::core
