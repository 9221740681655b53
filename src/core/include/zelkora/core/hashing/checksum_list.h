#pragma once

// Checksum lists: the lines hashing tools write and check.
//
//   GNU       "<HEX>  <NAME>" or "<HEX> *<NAME>" (sha256sum, md5sum...)
//   BSD tag   "<TAG> (<NAME>) = <HEX>" (sha256sum --tag, rhash --bsd)
//   own       "<slug>  <HEX>  <NAME>" (zelkora-cli hash-file with several hashes)
//
// A name holding a line break or a backslash is written the GNU way: the line
// starts with "\" and the name has "\\", "\n" and "\r" for those bytes. Names
// are bytes, as the file system gives them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "zelkora/core/job_callbacks.h"
#include "zelkora/core/reason.h"

namespace zelkora::crypto {
struct HashInfo;
}

namespace zelkora::core {

// The BSD tag a hash is written with: MD4, MD5, SHA1, SHA256, SHA384, SHA512,
// RMD160, TIGER, RMD128, HAVAL.
std::string_view checksumTag(const crypto::HashInfo& hash);

// The hash a tag names, in any case, also RIPEMD160, RIPEMD-160, RIPEMD128,
// RIPEMD-128, SHA-1, SHA-256, SHA-384 and SHA-512; null when none.
const crypto::HashInfo* hashForTag(std::string_view tag);

// The hash a checksum file's name implies (*.md5, *.sha256..., MD5SUMS,
// SHA256SUMS...), by the name's last part, in any case; null when none.
const crypto::HashInfo* hashForListName(const QString& path);

// File name patterns of checksum lists for a file picker: the names above
// ("*.md5", "*SUMS"...) and "*.txt" (sha256sum --tag > list.txt).
QStringList checksumListPatterns();

// The one hash whose digest text has this many characters; null when none
// or when several share the length.
const crypto::HashInfo* hashForDigestLength(std::size_t hexChars);

// Every hash whose digest text has this many characters, in catalogue order.
std::vector<const crypto::HashInfo*> hashesForDigestLength(std::size_t hexChars);

// Whether a name must be escaped, and the escaped form ("\\", "\n", "\r").
bool nameNeedsEscape(std::string_view name);
std::string escapeName(std::string_view name);

enum class ChecksumStyle {
    Gnu, // "<HEX>  <NAME>"
    Tag, // "<TAG> (<NAME>) = <HEX>"
    Own, // "<slug>  <HEX>  <NAME>"
};

// One line, with its line break, escaped as needed.
std::string checksumLine(ChecksumStyle style, const crypto::HashInfo& hash, std::string_view hex,
                         std::string_view name);

struct ChecksumEntry {
    enum class Kind {
        Ignored,  // blank, or a comment
        Entry,    // a file, its hash and its digest
        Malformed // improperly formatted
    };
    Kind kind = Kind::Ignored;
    int line = 0; // 1-based line number in the list
    // For Entry: the line's hash; null when the line leaves it open (a GNU
    // line whose digest length several hashes share), and then the file
    // matches when its digest under any hash of that length is hex.
    const crypto::HashInfo* hash = nullptr;
    std::string hex;  // uppercase; for Entry
    std::string name; // unescaped; for Entry

    // The hashes the line may be checked with: its own, or every hash whose
    // digest has the length of hex.
    std::vector<const crypto::HashInfo*> candidates() const;
};

// One line without its line break (a trailing CR is dropped here). gnuHash is
// the hash of GNU lines (given, or implied by the list's name); without it a
// GNU line's hash comes from its digest length, and is left open when several
// hashes share that length.
ChecksumEntry parseChecksumLine(std::string_view line, const crypto::HashInfo* gnuHash);

// A whole list: a UTF-8 byte-order mark at its start is skipped, lines end in
// LF or CR LF, and every line gets an entry (Ignored ones included).
std::vector<ChecksumEntry> parseChecksumList(std::string_view text, const crypto::HashInfo* gnuHash);

// The outcome of one listed file.
struct CheckOutcome {
    enum class Result {
        Ok,        // the digest (under one of the candidate hashes) is the listed one
        Failed,    // the digest differs (under every candidate)
        ReadError, // could not be opened or read (reason says why)
        Missing    // does not exist, skipped (only with ignoreMissing)
    };
    const ChecksumEntry* entry = nullptr;
    Result result = Result::Ok;
    Reason reason;
};

struct CheckSummary {
    std::size_t entries = 0;    // lines naming a file (Entry)
    std::size_t malformed = 0;  // improperly formatted lines
    std::size_t matched = 0;    // Ok
    std::size_t mismatched = 0; // Failed
    std::size_t unreadable = 0; // ReadError
    std::size_t missing = 0;    // Missing (skipped)
};

// Checks the files a checksum list names: relative names are taken from
// baseDir. Consecutive lines naming the same file share one read of it, which
// feeds every hash they may be checked with. Every
// outcome is reported in the order of the lines; the job may run on any thread
// and calls its callbacks on that thread.
class ChecksumCheck {
  public:
    struct Callbacks {
        std::function<void(const CheckOutcome&)> outcome;
        // A file is about to be read; size in bytes (0 when unknown).
        std::function<void(const std::string& name, std::uint64_t size)> fileStarted;
        JobCallbacks job; // progress in bytes of the current file, and cancelling
    };

    ChecksumCheck(std::vector<ChecksumEntry> entries, QString baseDir)
        : entries_(std::move(entries)), baseDir_(std::move(baseDir))
    {
    }

    bool ignoreMissing = false;

    const std::vector<ChecksumEntry>& entries() const { return entries_; }

    // Throws crypto::CancelledError when cancelled.
    CheckSummary run(const Callbacks& callbacks);

    // The path a listed name stands for.
    QString pathOf(const std::string& name) const;

  private:
    std::vector<ChecksumEntry> entries_;
    QString baseDir_;
};

// Reads a checksum list file whole; FileReadError when it cannot be read.
QByteArray readChecksumListFile(const QString& path);

// The check of the list at path when the file is one: its name implies a hash
// (*.sha256, MD5SUMS...), or it is a small text whose every line is blank, a
// comment or a checksum line, with at least one of those. Nothing for any
// other file; FileReadError when it cannot be read.
std::optional<ChecksumCheck> checksumListAt(const QString& path);

// Whether the start of a file reads as the start of a checksum list: its first
// line that is neither blank nor a comment is a checksum line. A cheap first
// look (a few KiB suffice); checksumListAt() has the last word.
bool startsLikeChecksumList(std::string_view head);

// The digest a pasted text holds, in uppercase: the text with its blanks
// dropped when that is all hexadecimal digits, else the digest of a checksum
// line on its first non-blank line; empty when there is none.
std::string pastedDigest(std::string_view text);

// The regular files under a folder, symbolic links not followed, as paths
// relative to it ("sub/name", bytes as the file system gives them) in byte
// order. Folders that cannot be listed are added to unreadable (relative
// paths too; "" for the folder itself). Entries whose names cannot be
// represented (not valid UTF-8) are not entered and are added to
// unrepresentable, as their relative paths' bytes.
std::vector<std::string> regularFilesUnder(const QString& folder, std::vector<std::string>* unreadable = nullptr,
                                           std::vector<std::string>* unrepresentable = nullptr);

} // namespace zelkora::core
