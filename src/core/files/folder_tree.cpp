/*
 * Walks a folder tree and tracks the output folders made during a job. walkFolder lists each
 * folder with QDir and drops names that do not resolve exactly to an entry. It also skips links,
 * junctions and one folder matched by device and inode, then returns the files' relative paths
 * ordered by their encoded bytes, along with the unreadable and unrepresentable paths.
 * OutputFolders keeps the folders known to exist in present_; make and mirror create the missing
 * ones through ensure. finish must run afterwards to give mirrored folders their source modes.
 */
#include "zelkora/core/files/folder_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "zelkora/core/files/file_selection.h"
#include "zelkora/core/files/staged_file.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

namespace zelkora::core {

namespace {

std::string bytesOf(const QString& path)
{
    // These are the bytes the file system sees; they serve both as sort keys and as reported
    // paths, so paths stay exact even when a name is not valid text.
    return QFile::encodeName(path).toStdString();
}

} // namespace

FolderWalk walkFolder(const QString& folder, const QString& skip)
{
    FolderWalk walk;
    FileIdentity skipped;
    // The skipped folder is matched by identity rather than by path, so it is caught however its
    // path is spelled.
    if (!skip.isEmpty())
        skipped = identifyFile(skip);
    std::vector<std::pair<std::string, QString>> files; // sorted by their bytes
    // The stack starts with the empty relative path, which is the root itself; folders are entered
    // depth first, and traversal order does not matter because files are sorted at the end.
    std::vector<QString> pending{QString()};            // relative folders still to list
    while (!pending.empty()) {
        const QString rel = pending.back();
        pending.pop_back();
        const QString dirPath = rel.isEmpty() ? folder : folder + QLatin1Char('/') + rel;
        const QFileInfo dirInfo(dirPath);
        // A root that is unreadable or not a folder is reported as the empty path.
        if (!dirInfo.isReadable() || !dirInfo.isDir()) {
            walk.unreadable.push_back(bytesOf(rel));
            continue;
        }
        // Only folders below the root are compared with skip; the root itself is always walked.
        if (!rel.isEmpty() && skipped.exists) {
            const FileIdentity here = identifyFile(dirPath);
            if (here.exists && here.device == skipped.device && here.inode == skipped.inode)
                continue;
        }
        const QFileInfoList list = QDir(dirPath).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        // An entry whose name is not valid UTF-8 lists as its lossy form, which
        // names another file (or none): it is reported, and only listed names
        // that are exact names of entries are entered.
        for (const QByteArray& raw : unrepresentableEntries(dirPath))
            walk.unrepresentable.push_back(rel.isEmpty() ? raw.toStdString() : bytesOf(rel) + '/' + raw.toStdString());
        QStringList names;
        for (const QFileInfo& entry : list)
            names << entry.fileName();
        // names now holds the listed names that survived, one copy per surviving entry.
        dropUnrepresentable(dirPath, names);
        for (const QFileInfo& entry : list) {
            // removeOne consumes one copy per entry, so of two entries listing under the same name
            // only one is entered.
            if (!names.removeOne(entry.fileName()))
                continue;
            // Links and junctions are neither followed nor reported, which also keeps the walk out
            // of cycles.
            if (entry.isSymbolicLink() || entry.isJunction())
                continue;
            const QString name = rel.isEmpty() ? entry.fileName() : rel + QLatin1Char('/') + entry.fileName();
            // Entries that are neither folders nor regular files, such as pipes or sockets, are
            // left out silently.
            if (entry.isDir())
                pending.push_back(name);
            else if (entry.isFile())
                files.emplace_back(bytesOf(name), name);
        }
    }
    // Byte order is independent of locale and traversal: "B" (0x42) sorts before "a" (0x61).
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    walk.files.reserve(files.size());
    for (auto& file : files)
        walk.files.push_back(std::move(file.second));
    return walk;
}

QString OutputFolders::make(const QString& folder)
{
    // Cleaning the absolute path makes "x/./y" and "x/y" one key in present_.
    const QString wanted = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList missing; // outermost first
    // The loop climbs until it reaches a folder that is known or found to exist; the parent ==
    // path test stops it at the root, whose absolutePath is itself. With only /a existing, wanted
    // /a/b/c gives missing = [/a/b, /a/b/c].
    for (QString path = wanted; !present_.contains(path) && !QFileInfo(path).isDir();) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    // Folders are made outermost first because each mkdir makes one level; the first failure
    // returns its message and wanted is left unrecorded.
    for (const QString& path : missing)
        if (QString why = ensure(path, {}); !why.isEmpty())
            return why;
    present_.insert(wanted);
    return {};
}

QString OutputFolders::mirror(const QString& sourceRoot, const QString& targetRoot, const QString& rel)
{
    // target is cleaned but source is used as given; each part is appended to both so they stay in
    // step, and the root is ensured too, so a missing one is also made private and recorded.
    QString target = QDir::cleanPath(QFileInfo(targetRoot).absoluteFilePath());
    QString source = sourceRoot;
    if (QString why = ensure(target, source); !why.isEmpty())
        return why;
    // Empty parts are skipped, so "a//b" or a trailing slash adds no level.
    for (const QString& part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        target += QLatin1Char('/') + part;
        source += QLatin1Char('/') + part;
        if (QString why = ensure(target, source); !why.isEmpty())
            return why;
    }
    return {};
}

// Makes target when it is missing: private while results are written into
// it when it mirrors source, as mkdir makes it otherwise.
QString OutputFolders::ensure(const QString& target, [[maybe_unused]] const QString& source)
{
    if (present_.contains(target))
        return {};
    const QFileInfo info(target);
    if (info.isDir()) {
        present_.insert(target);
        return {};
    }
    // isSymLink covers a dangling link, for which exists() is false.
    if (info.exists() || info.isSymLink())
        return QStringLiteral("cannot make the folder %1: a file of that name exists")
            .arg(QDir::toNativeSeparators(target));
#ifdef Q_OS_UNIX
    const bool mirrored = !source.isEmpty();
    // A mirrored folder starts at 0700 and gets its source's mode later from finish; any other
    // folder asks for 0777, which mkdir reduces by the umask.
    if (::mkdir(QFile::encodeName(target).constData(), mirrored ? 0700 : 0777) != 0) {
        const int error = errno;
        return QStringLiteral("cannot make the folder %1: %2")
            .arg(QDir::toNativeSeparators(target), systemMessage(error));
    }
    if (mirrored)
        made_.push_back({target, identifyFile(source).mode});
#else
    if (!QDir().mkdir(target))
        return QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(target));
#endif
    present_.insert(target);
    return {};
}

void OutputFolders::finish()
{
#ifdef Q_OS_UNIX
    // The umask is applied by hand because chmod does not apply it: source mode 0755 gives 0755
    // under umask 022 and 0700 under umask 077.
    const std::uint32_t umask = currentUmask();
    // The deepest first: a folder closed to its owner would keep the ones inside it out of reach.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (it->mode != 0)
            ::chmod(QFile::encodeName(it->path).constData(), static_cast<mode_t>(it->mode & 0777 & ~umask));
#endif
    // Clearing makes a second call do nothing; chmod failures above are not reported.
    made_.clear();
}

} // namespace zelkora::core
