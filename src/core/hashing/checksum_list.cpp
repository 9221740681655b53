/*
 * Parses, writes and checks checksum lists in three line styles: GNU "<HEX>  <NAME>", BSD-style
 * tag "<TAG> (<NAME>) = <HEX>" and the own "<slug>  <HEX>  <NAME>". parseChecksumList turns text
 * into numbered ChecksumEntry values, trying the own style, then the tag style, then GNU, with a
 * list-name hash or the digest length fixing the hash of GNU lines. checksumListAt reads a list
 * file and builds a ChecksumCheck resolved against the list's folder. ChecksumCheck::run groups
 * adjacent lines naming the same file so each such group is read once for all its hashes, keeping
 * hash objects for the whole run. It reports each line's outcome through callbacks and tallies a
 * CheckSummary.
 */
#include "zelkora/core/hashing/checksum_list.h"
#include "zelkora/core/files/file_selection.h"
#include "zelkora/core/files/folder_tree.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "zelkora/core/hashing/file_hash_job.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::core {
namespace {

// Pairs an outside name (a list tag or a file-name suffix) with a catalogue slug; several tags may
// map to one slug.
struct TagName {
    std::string_view tag;
    std::string_view slug;
};

// The first entry for a hash is the tag it is written with.
constexpr TagName kTags[] = {
    {"MD4", "md4"},
    {"MD5", "md5"},
    {"SHA1", "sha1"},
    {"SHA256", "sha256"},
    {"SHA384", "sha384"},
    {"SHA512", "sha512"},
    {"RMD160", "ripemd160"},
    {"TIGER", "tiger"},
    {"RMD128", "ripemd128"},
    {"HAVAL", "haval"},
    {"RIPEMD160", "ripemd160"},
    {"RIPEMD-160", "ripemd160"},
    {"RIPEMD128", "ripemd128"},
    {"RIPEMD-128", "ripemd128"},
    {"SHA-1", "sha1"},
    {"SHA-256", "sha256"},
    {"SHA-384", "sha384"},
    {"SHA-512", "sha512"},
};

// List names that imply the hash of their GNU lines.
constexpr TagName kListSuffixes[] = {
    {".md4", "md4"},          {".md5", "md5"},       {".sha1", "sha1"},        {".sha256", "sha256"},
    {".sha384", "sha384"},    {".sha512", "sha512"}, {".rmd160", "ripemd160"}, {".tiger", "tiger"},
    {".rmd128", "ripemd128"}, {".haval", "haval"},
};
// Whole lowercased file names, compared exactly, that imply a hash; "SHA256SUMS" matches
// "sha256sums" after lowering.
constexpr TagName kListNames[] = {
    {"md5sums", "md5"},       {"sha1sums", "sha1"},     {"sha256sums", "sha256"},
    {"sha384sums", "sha384"}, {"sha512sums", "sha512"},
};

// ASCII-only lowering, so the result does not depend on the C locale.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Exact match; the slugs in the tables above are written in the catalogue's own case.
const crypto::HashInfo* hashBySlug(std::string_view slug)
{
    for (const crypto::HashInfo& h : crypto::catalogue::hashes())
        if (h.slug == slug)
            return &h;
    return nullptr;
}

// Used for the own style, where the slug at the line start may be written in any case.
const crypto::HashInfo* hashBySlugNoCase(std::string_view slug)
{
    for (const crypto::HashInfo& h : crypto::catalogue::hashes())
        if (equalsNoCase(h.slug, slug))
            return &h;
    return nullptr;
}

// Digest length in hex digits, one digit per 4 of hashSize; a hashSize of 256 gives 64.
std::size_t hexLength(const crypto::HashInfo& hash)
{
    return static_cast<std::size_t>(hash.hashSize) / 4;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Uppercase digest text when text is all hexadecimal digits, of the hash's
// length; empty otherwise.
std::string digestOf(std::string_view text, const crypto::HashInfo& hash)
{
    // Length is checked first, so a right-length run of digits is the only text that ever becomes
    // a digest.
    if (text.size() != hexLength(hash) || !std::all_of(text.begin(), text.end(), isHex))
        return {};
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

ChecksumEntry malformed()
{
    ChecksumEntry e;
    e.kind = ChecksumEntry::Kind::Malformed;
    return e;
}

// Undoes escapeName; false on a backslash that starts no known escape.
bool unescapeName(std::string_view in, std::string& out)
{
    // Returns false on a trailing lone backslash or any escape other than \\, \n or \r; out then
    // holds a partial name.
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// An empty name makes the whole line malformed, as does a bad escape in an escaped line; hash may
// be null when the digest length fits several hashes.
ChecksumEntry entryOf(const crypto::HashInfo* hash, std::string hex, std::string_view name, bool escaped)
{
    ChecksumEntry e;
    if (name.empty())
        return malformed();
    if (escaped) {
        if (!unescapeName(name, e.name))
            return malformed();
    } else {
        e.name = std::string(name);
    }
    e.kind = ChecksumEntry::Kind::Entry;
    e.hash = hash;
    e.hex = std::move(hex);
    return e;
}

// "<slug>  <HEX>  <NAME>"
bool parseOwn(std::string_view s, bool escaped, ChecksumEntry& e)
{
    // The first space ends the slug; a slug unknown to the catalogue makes this not an own line,
    // so the other styles get a try.
    const std::size_t space = s.find(' ');
    if (space == std::string_view::npos)
        return false;
    const crypto::HashInfo* hash = hashBySlugNoCase(s.substr(0, space));
    if (hash == nullptr || s.substr(space, 2) != "  ")
        return false;
    const std::size_t hexStart = space + 2;
    const std::size_t n = hexLength(*hash);
    // Needs two spaces after exactly n hex places; a shorter line is not an own line. A match with
    // an empty name still returns true, carrying a malformed entry.
    if (s.size() < hexStart + n + 2 || s.substr(hexStart + n, 2) != "  ")
        return false;
    std::string hex = digestOf(s.substr(hexStart, n), *hash);
    if (hex.empty())
        return false;
    e = entryOf(hash, std::move(hex), s.substr(hexStart + n + 2), escaped);
    return true;
}

// "<TAG> (<NAME>) = <HEX>", blanks allowed between TAG and "(" and around "=".
bool parseTag(std::string_view s, bool escaped, ChecksumEntry& e)
{
    // The tag is a run of letters, digits and '-', so "SHA-256" and "RIPEMD-160" are read whole.
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-'))
        ++i;
    const std::string_view tag = s.substr(0, i);
    while (i < s.size() && isBlank(s[i]))
        ++i;
    if (tag.empty() || i == s.size() || s[i] != '(')
        return false;
    const std::size_t nameStart = i + 1;
    // The last ')' closes the name, so "SHA1 (a(b).txt) = ..." yields the name "a(b).txt".
    const std::size_t close = s.rfind(')');
    if (close == std::string_view::npos || close < nameStart)
        return false;
    std::size_t j = close + 1;
    while (j < s.size() && isBlank(s[j]))
        ++j;
    if (j == s.size() || s[j] != '=')
        return false;
    ++j;
    while (j < s.size() && isBlank(s[j]))
        ++j;
    // Trailing blanks after the digest are dropped before the length check.
    std::size_t end = s.size();
    while (end > j && isBlank(s[end - 1]))
        --end;
    const crypto::HashInfo* hash = hashForTag(tag);
    if (hash == nullptr)
        return false; // perhaps a GNU line whose name starts with "("
    // A tag line: a fault from here on makes it improperly formatted.
    std::string hex = digestOf(s.substr(j, end - j), *hash);
    if (hex.empty()) {
        e = malformed();
        return true;
    }
    e = entryOf(hash, std::move(hex), s.substr(nameStart, close - nameStart), escaped);
    return true;
}

// "<HEX>  <NAME>" or "<HEX> *<NAME>"
ChecksumEntry parseGnu(std::string_view s, bool escaped, const crypto::HashInfo* gnuHash)
{
    // The separator is the first space, followed by a second space (text mode) or '*' (binary
    // mode); the name starts right after that mark.
    const std::size_t space = s.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= s.size() ||
        (s[space + 1] != ' ' && s[space + 1] != '*'))
        return malformed();
    const std::string_view hexText = s.substr(0, space);
    if (!std::all_of(hexText.begin(), hexText.end(), isHex))
        return malformed();
    const std::string_view name = s.substr(space + 2);
    if (gnuHash == nullptr) {
        // By the digest's length: one hash, or several left open.
        const std::vector<const crypto::HashInfo*> fitting = hashesForDigestLength(hexText.size());
        if (fitting.empty())
            return malformed();
        // Every fitting hash has this length and the text is all hex, so the digest is never empty
        // here; with two or more fits the entry keeps a null hash and its candidates are tried on
        // check.
        std::string hex = digestOf(hexText, *fitting.front());
        return entryOf(fitting.size() == 1 ? fitting.front() : nullptr, std::move(hex), name, escaped);
    }
    std::string hex = digestOf(hexText, *gnuHash);
    if (hex.empty())
        return malformed();
    return entryOf(gnuHash, std::move(hex), name, escaped);
}

} // namespace

// kTags is searched in order, so RIPEMD-160 is written "RMD160", the first entry for its slug; a
// hash with no tag is written by its slug.
std::string_view checksumTag(const crypto::HashInfo& hash)
{
    for (const TagName& t : kTags)
        if (t.slug == hash.slug)
            return t.tag;
    return hash.slug;
}

// Case-insensitive, so "sha256" and "Sha-256" both resolve.
const crypto::HashInfo* hashForTag(std::string_view tag)
{
    for (const TagName& t : kTags)
        if (equalsNoCase(t.tag, tag))
            return hashBySlug(t.slug);
    return nullptr;
}

// Suffixes must be shorter than the name, so a file called just ".md5" implies nothing;
// "release.SHA256" gives sha256.
const crypto::HashInfo* hashForListName(const QString& path)
{
    const std::string name = QFileInfo(path).fileName().toLower().toStdString();
    const std::string_view n(name);
    for (const TagName& s : kListSuffixes)
        if (n.size() > s.tag.size() && n.substr(n.size() - s.tag.size()) == s.tag)
            return hashBySlug(s.slug);
    for (const TagName& s : kListNames)
        if (n == s.tag)
            return hashBySlug(s.slug);
    return nullptr;
}

// Glob patterns for picking list files: one "*<suffix>" per entry of kListSuffixes, plus "*SUMS"
// and "*.txt".
QStringList checksumListPatterns()
{
    QStringList patterns;
    for (const TagName& s : kListSuffixes)
        patterns << QStringLiteral("*") + QString::fromLatin1(s.tag.data(), static_cast<qsizetype>(s.tag.size()));
    patterns << QStringLiteral("*SUMS") << QStringLiteral("*.txt");
    return patterns;
}

// Null both when no hash has this digest length and when two or more share it.
const crypto::HashInfo* hashForDigestLength(std::size_t hexChars)
{
    const crypto::HashInfo* found = nullptr;
    for (const crypto::HashInfo& h : crypto::catalogue::hashes()) {
        if (hexLength(h) != hexChars)
            continue;
        if (found != nullptr)
            return nullptr;
        found = &h;
    }
    return found;
}

// Every catalogue hash with this many hex digits, in catalogue order.
std::vector<const crypto::HashInfo*> hashesForDigestLength(std::size_t hexChars)
{
    std::vector<const crypto::HashInfo*> found;
    for (const crypto::HashInfo& h : crypto::catalogue::hashes())
        if (hexLength(h) == hexChars)
            found.push_back(&h);
    return found;
}

// A known hash alone; otherwise every hash whose length matches the digest.
std::vector<const crypto::HashInfo*> ChecksumEntry::candidates() const
{
    if (hash != nullptr)
        return {hash};
    return hashesForDigestLength(hex.size());
}

bool nameNeedsEscape(std::string_view name)
{
    return name.find_first_of("\\\n\r") != std::string_view::npos;
}

// Inverse of unescapeName: backslash, newline and carriage return become two-character escapes.
std::string escapeName(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 8);
    for (char c : name) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A line whose name needs escaping starts with a backslash, so "a\nb" in GNU style becomes "\<HEX>
// a\nb" with a literal backslash-n; every line ends in '\n'.
std::string checksumLine(ChecksumStyle style, const crypto::HashInfo& hash, std::string_view hex, std::string_view name)
{
    const bool escaped = nameNeedsEscape(name);
    const std::string shown = escaped ? escapeName(name) : std::string(name);
    std::string line = escaped ? "\\" : "";
    switch (style) {
    case ChecksumStyle::Gnu:
        line.append(hex).append("  ").append(shown);
        break;
    case ChecksumStyle::Tag:
        line.append(checksumTag(hash)).append(" (").append(shown).append(") = ").append(hex);
        break;
    case ChecksumStyle::Own:
        line.append(hash.slug).append("  ").append(hex).append("  ").append(shown);
        break;
    }
    line += '\n';
    return line;
}

// A CRLF ending is stripped first; blank, '#' and empty lines return a default-constructed entry.
ChecksumEntry parseChecksumLine(std::string_view line, const crypto::HashInfo* gnuHash)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || std::all_of(line.begin(), line.end(), isBlank))
        return ChecksumEntry{};
    // The loop below cannot run off the end, as an all-blank line has already returned.
    std::string_view s = line;
    while (isBlank(s.front()))
        s.remove_prefix(1);
    const bool escaped = s.front() == '\\';
    if (escaped)
        s.remove_prefix(1);
    ChecksumEntry e;
    // The own style comes first, then the tag style; a GNU line whose name starts with "(" fails
    // the tag lookup and falls through to GNU.
    if (parseOwn(s, escaped, e) || parseTag(s, escaped, e))
        return e;
    return parseGnu(s, escaped, gnuHash);
}

// A leading UTF-8 byte-order mark is skipped. Every line, ignored ones too, gets an entry numbered
// from 1; a final newline adds no empty line, since "a\n" leaves empty text after one pass.
std::vector<ChecksumEntry> parseChecksumList(std::string_view text, const crypto::HashInfo* gnuHash)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<ChecksumEntry> entries;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        ChecksumEntry e = parseChecksumLine(line, gnuHash);
        e.line = ++number;
        entries.push_back(std::move(e));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return entries;
}

// Names are bytes decoded with the local file-name encoding and taken relative to baseDir_ unless
// it is empty; QDir::filePath keeps absolute names unchanged.
QString ChecksumCheck::pathOf(const std::string& name) const
{
    const QString n = QFile::decodeName(QByteArray::fromStdString(name));
    return baseDir_.isEmpty() ? n : QDir(baseDir_).filePath(n);
}

namespace {

// The hash objects of one check, made when first needed and kept for the run.
class HashObjects {
  public:
    // One slot per catalogue hash, all empty until first asked for.
    HashObjects() : owned_(crypto::catalogue::hashes().size()) {}

    // Null when this build has no implementation of the hash.
    crypto::Hash* of(const crypto::HashInfo* info)
    {
        // info must point into crypto::catalogue::hashes(); its offset there is its slot.
        const auto i = static_cast<std::size_t>(info - crypto::catalogue::hashes().data());
        if (!owned_[i])
            owned_[i] = info->create();
        return owned_[i].get();
    }

  private:
    // Objects live for the whole run and are reused for each file; FileHashJob only gets raw
    // pointers to them.
    std::vector<std::unique_ptr<crypto::Hash>> owned_; // by catalogue position
};

// What one read of a file computes: the digests of every hash its lines may be
// checked with, or why it could not be read.
struct FileDigests {
    std::vector<const crypto::HashInfo*> hashes;
    std::vector<std::string> digests; // of hashes, in their order
    Reason reason;                    // non-empty: nothing was computed

    // Linear search; null when h was not computed, as for a hash this build lacks.
    const std::string* of(const crypto::HashInfo* h) const
    {
        const auto at = std::find(hashes.begin(), hashes.end(), h);
        return at == hashes.end() ? nullptr : &digests[static_cast<std::size_t>(at - hashes.begin())];
    }
};

// The end of the run of lines from first on that name the same file.
std::size_t runEnd(const std::vector<ChecksumEntry>& entries, std::size_t first)
{
    // Only adjacent Entry lines group; the same name appearing again after another line is read a
    // second time.
    std::size_t end = first + 1;
    while (end < entries.size() && entries[end].kind == ChecksumEntry::Kind::Entry &&
           entries[end].name == entries[first].name)
        ++end;
    return end;
}

// The hashes a run of lines needs, each once; those this build lacks are left
// out (a line with none of its candidates left cannot be checked).
std::vector<const crypto::HashInfo*> hashesNeeded(const ChecksumEntry* begin, const ChecksumEntry* end,
                                                  HashObjects& objects)
{
    // Calling objects.of also creates the hash objects, so they exist before the file is read.
    std::vector<const crypto::HashInfo*> needed;
    for (const ChecksumEntry* e = begin; e != end; ++e)
        for (const crypto::HashInfo* h : e->candidates())
            if (std::find(needed.begin(), needed.end(), h) == needed.end() && objects.of(h) != nullptr)
                needed.push_back(h);
    return needed;
}

// The outcome of one line, given what the read of its file computed.
CheckOutcome outcomeOf(const ChecksumEntry& e, const FileDigests& read)
{
    // A read failure, such as an unrepresentable name, makes every line of the run a ReadError
    // with the same reason.
    if (!read.reason.isEmpty())
        return CheckOutcome{&e, CheckOutcome::Result::ReadError, read.reason};
    bool checkable = false;
    // An ambiguous 32-digit line passes if any computed candidate matches; it fails only when at
    // least one was computed and none matched.
    for (const crypto::HashInfo* h : e.candidates()) {
        const std::string* digest = read.of(h);
        if (digest == nullptr)
            continue;
        checkable = true;
        if (*digest == e.hex)
            return CheckOutcome{&e, CheckOutcome::Result::Ok, {}};
    }
    // No candidate was computed, so the line is reported unreadable, naming its first candidate's
    // algorithm.
    if (!checkable)
        return CheckOutcome{
            &e, CheckOutcome::Result::ReadError,
            Reason(ReasonCode::HashUnavailable,
                   {QString::fromUtf8(e.candidates().front()->algorithm.data(),
                                      static_cast<qsizetype>(e.candidates().front()->algorithm.size()))})};
    return CheckOutcome{&e, CheckOutcome::Result::Failed, {}};
}

void count(CheckSummary& summary, CheckOutcome::Result result)
{
    switch (result) {
    case CheckOutcome::Result::Ok:
        ++summary.matched;
        break;
    case CheckOutcome::Result::Failed:
        ++summary.mismatched;
        break;
    case CheckOutcome::Result::ReadError:
        ++summary.unreadable;
        break;
    case CheckOutcome::Result::Missing:
        ++summary.missing;
        break;
    }
}

} // namespace

namespace {

// Reads the listed file once for all the given hashes.
FileDigests readListedFile(const ChecksumCheck& check, const std::string& name,
                           std::vector<const crypto::HashInfo*> hashes, HashObjects& objects,
                           const ChecksumCheck::Callbacks& callbacks)
{
    // The name is checked before the hash list, so an unrepresentable name reports that reason
    // even when no hash is available.
    FileDigests read;
    read.hashes = std::move(hashes);
    if (!pathFromBytes(name).has_value()) {
        read.reason = Reason(ReasonCode::UnrepresentableName);
        return read;
    }
    // Leaves both reason and digests empty, so outcomeOf finds no digest and reports the hash as
    // unavailable.
    if (read.hashes.empty())
        return read; // each line reports its hash as unavailable
    const QString path = check.pathOf(name);
    std::vector<crypto::Hash*> hashObjects;
    for (const crypto::HashInfo* h : read.hashes)
        hashObjects.push_back(objects.of(h));
    try {
        // Reports the size for a non-empty regular file and 0 otherwise, before reading starts.
        if (callbacks.fileStarted) {
            const QFileInfo info(path);
            callbacks.fileStarted(name, info.isFile() && info.size() > 0 ? static_cast<std::uint64_t>(info.size()) : 0);
        }
        read.digests = FileHashJob(std::move(hashObjects)).runFile(path, callbacks.job);
    } catch (const FileReadError& e) {
        read.reason = e.reason();
    }
    return read;
}

} // namespace

CheckSummary ChecksumCheck::run(const Callbacks& callbacks)
{
    CheckSummary summary;
    // Each outcome is counted before the callback sees it.
    auto report = [&](const CheckOutcome& outcome) {
        count(summary, outcome.result);
        if (callbacks.outcome)
            callbacks.outcome(outcome);
    };
    HashObjects objects;
    for (std::size_t i = 0; i < entries_.size();) {
        const ChecksumEntry& first = entries_[i];
        // Malformed lines are counted; ignored ones are only skipped.
        if (first.kind != ChecksumEntry::Kind::Entry) {
            summary.malformed += first.kind == ChecksumEntry::Kind::Malformed ? 1 : 0;
            ++i;
            continue;
        }
        const std::size_t end = runEnd(entries_, i);
        summary.entries += end - i;
        const bool representable = pathFromBytes(first.name).has_value();
        // Only representable names are tested for absence, so an unrepresentable name still
        // reaches readListedFile and reports that reason.
        if (ignoreMissing && representable && !QFileInfo::exists(pathOf(first.name))) { // a dangling link too
            for (std::size_t k = i; k < end; ++k)
                report(CheckOutcome{&entries_[k], CheckOutcome::Result::Missing, {}});
            i = end;
            continue;
        }
        const FileDigests read = readListedFile(
            *this, first.name, hashesNeeded(&entries_[i], entries_.data() + end, objects), objects, callbacks);
        for (std::size_t k = i; k < end; ++k)
            report(outcomeOf(entries_[k], read));
        i = end;
    }
    return summary;
}

QByteArray readChecksumListFile(const QString& path)
{
    // A directory is refused up front with EISDIR.
    if (QFileInfo(path).isDir())
        throw FileReadError(Reason::system(ReasonCode::SystemError, {}, EISDIR));
    QFile file(path);
    // errno is cleared before each call so the saved value belongs to that open or read.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int error = errno;
        throw FileReadError(Reason::fromDevice(ReasonCode::SystemError, {}, file.errorString(), error));
    }
    errno = 0;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        const int error = errno;
        throw FileReadError(Reason::fromDevice(ReasonCode::SystemError, {}, file.errorString(), error));
    }
    return data;
}

// Unnamed files over 4 * 1024 * 1024 = 4194304 bytes are rejected unread. Unnamed lists must have
// no malformed line and at least one entry; lists whose name implies a hash are kept even when
// empty or partly malformed. Read errors leave as FileReadError.
std::optional<ChecksumCheck> checksumListAt(const QString& path)
{
    constexpr qint64 kLargestUnnamedList = 4 * 1024 * 1024;
    const QFileInfo info(path);
    const crypto::HashInfo* named = hashForListName(path);
    if (named == nullptr && info.isFile() && info.size() > kLargestUnnamedList)
        return std::nullopt;
    const QByteArray text = readChecksumListFile(path);
    std::vector<ChecksumEntry> entries =
        parseChecksumList(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), named);
    bool any = false;
    for (const ChecksumEntry& e : entries) {
        if (e.kind == ChecksumEntry::Kind::Malformed && named == nullptr)
            return std::nullopt;
        any = any || e.kind == ChecksumEntry::Kind::Entry;
    }
    if (!any && named == nullptr)
        return std::nullopt;
    // info.path() is the list's folder, so relative names resolve beside the list.
    return ChecksumCheck(std::move(entries), info.path());
}

// The first line that is not ignored decides; leading comments and blanks are skipped.
bool startsLikeChecksumList(std::string_view head)
{
    for (const ChecksumEntry& e : parseChecksumList(head, nullptr)) {
        if (e.kind != ChecksumEntry::Kind::Ignored)
            return e.kind == ChecksumEntry::Kind::Entry;
    }
    return false;
}

// Text that is all hex after removing whitespace is returned uppercased with no length check, so
// "ab cd\n12" gives "ABCD12".
std::string pastedDigest(std::string_view text)
{
    std::string compact;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    if (!compact.empty() && std::all_of(compact.begin(), compact.end(), isHex)) {
        for (char& c : compact)
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
        return compact;
    }
    // Otherwise the first entry line, after any ignored ones, supplies the digest; a malformed
    // line ends the search with an empty result.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const ChecksumEntry e = parseChecksumLine(line, nullptr);
        if (e.kind == ChecksumEntry::Kind::Entry)
            return e.hex;
        if (e.kind != ChecksumEntry::Kind::Ignored || end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return {};
}

// Appends to, and never clears, the caller's unreadable and unrepresentable lists; found names are
// encoded back to file-name bytes.
std::vector<std::string> regularFilesUnder(const QString& folder, std::vector<std::string>* unreadable,
                                           std::vector<std::string>* unrepresentable)
{
    FolderWalk walk = walkFolder(folder);
    if (unreadable != nullptr)
        unreadable->insert(unreadable->end(), walk.unreadable.begin(), walk.unreadable.end());
    if (unrepresentable != nullptr)
        unrepresentable->insert(unrepresentable->end(), walk.unrepresentable.begin(), walk.unrepresentable.end());
    std::vector<std::string> files;
    files.reserve(walk.files.size());
    for (const QString& name : walk.files)
        files.push_back(QFile::encodeName(name).toStdString());
    return files;
}

} // namespace zelkora::core
