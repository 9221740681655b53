// zelkora-cli list, selftest, hash-string and hash-file.

#include <algorithm>
#include <charconv>
#include <istream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include "commands.h"
#include "options.h"
#include "progress.h"
#include "zelkora/core/codepage.h"
#include "zelkora/core/files/file_selection.h"
#include "zelkora/core/files/io.h"
#include "zelkora/core/hashing/checksum_list.h"
#include "zelkora/core/hashing/file_hash_job.h"
#include "zelkora/core/hashing/string_hash_job.h"
#include "zelkora/core/secret.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/stream.h"

namespace zelkora::cli {
namespace {

using crypto::CipherInfo;
using crypto::HashInfo;
namespace catalogue = crypto::catalogue;

constexpr const char* kListHelp = R"(Usage: zelkora-cli list

Prints one line per algorithm, all 29: the ten hashes first, then the nineteen
ciphers, each group in the order of the window's lists:

  hash<TAB>SLUG<TAB>NAME<TAB>digest=BITS
  cipher<TAB>SLUG<TAB>NAME<TAB>key=MAXBITS<TAB>block=BITS

RC4 is a stream cipher and shows block=stream. SLUG is the name to type on the
command line; NAME is the display name (either works, in any case).
)";

constexpr const char* kSelfTestHelp = R"(Usage: zelkora-cli selftest

Runs the self-test of all 29 algorithms against their known-answer vectors and
prints one line each, in the order of 'zelkora-cli list':

  NAME: ok
  NAME: FAILED

Exit status: 0 when every self-test passes, 1 otherwise.
)";

constexpr const char* kHashStringHelp =
    R"(Usage: zelkora-cli hash-string -H HASH [-n N] [--utf16] [--codepage CP] [--stdin] [--] [TEXT]

Hashes TEXT (UTF-8 on the command line) with HASH and prints the digest as
uppercase hexadecimal text and a newline. With -n N the hash is repeated N
times: each repetition after the first hashes the hexadecimal text of the
previous digest. N of 0 or less prints an empty line.

Options:
  -H, --hash HASH       the hash: slug or display name, any case (required)
  -n, --count N         repetitions, a whole number (default 1)
      --utf16           hash the UTF-16LE code units of the text (and of every
                        digest text), two bytes per code unit
      --codepage CP     without --utf16 the text is converted to this 8-bit code
                        page, one byte per character; a character it lacks
                        becomes "?": windows-1251 (default) or windows-1252
                        (also cp1251, 1251, cp1252, 1252)
      --stdin           read the text from standard input instead of TEXT (as
                        UTF-8, one trailing line break removed), so that a
                        secret text shows neither in the process list nor in
                        the shell history
  -h, --help            show this text

An option's value may follow it or be attached: -H md5, -Hmd5, --hash md5,
--hash=md5. Options may come after TEXT; put "--" before a TEXT that begins
with "-".

Example:
  zelkora-cli hash-string -H md5 abc     prints 900150983CD24FB0D6963F7D28E17F72
)";

constexpr const char* kHashFileHelp = R"(Usage: zelkora-cli hash-file [-H HASH]... [--tag] [-r] [--] [FILE]...

Reads each FILE once ("-", or no FILE at all, is standard input) and feeds
every selected hash; without -H all ten, in the order of 'zelkora-cli list'.
Repeat -H to select several (they are printed in the order given).

With exactly one -H the output is one line per file, as sha256sum prints it
but in uppercase:
  HEX  FILE
otherwise one line per hash and file:
  SLUG  HEX  FILE
With --tag every line is a BSD tag line, as sha256sum --tag and rhash --bsd
print them:
  TAG (FILE) = HEX
TAG is MD4, MD5, SHA1, SHA256, SHA384, SHA512, RMD160, TIGER, RMD128 or HAVAL
(this program's 256-bit, 5-pass HAVAL).

A FILE name holding a line break or a backslash is escaped as GNU coreutils
do it: the line starts with "\" and the name has "\\" for a backslash and
"\n" for a line break. 'zelkora-cli check', sha256sum -c and rhash -c read
these lines back.

A FILE that cannot be read gets a line on standard error naming it; the other
files are still hashed and the exit status is 1. Files of any size. On a
terminal, long work shows its progress on standard error.

Options:
  -H, --hash HASH       a hash: slug or display name, any case
      --tag             BSD tag lines
  -r, --recursive       a FILE that is a folder stands for the regular files
                        under it, at any depth, in byte order of their paths
                        (symbolic links are not followed); each is named by
                        FILE joined with its path below FILE
  -h, --help            show this text

Put "--" before a FILE name that begins with "-".

Example:
  zelkora-cli hash-file -H sha256 -r photos > photos.sha256
  zelkora-cli check photos.sha256
)";

constexpr OptionDef kHashStringOptions[] = {
    {"hash", 'H', true}, {"count", 'n', true}, {"utf16", 0, false}, {"codepage", 0, true}, {"stdin", 0, false},
};

constexpr OptionDef kHashFileOptions[] = {
    {"hash", 'H', true, true},
    {"tag", 0, false},
    {"recursive", 'r', false},
};

std::unique_ptr<crypto::Hash> makeHash(const HashInfo& info, std::ostream& err)
{
    auto hash = info.create();
    if (!hash)
        err << "zelkora-cli: " << info.algorithm << " is not available in this build\n";
    return hash;
}

} // namespace

// Rejects any operand, then prints every hash from the catalogue and then every cipher, with
// tab-separated fields; a cipher whose block size is 0 or less prints "stream" instead of a
// number.
int runList(const Args& args, std::istream&, std::ostream& out, std::ostream& err)
{
    const CommandLine p = parseCommand(args, std::span<const OptionDef>{}, "list", kListHelp, out, err);
    if (!p.args)
        return p.exitStatus;
    if (!p.args->operands.empty())
        return usageError(err, "list", "unexpected argument " + inQuotes(p.args->operands.front()));
    for (const HashInfo& h : catalogue::hashes())
        out << "hash\t" << h.slug << '\t' << h.algorithm << "\tdigest=" << h.hashSize << '\n';
    for (const CipherInfo& c : catalogue::ciphers()) {
        out << "cipher\t" << c.slug << '\t' << c.algorithm << "\tkey=" << c.maxKeySize << "\tblock=";
        if (c.blockSize > 0)
            out << c.blockSize;
        else
            out << "stream";
        out << '\n';
    }
    return kExitOk;
}

// Runs each catalogue self-test in catalogue order, hashes first, and returns kExitFailed if any
// one of them reports false.
int runSelfTest(const Args& args, std::istream&, std::ostream& out, std::ostream& err)
{
    const CommandLine p = parseCommand(args, std::span<const OptionDef>{}, "selftest", kSelfTestHelp, out, err);
    if (!p.args)
        return p.exitStatus;
    if (!p.args->operands.empty())
        return usageError(err, "selftest", "unexpected argument " + inQuotes(p.args->operands.front()));
    bool allPassed = true;
    // The self-test runs before its result is combined into allPassed, so an earlier failure never
    // skips a later test. Each line is flushed as soon as its test finishes.
    auto report = [&](std::string_view name, bool (*selfTest)()) {
        const bool ok = selfTest();
        allPassed = allPassed && ok;
        out << name << (ok ? ": ok\n" : ": FAILED\n") << std::flush;
    };
    for (const HashInfo& h : catalogue::hashes())
        report(h.algorithm, h.selfTest);
    for (const CipherInfo& c : catalogue::ciphers())
        report(c.algorithm, c.selfTest);
    return allPassed ? kExitOk : kExitFailed;
}

// Checks the arguments in a fixed order: hash name, count, code page, then the text source. Every
// usage error is therefore reported before a Hash object is created or standard input is read.
int runHashString(const Args& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    constexpr std::string_view kCommand = "hash-string";
    const CommandLine p = parseCommand(args, kHashStringOptions, kCommand, kHashStringHelp, out, err);
    if (!p.args)
        return p.exitStatus;
    const ParsedArgs& a = *p.args;

    const std::string* hashName = a.value("hash");
    if (hashName == nullptr)
        return usageError(err, kCommand, "missing -H HASH");
    const HashInfo* info = catalogue::findHash(*hashName);
    if (info == nullptr)
        return usageError(err, kCommand, "unknown hash " + inQuotes(*hashName));

    core::StringHashJob::Input input;
    if (const std::string* count = a.value("count")) {
        const std::string& s = *count;
        std::int64_t n = 0;
        // from_chars accepts an optional minus sign and decimal digits only. "5x" leaves end short
        // of the string's end, an overflow sets ec, and "+5" fails outright. "-3" is accepted as n
        // = -3.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            return usageError(err, kCommand, "invalid count " + inQuotes(s));
        input.count = n;
    }
    input.utf16 = a.has("utf16");
    // The code page name is checked even when --utf16 is given, so an unknown name is still a
    // usage error.
    if (const std::string* pageName = a.value("codepage")) {
        const auto page = core::codePageByName(*pageName);
        if (!page)
            return usageError(err, kCommand, "unknown code page " + inQuotes(*pageName));
        if (!input.utf16) // --utf16 wins: the hash sees code units, no code page
            input.codePage = *page;
    }
    if (a.has("stdin")) {
        if (!a.operands.empty())
            return usageError(err, kCommand, "TEXT and --stdin cannot both be given");
        // At most one "\n" is dropped, and then at most one "\r". So "abc\r\n" and "abc\r" both
        // become "abc", while "abc\n\n" becomes "abc\n".
        binaryStandardStreams(&in, nullptr); // the line break is removed here, not by the C runtime
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (text.ends_with('\n'))
            text.pop_back();
        if (text.ends_with('\r'))
            text.pop_back();
        input.text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        // The raw byte copy is wiped once it has been converted; the text lives on only in
        // input.text.
        core::wipeMemory(text.data(), text.size());
    } else {
        if (a.operands.empty())
            return usageError(err, kCommand, "missing TEXT (or --stdin)");
        if (a.operands.size() > 1)
            return usageError(err, kCommand, "more than one TEXT (quote a text with spaces)");
        // The single operand's bytes are read as UTF-8, just as the --stdin text is.
        input.text = QString::fromUtf8(a.operands.front().data(), static_cast<qsizetype>(a.operands.front().size()));
    }

    auto hash = makeHash(*info, err);
    if (!hash)
        return kExitFailed;
    try {
        // Any exception from the job is written as an error line and gives exit status 1 instead
        // of a digest.
        out << core::StringHashJob(*hash, std::move(input)).run() << '\n';
    } catch (const std::exception& e) {
        errorLine(err, e.what());
        return kExitFailed;
    }
    return kExitOk;
}

// Each FILE operand is hashed once by all the selected hashes, and a recursive folder expands to
// its files. A file that fails is reported and skipped; later files are still processed, and the
// final status is 1.
int runHashFile(const Args& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    constexpr std::string_view kCommand = "hash-file";
    const CommandLine p = parseCommand(args, kHashFileOptions, kCommand, kHashFileHelp, out, err);
    if (!p.args)
        return p.exitStatus;
    const ParsedArgs& a = *p.args;

    // Every -H is a selection, in the order given: exactly one -H gives the checksum layout.
    std::vector<const HashInfo*> selected;
    // Every -H value is looked up in the order given, and the first unknown name stops the command
    // with a usage error. Repeated names are kept as separate entries.
    for (const std::string& name : a.values("hash")) {
        const HashInfo* info = catalogue::findHash(name);
        if (info == nullptr)
            return usageError(err, kCommand, "unknown hash " + inQuotes(name));
        selected.push_back(info);
    }
    if (selected.empty())
        for (const HashInfo& h : catalogue::hashes())
            selected.push_back(&h);
    // --tag wins over the count. Otherwise one hash gives the Gnu layout and more than one gives
    // Own: -H md5 -H sha1 gives Own, while -H md5 alone gives Gnu.
    const core::ChecksumStyle style = a.has("tag")           ? core::ChecksumStyle::Tag
                                      : selected.size() == 1 ? core::ChecksumStyle::Gnu
                                                             : core::ChecksumStyle::Own;
    const bool recursive = a.has("recursive");
    // With no operands, standard input is hashed, named "-".
    std::vector<std::string> operands = a.operands;
    if (operands.empty())
        operands.push_back("-");

    // owned holds the Hash objects, and job receives only raw pointers, so owned must outlive job.
    // If any hash is unavailable, the command stops before any input is read.
    std::vector<std::unique_ptr<crypto::Hash>> owned;
    std::vector<crypto::Hash*> hashes;
    for (const HashInfo* info : selected) {
        owned.push_back(makeHash(*info, err));
        if (!owned.back())
            return kExitFailed;
        hashes.push_back(owned.back().get());
    }

    // The progress line is active only when err is a terminal. The callback passes the bytes done
    // and ignores the total.
    ProgressLine progress(err, ProgressLine::isTerminal(err));
    core::JobCallbacks callbacks;
    callbacks.progress = [&progress](std::uint64_t done, std::uint64_t) { progress.update(done); };
    // The same job and the same Hash objects serve every file in turn.
    core::FileHashJob job(hashes);
    int status = kExitOk;
    // Clears the progress line first so the error does not share a line with it. It records
    // failure in status but lets the loop go on.
    auto fail = [&](std::string_view what) {
        progress.clear();
        errorLine(err, what);
        status = kExitFailed;
    };
    // Computes the digests for one name and prints one line per selected hash, in the same order
    // as selected. For "-" the size passed to progress is 0; for a path it is the file size, but
    // only when the path is a regular file with a size above 0.
    auto hashOne = [&](const std::string& name) {
        std::vector<std::string> digests;
        try {
            if (name == "-") {
                binaryStandardStreams(&in, nullptr); // the bytes as they are
                progress.start(name, 0);
                core::IstreamSource source(in);
                digests = job.run(source, 0, callbacks);
            } else {
                const std::optional<QString> decoded = core::pathFromBytes(name);
                // A name that does not decode to a path is reported and skipped.
                if (!decoded) {
                    fail(name + ": " + core::kUnrepresentableName);
                    return;
                }
                const QString& path = *decoded;
                const QFileInfo info(path);
                progress.start(name, info.isFile() && info.size() > 0 ? static_cast<std::uint64_t>(info.size()) : 0);
                digests = job.runFile(path, callbacks);
            }
        } catch (const std::exception& e) {
            fail(name + ": " + e.what());
            return;
        }
        // Lines are written only after every digest has been computed, and output is flushed per
        // file. A failed file therefore writes no partial lines, and earlier lines reach the
        // output before later work starts.
        progress.clear();
        for (std::size_t i = 0; i < selected.size(); ++i)
            out << core::checksumLine(style, *selected[i], digests[i], name);
        out.flush();
    };

    // Stops taking new operands once out is in a failed state.
    for (const std::string& operand : operands) {
        if (!out)
            break; // standard output failed: the end of the command reports it
        const std::optional<QString> decoded = core::pathFromBytes(operand);
        // Goes straight to hashOne when not recursive, for "-", for an undecodable name (which
        // hashOne reports), and for anything that is not a folder.
        if (!recursive || operand == "-" || !decoded || !QFileInfo(*decoded).isDir()) {
            hashOne(operand);
            continue;
        }
        std::vector<std::string> unreadable, unrepresentable;
        // Returns paths relative to the folder. Subfolders that could not be listed and names that
        // could not be represented are collected separately and are each reported as failures
        // before any file is hashed.
        const std::vector<std::string> files = core::regularFilesUnder(*decoded, &unreadable, &unrepresentable);
        // A trailing separator on the operand avoids a doubled one. "photos" with "a/b.jpg" gives
        // "photos/a/b.jpg", and "photos/" gives the same. A trailing backslash counts only on
        // Windows.
        const bool separated = operand.ends_with('/')
#ifdef _WIN32
                               || operand.ends_with('\\')
#endif
            ;
        auto joined = [&](const std::string& rel) {
            // An empty relative path names the folder itself, so it is reported under the operand
            // exactly as typed.
            if (rel.empty())
                return operand;
            return separated ? operand + rel : operand + '/' + rel;
        };
        for (const std::string& rel : unreadable)
            fail(joined(rel) + ": cannot list this folder");
        for (const std::string& rel : unrepresentable)
            fail(joined(rel) + ": " + core::kUnrepresentableName);
        for (const std::string& rel : files) {
            if (!out)
                break;
            hashOne(joined(rel));
        }
    }
    // This is kExitFailed if fail ran for any name, and kExitOk otherwise.
    return status;
}

} // namespace zelkora::cli
