// zelkora-cli check: verifies files against checksum lists.

#include <algorithm>
#include <istream>
#include <iterator>
#include <ostream>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include "commands.h"
#include "options.h"
#include "progress.h"
#include "zelkora/core/hashing/checksum_list.h"
#include "zelkora/core/hashing/file_hash_job.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::cli {
namespace {

constexpr const char* kCheckHelp =
    R"(Usage: zelkora-cli check [-H HASH] [--quiet] [--status] [--ignore-missing] [--strict] [--] CHECKSUMFILE...

Reads each CHECKSUMFILE ("-" is standard input) and checks every file it
lists. Accepted lines, mixed freely:
  HEX  NAME  and  HEX *NAME      as sha256sum, md5sum... write them
  TAG (NAME) = HEX               BSD tag lines (sha256sum --tag, rhash --bsd)
  SLUG  HEX  NAME                zelkora-cli hash-file with several hashes
TAG in any case: MD4, MD5, SHA1, SHA256, SHA384, SHA512, RMD160, TIGER,
RMD128, HAVAL, or RIPEMD160, RIPEMD-160, RIPEMD128, RIPEMD-128, SHA-1, SHA-256,
SHA-384, SHA-512. HEX in either case. A line starting with "\" has an escaped
NAME ("\\" a backslash, "\n" a line break). CR LF line ends, a UTF-8 byte-order
mark, blank lines and lines starting with "#" are accepted.

The hash of a "HEX  NAME" line is -H when given, else the one the checksum
file's name implies (*.md4, *.md5, *.sha1, *.sha256, *.sha384, *.sha512,
*.rmd160, *.tiger, *.rmd128, *.haval, MD5SUMS, SHA1SUMS, SHA256SUMS, SHA384SUMS,
SHA512SUMS), else every hash whose digests have that length: the file is read
once for all of them and matches when any of them gives HEX (32 digits: MD4,
MD5, RIPEMD-128; 40: SHA1, RIPEMD-160; 64: SHA256, Haval).

NAME is relative to the checksum file's folder (to the current folder for
standard input). Prints one line per listed file:
  NAME: OK
  NAME: FAILED                   the digest differs
  NAME: FAILED open or read      the reason is on standard error
and then on standard error how many computed checksums did NOT match, how many
listed files could not be read and how many lines are improperly formatted.

Options:
  -H, --hash HASH       the hash of "HEX  NAME" lines
      --quiet           print only the failures
      --status          print nothing; the exit status tells
      --ignore-missing  skip listed files that do not exist (but a list where
                        nothing was checked is an error)
      --strict          an improperly formatted line is an error
  -h, --help            show this text

Exit status: 0 every listed file matched; 1 a file did not match or could not
be read, or (--strict) a line is improperly formatted; 2 a usage error, or a
checksum file without a properly formatted line.

Example:
  zelkora-cli hash-file -H sha256 -r photos > photos.sha256
  zelkora-cli check photos.sha256
)";

constexpr OptionDef kCheckOptions[] = {
    {"hash", 'H', true}, {"quiet", 0, false}, {"status", 0, false}, {"ignore-missing", 0, false}, {"strict", 0, false},
};

// A listed name as GNU tools print it: escaped when it holds a line break.
std::string shownName(const std::string& name)
{
    if (name.find_first_of("\n\r") == std::string::npos)
        return name;
    return "\\" + core::escapeName(name);
}

std::string counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct CheckOptions {
    const crypto::HashInfo* hash = nullptr;
    bool quiet = false;
    bool statusOnly = false;
    bool ignoreMissing = false;
    bool strict = false;
};

int checkList(const std::string& list, const CheckOptions& o, std::istream& in, std::ostream& out, std::ostream& err,
              ProgressLine& progress)
{
    const bool fromStdin = list == "-";
    const std::string listName = fromStdin ? std::string("standard input") : list;
    const QString listPath = QFile::decodeName(QByteArray::fromStdString(list));
    QByteArray text;
    if (fromStdin) {
        binaryStandardStreams(&in, nullptr);
        const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        text = QByteArray::fromStdString(all);
    } else {
        try {
            text = core::readChecksumListFile(listPath);
        } catch (const core::FileReadError& e) {
            errorLine(err, listName + ": " + e.what());
            return kExitFailed;
        }
    }
    const crypto::HashInfo* gnuHash = o.hash != nullptr ? o.hash
                                      : fromStdin       ? nullptr
                                                        : core::hashForListName(listPath);
    core::ChecksumCheck check(
        core::parseChecksumList(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), gnuHash),
        fromStdin ? QString() : QFileInfo(listPath).path());
    check.ignoreMissing = o.ignoreMissing;

    const bool anyProper = std::any_of(check.entries().begin(), check.entries().end(),
                                       [](const auto& e) { return e.kind == core::ChecksumEntry::Kind::Entry; });
    if (!anyProper) {
        errorLine(err, listName + ": no properly formatted checksum lines found");
        return kExitUsage;
    }

    core::ChecksumCheck::Callbacks callbacks;
    callbacks.fileStarted = [&](const std::string& name, std::uint64_t size) { progress.start(name, size); };
    callbacks.job.progress = [&](std::uint64_t done, std::uint64_t) { progress.update(done); };
    callbacks.outcome = [&](const core::CheckOutcome& c) {
        using Result = core::CheckOutcome::Result;
        const std::string name = shownName(c.entry->name);
        progress.clear();
        switch (c.result) {
        case Result::Ok:
            if (!o.quiet && !o.statusOnly)
                out << name << ": OK\n";
            break;
        case Result::Failed:
            if (!o.statusOnly)
                out << name << ": FAILED\n";
            break;
        case Result::ReadError:
            out.flush();
            errorLine(err, c.entry->name + ": " + c.reason.english().toStdString());
            if (!o.statusOnly)
                out << name << ": FAILED open or read\n";
            break;
        case Result::Missing:
            break;
        }
        out.flush();
    };
    const core::CheckSummary s = check.run(callbacks);
    progress.clear();

    const bool nothingChecked = s.matched + s.mismatched + s.unreadable == 0;
    if (!o.statusOnly) {
        if (s.malformed != 0)
            errorLine(err, "WARNING: " + counted(s.malformed, "line is", "lines are") + " improperly formatted");
        if (s.unreadable != 0)
            errorLine(err, "WARNING: " + counted(s.unreadable, "listed file", "listed files") + " could not be read");
        if (s.mismatched != 0)
            errorLine(err, "WARNING: " + counted(s.mismatched, "computed checksum", "computed checksums") +
                               " did NOT match");
        if (o.ignoreMissing && nothingChecked)
            errorLine(err, listName + ": no file was verified");
    }
    if (s.mismatched != 0 || s.unreadable != 0 || nothingChecked || (o.strict && s.malformed != 0))
        return kExitFailed;
    return kExitOk;
}

} // namespace

int runCheck(const Args& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    constexpr std::string_view kCommand = "check";
    const CommandLine p = parseCommand(args, kCheckOptions, kCommand, kCheckHelp, out, err);
    if (!p.args)
        return p.exitStatus;
    const ParsedArgs& a = *p.args;

    CheckOptions o;
    if (const std::string* name = a.value("hash")) {
        o.hash = crypto::catalogue::findHash(*name);
        if (o.hash == nullptr)
            return usageError(err, kCommand, "unknown hash " + inQuotes(*name));
    }
    o.quiet = a.has("quiet");
    o.statusOnly = a.has("status");
    o.ignoreMissing = a.has("ignore-missing");
    o.strict = a.has("strict");
    if (a.operands.empty())
        return usageError(err, kCommand, "missing CHECKSUMFILE (\"-\" for standard input)");
    if (std::count(a.operands.begin(), a.operands.end(), "-") > 1)
        return usageError(err, kCommand, "standard input (\"-\") given more than once");

    ProgressLine progress(err, ProgressLine::isTerminal(err));
    int status = kExitOk;
    for (const std::string& list : a.operands) {
        if (!out)
            break; // standard output failed: the end of the command reports it
        status = std::max(status, checkList(list, o, in, out, err, progress));
    }
    return status;
}

} // namespace zelkora::cli
