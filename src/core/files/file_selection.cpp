/*
 * Lists a folder's files and sizes them, keeping only names that round-trip exactly through
 * QFile's name encoding, so each listed name opens the very entry it came from. listFolderFiles
 * reads names through QDir and then trims them against the raw names from readdir. openedFileSize
 * and notARegularFileReason each examine one path. FilesSizeJob runs openedFileSize over a list of
 * names and checks for cancellation before each file. The delimiter and button helpers are small
 * checks on text.
 */
#include "zelkora/core/files/file_selection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "zelkora/crypto/errors.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelkora::core {

std::optional<QString> pathFromBytes(std::string_view bytes)
{
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // When the bytes are not valid in the local name encoding, decoding is lossy and re-encoding
    // gives different bytes, so no QString can name that entry and nullopt is returned.
    QString path = QFile::decodeName(raw);
    if (QFile::encodeName(path) != raw)
        return std::nullopt;
    return path;
}

namespace {

// Every entry name of folder, as the system's bytes; nothing where names are UTF-16.
std::vector<QByteArray> rawEntryNames([[maybe_unused]] const QString& folder)
{
    std::vector<QByteArray> out;
#ifdef Q_OS_UNIX
    // An empty folder is read as the current directory; a folder that cannot be opened gives an
    // empty list.
    DIR* dir = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
    if (dir == nullptr)
        return out;
    // The list includes . and .., which round-trip unchanged, so unrepresentableEntries never
    // reports them.
    while (const dirent* entry = ::readdir(dir))
        out.emplace_back(entry->d_name);
    ::closedir(dir);
#endif
    return out;
}

} // namespace

// Returns the raw names whose decode-then-encode differs from themselves, the entries no QString
// path can reach; it is empty where rawEntryNames returns nothing.
std::vector<QByteArray> unrepresentableEntries(const QString& folder)
{
    std::vector<QByteArray> out;
    for (QByteArray& name : rawEntryNames(folder))
        if (QFile::encodeName(QFile::decodeName(name)) != name)
            out.push_back(std::move(name));
    return out;
}

void dropUnrepresentable([[maybe_unused]] const QString& folder, [[maybe_unused]] QStringList& names)
{
#ifdef Q_OS_UNIX
    // An entry that is not valid UTF-8 lists as its lossy form: that form stays
    // only where it is the exact name of an entry (the look-alike), and once.
    QSet<QByteArray> remaining;
    for (QByteArray& name : rawEntryNames(folder))
        remaining.insert(std::move(name));
    // Each listed name takes one raw match out of the set, so a lossy form equal to a real entry's
    // name is kept once. If an undecodable entry lists under a name another entry really has, QDir
    // yields that name twice: the first copy removes the real entry and stays, the second finds
    // nothing and is dropped.
    names.removeIf([&](const QString& name) { return !remaining.remove(QFile::encodeName(name)); });
#endif
}

QStringList listFolderFiles(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    // System covers broken links, pipes, sockets and devices: entries that are not folders.
    QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // Trimming after sorting keeps the case-insensitive name order of the survivors.
    dropUnrepresentable(folder, names);
    return names;
}

std::optional<std::uint64_t> openedFileSize(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe with no writer must not hang the caller.
    int fd = -1;
    do {
        // Opening, not only stat, proves the entry can be read. O_NOCTTY keeps a terminal from
        // becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of child
        // processes.
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    const int rc = ::fstat(fd, &st);
    ::close(fd);
    // fstat on the open descriptor describes what was actually opened, even if the path changes
    // afterwards; folders give nullopt.
    if (rc != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    // Pipes, sockets and devices open, but they count as 0 bytes because st_size has no meaning
    // for them.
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

Reason notARegularFileReason(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    // Only entries that exist and are neither regular files nor folders get a reason; all other
    // paths return an empty Reason. stat follows links, so a link to a pipe reports a pipe.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return {};
    if (S_ISFIFO(st.st_mode))
        return {ReasonCode::IsNamedPipe};
    if (S_ISSOCK(st.st_mode))
        return {ReasonCode::IsSocket};
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return {ReasonCode::IsDevice};
    return {ReasonCode::NotRegularFile};
#else
    const QFileInfo info(path);
    if (!info.exists() || info.isFile() || info.isDir())
        return {};
    return {ReasonCode::NotRegularFile};
#endif
}

ActionButtons actionButtons(QStringView password, QStringView confirmation)
{
    ActionButtons b;
    // Decode needs both fields filled, and encode also needs them equal: "ab" and "ac" enable
    // decode only, and an empty field enables neither.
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
    // '/' is accepted on every platform, since Qt paths use it even where the native separator
    // differs.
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
        // The check runs before each file, not during an open; throwing discards the partial
        // result.
        if (callbacks.cancelled && callbacks.cancelled())
            throw crypto::CancelledError();
        const auto size = openedFileSize(dir.filePath(name));
        // An entry that cannot be opened, or is a folder, adds nothing to total but still takes a
        // nullopt slot, so sizes stays index-aligned with names_.
        if (size)
            result.total += *size;
        result.sizes.push_back(size);
    }
    return result;
}

} // namespace zelkora::core
