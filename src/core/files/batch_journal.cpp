/*
 * Keeps, per folder, a journal of the results this in-place run is about to give names to, and
 * checks files against the journals other runs left. readFolder parses those journals and keeps in
 * recorded_ only the entries whose file still matches on inode, size and modification time. It
 * also removes journals it can lock once none of their entries match. refusal looks a path up in
 * recorded_ for the current direction. add queues a line in own_ under the result's folder, and
 * write creates, fills and optionally syncs each journal. The destructor removes the journals this
 * run created; without Q_OS_UNIX nothing is read or written.
 */
#include "batch_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelkora::core {

namespace {

const QByteArray kHeader = QByteArrayLiteral("zelkora in-place journal 1\n");
const QLatin1String kJournalSuffix(".journal");

[[maybe_unused]] bool isJournalName(const QString& name)
{
    // ".zelkora-" is 9 characters, so with 16 middle characters and ".journal" a name is 33 long;
    // the middle characters' content is not checked.
    return name.startsWith(QLatin1String(".zelkora-")) && name.endsWith(kJournalSuffix) &&
           name.size() == 9 + 16 + kJournalSuffix.size();
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

BatchJournal::~BatchJournal()
{
#ifdef Q_OS_UNIX
    // Folders whose journal was never created keep fd -1 and are skipped. The name is removed
    // before close, so the lock is held until the file is gone.
    for (auto& [folder, own] : own_) {
        if (own.fd < 0)
            continue;
        ::unlink(encoded(own.path).constData());
        ::close(own.fd);
    }
#endif
}

void BatchJournal::readFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    DIR* dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return;
    // Names are gathered first and the directory is closed before any journal is opened.
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (isJournalName(name))
            names << name;
    }
    ::closedir(dir);
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        // This run's own journal in the folder is not read.
        if (own_.count(folder) && own_[folder].path == path)
            continue;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a
        // FIFO. A journal that cannot be opened is left alone.
        const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A run that still holds its journal is alive: its lines are read, its file stays.
        const bool ended = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Read to end of file, retrying on EINTR. On any other error the bytes read so far are
        // still parsed.
        QByteArray text;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                break;
        }
        bool stillNames = false;
        if (text.startsWith(kHeader)) {
            const QList<QByteArray> lines = text.mid(kHeader.size()).split('\n');
            // The last piece is empty, or a line cut short by a crash: it named a result that never took its name.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QList<QByteArray> fields = lines[i].split(' ');
                // A malformed line is skipped rather than failing the whole journal.
                if (fields.size() != 6 || (fields[0] != "E" && fields[0] != "D"))
                    continue;
                Entry e;
                bool ok[4] = {};
                e.encrypting = fields[0] == "E";
                e.inode = fields[1].toULongLong(&ok[0]);
                e.size = fields[2].toULongLong(&ok[1]);
                e.mtimeSec = fields[3].toLongLong(&ok[2]);
                e.mtimeNsec = fields[4].toLongLong(&ok[3]);
                if (!(ok[0] && ok[1] && ok[2] && ok[3]))
                    continue;
                // The sixth field is the hex of the result's encoded name, which is resolved in
                // the journal's own folder.
                const QString file = QDir(folder).filePath(QFile::decodeName(QByteArray::fromHex(fields[5])));
                if (!e.matches(identifyFile(file)))
                    continue; // changed or gone since: no longer the result of that run
                stillNames = true;
                recorded_[file].push_back(e);
            }
        }
        // Removal needs both the lock, showing that no run holds the journal, and no surviving
        // entry. For example, an unlocked journal naming two files that were both modified since
        // is removed.
        if (ended && !stillNames)
            ::unlink(encoded(path).constData());
        ::close(fd);
    }
#else
    (void)folder;
#endif
}

Reason BatchJournal::refusal(const QString& path, const FileIdentity& opened) const
{
    const auto it = recorded_.constFind(path);
    if (it == recorded_.constEnd())
        return {};
    for (const Entry& e : *it)
        if (e.encrypting == encrypting_ && e.matches(opened))
            return {encrypting_ ? ReasonCode::AlreadyEncryptedInPlace : ReasonCode::AlreadyDecryptedInPlace};
    return {};
}

void BatchJournal::add(const QString& path, const FileIdentity& result)
{
    const QFileInfo info(path);
    // Results in the same absolute folder share one journal and one pending buffer.
    Own& own = own_[info.absolutePath()];
    // A line reads like "E 12 4096 100 5 <hex name>": direction, inode, size, mtime seconds,
    // nanoseconds, then the name.
    own.pending += QByteArray(encrypting_ ? "E " : "D ") + QByteArray::number(result.inode) + ' ' +
                   QByteArray::number(result.size) + ' ' + QByteArray::number(result.mtimeSec) + ' ' +
                   QByteArray::number(result.mtimeNsec) + ' ' + encoded(info.fileName()).toHex() + '\n';
}

std::map<QString, int> BatchJournal::write(bool sync)
{
    std::map<QString, int> failed;
#ifdef Q_OS_UNIX
    for (auto& [folder, own] : own_) {
        if (own.pending.isEmpty())
            continue;
        QByteArray data;
        int error = 0;
        // The journal is created on the first write with pending lines. If creation fails, fd
        // stays -1 and the next call tries again, but the lines cleared below are not written.
        if (own.fd < 0) {
            own.fd = createLockedFile(folder, kJournalSuffix, own.path, error);
            if (own.fd >= 0) {
                data = kHeader;
                // The journal's own name must survive a crash before any result's rename does.
                error = syncFolder(folder);
            }
        }
        data += own.pending;
        own.pending.clear();
        const char* p = data.constData();
        std::size_t left = static_cast<std::size_t>(data.size());
        while (error == 0 && left > 0) {
            const ssize_t n = ::write(own.fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            // A write of zero bytes is reported as ENOSPC so the loop cannot spin forever.
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else {
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        if (error == 0 && sync && ::fdatasync(own.fd) != 0)
            error = errno;
        if (error != 0)
            failed.emplace(folder, error);
    }
#else
    (void)sync;
    // Pending lines are cleared so they do not pile up, and the returned map is always empty.
    for (auto& [folder, own] : own_)
        own.pending.clear();
#endif
    return failed;
}

} // namespace zelkora::core
