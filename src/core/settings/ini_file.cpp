/*
 * Keeps an INI file as line texts beside the raw bytes each line was read with, so unchanged lines
 * go back byte for byte and only new or edited lines are encoded. load splits the bytes into lines
 * after any UTF-8 byte order mark and tells UTF-8 from a legacy code page, and decode turns bytes
 * into texts. The read and write methods search the texts for sections and keys without regard to
 * case. encoded rebuilds the bytes and save passes them to replaceFileContents. raw_ and lines_
 * stay the same length, and a null raw entry marks a line that has no stored bytes.
 */
#include "zelkora/core/settings/ini_file.h"

#include <optional>
#include <string>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelkora::core {

namespace {

// "[name]" with optional blanks around; returns the name or a null string.
QString sectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(u'[')) {
        // Text after the first ']' is dropped, so "[ main ] extra" gives "main"; a '[' with no ']'
        // after it gives a null string.
        const auto close = t.indexOf(u']');
        if (close > 0)
            return t.mid(1, close - 1).trimmed();
    }
    return {};
}

bool isComment(const QString& trimmed)
{
    // Callers pass trimmed text, so an indented "; note" still counts as a comment.
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

// The key of a "key=value" line, or a null string.
QString keyOf(const QString& line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || isComment(t) || t.startsWith(u'['))
        return {};
    const auto eq = t.indexOf(u'=');
    // "=x" has its '=' at 0 and yields no key, while " a = b " yields "a".
    if (eq <= 0)
        return {};
    return t.left(eq).trimmed();
}

#ifdef Q_OS_UNIX
QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Creates a new, empty file beside `path` under a random name (kept in `temp`);
// -1 with errno set when none could be made.
int createTemporaryBeside(const QByteArray& path, mode_t createMode, QByteArray& temp)
{
    int fd = -1;
    // Only a name clash (EEXIST) leads to another random name, up to 100 tries; any other error
    // ends the loop with fd still -1 and errno kept.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        do {
            // O_EXCL with O_NOFOLLOW means an existing file or link at the chosen name is never
            // opened, only a newly made file.
            fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    return fd;
}

// Writes every byte of `data` and flushes it to the disk: 0, or the errno of the failure.
int writeAllDurably(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    std::size_t left = static_cast<std::size_t>(data.size());
    while (left > 0) {
        // A short write moves the pointer on and writes the rest; EINTR repeats the same call.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that returns 0 would loop forever, so it is reported as a full disk.
        if (n == 0)
            return ENOSPC;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    int rc;
    // fsync pushes the written bytes to the disk before the caller renames; EINTR retries it.
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// A rename lasts once the folder holding the name is on the disk too.
void syncFolderOf(const QString& file)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the folder cannot be opened, nothing is synced and no error reaches the caller.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

bool replaceUnixFile(const QString& fileName, const QByteArray& data, QString& error)
{
    // A link at the name is kept: the file it points at gets the new text.
    QString target = fileName;
    // The temporary file and the rename then act on the link's target, so the link itself stays in
    // place.
    if (const QFileInfo info(fileName); info.isSymLink())
        target = info.symLinkTarget();
    const QByteArray path = QFile::encodeName(target);

    struct stat old {};
    const bool existed = ::stat(path.constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) {
        error = QStringLiteral("%1 is not a regular file").arg(target);
        return false;
    }
    // 07777 keeps the permission, set-id and sticky bits of the old file.
    const mode_t mode = existed ? (old.st_mode & 07777) : 0666; // a new file gets 0666 less the umask

    // The new text goes to a temporary file beside the old one and replaces it
    // only once every byte is written and on the disk: a full disk or an I/O
    // error leaves the old file as it was.
    QByteArray temp;
    // The temporary copy of an existing file is made 0600, so only its owner can read it until
    // fchmod gives it the old bits; a new file is made with its final mode at once.
    const int fd = createTemporaryBeside(path, existed ? 0600 : mode, temp);
    if (fd < 0) {
        error = QStringLiteral("cannot write %1: %2").arg(target, systemReason(errno));
        return false;
    }
    int code = 0;
    if (existed) {
        // Owner and group first (they may clear set-id bits), then the old file's bits.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted (another user's file, not root): the new file stays the writer's.
        }
        if (::fchmod(fd, mode) != 0)
            code = errno;
    }
    if (code == 0)
        code = writeAllDurably(fd, data);
    // close can report a delayed write error, so its failure counts as well, but only when nothing
    // failed before it.
    if (::close(fd) != 0 && code == 0)
        code = errno;
    // On any failure the temporary file is removed and the file at target is never touched.
    if (code != 0) {
        ::unlink(temp.constData());
        error = QStringLiteral("cannot write %1: %2").arg(target, systemReason(code));
        return false;
    }
    // The temporary file sits in the same folder, so rename swaps in the new contents in one step;
    // readers see either the old file or the new one.
    if (::rename(temp.constData(), path.constData()) != 0) {
        code = errno;
        ::unlink(temp.constData());
        error = QStringLiteral("cannot replace %1: %2").arg(target, systemReason(code));
        return false;
    }
    syncFolderOf(target);
    return true;
}
#else
bool replaceWithSaveFile(const QString& fileName, const QByteArray& data, QString& error)
{
    QSaveFile f(fileName);
    // QSaveFile writes to a temporary file and puts it in place only on commit.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = f.errorString();
        return false;
    }
    // A short write, a failed flush or a stored error cancels the write, so commit is never
    // reached and the old file stays.
    if (f.write(data) != data.size() || !f.flush() || f.error() != QFileDevice::NoError) {
        error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        error = f.errorString();
        return false;
    }
    return true;
}
#endif

} // namespace

bool replaceFileContents(const QString& fileName, const QByteArray& data, QString& error)
{
#ifdef Q_OS_UNIX
    // error is filled only when false is returned.
    return replaceUnixFile(fileName, data, error);
#else
    return replaceWithSaveFile(fileName, data, error);
#endif
}

IniFile::IniFile(QString fileName, CodePage legacyCodePage) : fileName_(std::move(fileName)), codePage_(legacyCodePage)
{
}

bool IniFile::exists() const
{
    // An empty file name counts as missing.
    return !fileName_.isEmpty() && QFile::exists(fileName_);
}

bool IniFile::readOnly() const
{
    const QFileInfo info(fileName_);
    // A missing file is not read-only, so save may create it.
    if (!info.exists())
        return false;
    const QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // Read-only means no write bit for anyone, or this user cannot write to it.
    return !(info.permissions() & anyWrite) || !info.isWritable();
}

bool IniFile::load()
{
    // All state is reset before the file opens, so a failed load leaves an empty document, not the
    // lines of an earlier load.
    lines_.clear();
    raw_.clear();
    bom_.clear();
    legacy_ = false;
    QFile f(fileName_);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    // The byte order mark is kept apart and encoded puts it back at the front.
    if (data.startsWith("\xEF\xBB\xBF")) {
        bom_ = data.left(3);
        data.remove(0, 3);
    }
    qsizetype start = 0;
    // Each line keeps its '\n' in its bytes: "a\r\nb" gives "a\r\n" and "b", and an empty file
    // gives no lines.
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        const qsizetype end = nl < 0 ? data.size() : nl + 1;
        raw_ << data.mid(start, end - start);
        start = end;
    }
    // The whole file is decoded only to learn whether it is valid UTF-8; one bad sequence marks it
    // legacy.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8(data);
    Q_UNUSED(asUtf8);
    legacy_ = utf8.hasError();
    decode();
    return true;
}

void IniFile::setLegacyCodePage(CodePage codePage)
{
    codePage_ = codePage;
    // A UTF-8 file ignores the code page, so only a legacy file is decoded again.
    if (legacy_)
        decode();
}

// The lines' texts from their bytes (lines written since keep their texts).
void IniFile::decode()
{
    // When the counts differ, the texts are rebuilt as empty strings so that each index matches a
    // raw entry.
    if (lines_.size() != raw_.size()) {
        lines_.clear();
        for (qsizetype i = 0; i < raw_.size(); ++i)
            lines_ << QString();
    }
    for (qsizetype i = 0; i < raw_.size(); ++i) {
        if (raw_[i].isNull())
            continue;
        QByteArray bytes = raw_[i];
        // Both CR and LF are cut, so "a\r\n" decodes as "a".
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        lines_[i] = legacy_ ? fromCodePage(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                           codePage_)
                            : QString::fromUtf8(bytes);
    }
}

QByteArray IniFile::encoded() const
{
    // A legacy file stays in its code page while every written line fits it.
    std::vector<std::string> legacyLines(static_cast<std::size_t>(lines_.size()));
    bool keepLegacy = legacy_;
    // Only written lines (null bytes) are tried; the first that the code page cannot hold exactly
    // ends the loop and the whole file goes out as UTF-8.
    for (qsizetype i = 0; keepLegacy && i < lines_.size(); ++i) {
        if (!raw_[i].isNull())
            continue;
        std::optional<std::string> bytes = toCodePageExactly(lines_[i], codePage_);
        if (!bytes)
            keepLegacy = false;
        else
            legacyLines[static_cast<std::size_t>(i)] = std::move(*bytes);
    }
    QByteArray out = bom_;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        // Stored bytes are reused unless a legacy file is switching to UTF-8; then every line is
        // encoded again from its text, so one file never mixes two encodings.
        if (!raw_[i].isNull() && (keepLegacy || !legacy_)) {
            out += raw_[i];
            if (!raw_[i].endsWith('\n') && i + 1 < lines_.size())
                out += "\r\n"; // the last line had no break and is no longer the last
            continue;
        }
        // Written lines always end in CRLF, whichever encoding they get.
        if (keepLegacy) {
            const std::string& bytes = legacyLines[static_cast<std::size_t>(i)];
            out += QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        } else {
            out += lines_[i].toUtf8();
        }
        out += "\r\n";
    }
    return out;
}

bool IniFile::save(QString* error) const
{
    QString reason;
    // A read-only file is refused before anything is encoded or written.
    if (readOnly()) {
        reason = QStringLiteral("%1 is read-only").arg(fileName_);
    } else if (replaceFileContents(fileName_, encoded(), reason)) {
        return true;
    }
    // error may be null, and it is set only on failure.
    if (error != nullptr)
        *error = reason;
    return false;
}

void IniFile::setText(const QString& text)
{
    QString t = text;
    // A leading U+FEFF is dropped here and bom_ is cleared, so the saved file has no byte order
    // mark.
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = t.split(u'\n');
    // A final line break leaves an empty last piece, which is dropped: "a\nb\n" gives two lines.
    if (!lines_.isEmpty() && lines_.last().isEmpty())
        lines_.removeLast();
    raw_.clear();
    // Every line is marked as written, so encoded builds the file as UTF-8 from these texts.
    for (qsizetype i = 0; i < lines_.size(); ++i)
        raw_ << QByteArray();
    bom_.clear();
    legacy_ = false;
}

QString IniFile::text() const
{
    QString out;
    // Every line gets CRLF, the last one too.
    for (const QString& l : lines_) {
        out += l;
        out += QStringLiteral("\r\n");
    }
    return out;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const QString& l : lines_) {
        const QString s = sectionName(l);
        // The first spelling of a name is kept, and later names that differ only in case are
        // skipped.
        if (!s.isNull() && !out.contains(s, Qt::CaseInsensitive))
            out << s;
    }
    return out;
}

bool IniFile::hasSection(const QString& section) const
{
    return findSection(section) >= 0;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString s = sectionName(lines_[i]);
        if (s.isNull() || s.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        // Keys are gathered from every section with this name, each scan stopping at the next
        // header.
        for (qsizetype j = i + 1; j < lines_.size() && sectionName(lines_[j]).isNull(); ++j) {
            const QString k = keyOf(lines_[j]);
            if (!k.isEmpty() && !out.contains(k, Qt::CaseInsensitive))
                out << k;
        }
    }
    return out;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    // A key that is present with an empty value still counts.
    return value(section, key).has_value();
}

int IniFile::findSection(const QString& section) const
{
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString s = sectionName(lines_[i]);
        if (!s.isNull() && s.compare(section, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int IniFile::findKey(int sectionLine, const QString& key) const
{
    // The search stops at the next section header, so only this section's lines are checked.
    for (qsizetype j = sectionLine + 1; j < lines_.size() && sectionName(lines_[j]).isNull(); ++j) {
        if (keyOf(lines_[j]).compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(j);
    }
    return -1;
}

int IniFile::sectionEnd(int sectionLine) const
{
    qsizetype end = sectionLine + 1;
    // The end is the line after the last non-blank line, so new keys go before trailing blank
    // lines; with a header at 0, a key at 1, a blank at 2 and a header at 3, the end is 2.
    for (qsizetype j = sectionLine + 1; j < lines_.size() && sectionName(lines_[j]).isNull(); ++j) {
        if (!lines_[j].trimmed().isEmpty())
            end = j + 1;
    }
    return static_cast<int>(end);
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    // A section may appear more than once; the first one holding the key wins.
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString s = sectionName(lines_[i]);
        if (s.isNull() || s.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        const int k = findKey(static_cast<int>(i), key);
        if (k >= 0) {
            const QString& l = lines_[k];
            // Everything after the first '=' is the value, so "a = b = c" gives "b = c".
            return l.mid(l.indexOf(u'=') + 1).trimmed();
        }
    }
    return std::nullopt;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    // The default is used only for a missing key; a present empty value gives an empty string.
    return value(section, key).value_or(defaultValue);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const auto v = value(section, key);
    if (!v)
        return defaultValue;
    bool ok = false;
    // Only a whole base-10 number counts: "12abc" or an empty value gives the default.
    const int n = v->toInt(&ok, 10);
    return ok ? n : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    // Any nonzero integer is true; text such as "true" is not a number and gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const int first = findSection(section);
    if (first < 0) {
        // A missing section is added at the end of the file together with its key.
        lines_ << (u'[' + section + u']') << (key + u'=' + value);
        raw_ << QByteArray() << QByteArray();
        return;
    }
    // Update the key where it stands, in whichever same-named section holds it.
    for (qsizetype j = first; j < lines_.size(); ++j) {
        const QString n = sectionName(lines_[j]);
        if (n.isNull() || n.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        const int k = findKey(static_cast<int>(j), key);
        if (k >= 0) {
            const QString& l = lines_[k];
            // The text before '=' is kept as it was, spacing and case too: "Lang = 2" written with
            // 3 becomes "Lang =3".
            const QString updated = l.left(l.indexOf(u'=')) + u'=' + value;
            if (updated != l) { // a value written unchanged keeps its line's bytes
                lines_[k] = updated;
                raw_[k] = QByteArray();
            }
            return;
        }
    }
    // A key found in no copy of the section is added to the first copy.
    const int at = sectionEnd(first);
    lines_.insert(at, key + u'=' + value);
    raw_.insert(at, QByteArray());
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    // Booleans are stored as "1" and "0", which readBool reads back through readInteger.
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace zelkora::core
