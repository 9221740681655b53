#include "cli.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "commands.h"
#include "options.h"
#include "zelkora/core/version.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::cli {
namespace {

constexpr const char* kHelpHead = R"(Usage: zelkora-cli COMMAND [OPTIONS] [ARGUMENTS]

The command-line companion of Zelkora: lists and self-tests its algorithms,
hashes strings and files, and encrypts and decrypts files in Zelkora's
encrypted file format.

Commands:
  list        one line per algorithm: kind, slug, name and sizes
  selftest    run the self-test of every algorithm
  hash-string hash a text, optionally many times over
  hash-file   digests of files under one or more hashes
  check       check files against checksum lists
  encrypt     encrypt files
  decrypt     decrypt files
  info        what an encrypted file is (format, cipher, key derivation, size)

zelkora-cli list
    One line per algorithm (all 29), hashes first, then ciphers, each group in
    the order of the window's lists: KIND<TAB>SLUG<TAB>NAME<TAB>SIZES, where
    KIND is "hash" or "cipher" and SIZES is digest=BITS for a hash, and
    key=MAXBITS<TAB>block=BITS for a cipher (block=stream for RC4).

zelkora-cli selftest
    Runs the self-test of all 29 algorithms: "NAME: ok" or "NAME: FAILED" for
    each. Exit status 0 only when all pass.

zelkora-cli hash-string -H HASH [-n N] [--utf16] [--codepage CP] [--stdin]
                        [--] [TEXT]
    Hashes TEXT (UTF-8 on the command line; with --stdin read from standard
    input instead, one trailing line break removed) N times (-n, default 1): every
    repetition after the first hashes the uppercase hexadecimal text of the
    previous digest. With --utf16 the hash sees UTF-16LE code units; otherwise
    the text is converted to the 8-bit code page CP (windows-1251 by default,
    or windows-1252), a character the code page lacks becoming "?". Prints the
    uppercase hexadecimal digest and a newline (an empty line when N <= 0).

zelkora-cli hash-file [-H HASH]... [--tag] [-r] [--] [FILE]...
    Reads each FILE once ("-", or no FILE, is standard input) and feeds every
    selected hash (default: all ten, in list order). With exactly one -H
    prints "HEX  FILE" per file (sha256sum's layout, uppercase); otherwise
    "SLUG  HEX  FILE" per hash; with --tag "TAG (FILE) = HEX" lines. -r walks
    a folder FILE (regular files, links not followed, in byte order). Names
    with a line break or a backslash are escaped as GNU coreutils do. An
    unreadable FILE is reported on standard error, the others are still
    hashed.

zelkora-cli check [-H HASH] [--quiet] [--status] [--ignore-missing] [--strict]
                  CHECKSUMFILE...
    Checks the files each checksum list names ("-" is standard input): GNU
    lines ("HEX  NAME"), BSD tag lines ("TAG (NAME) = HEX") and hash-file's
    own lines, mixed freely. A "HEX  NAME" line's hash is -H, else the one
    the list's name implies (*.sha256, SHA256SUMS...), else every hash with
    that many digits, all from one read of the file (OK when any matches).
    Prints "NAME: OK", "NAME: FAILED" or "NAME: FAILED open or read" per
    line. --quiet prints only failures, --status nothing; --ignore-missing
    skips listed files that do not exist. Exit status 1 when a file did not
    match or could not be read (--strict: or a line is improperly
    formatted), 2 when a list has no properly formatted line.

zelkora-cli encrypt [-c CIPHER] [--classic -H HASH] [--sealed]
                    [PASSWORD SOURCE] [-o OUTDIR] [--suffix S]
                    [--replace [--no-backup]] [--delete-source] [-f] [-r]
                    [--jobs N] [--] FILE...
zelkora-cli decrypt [--sealed] [-c CIPHER] [-H HASH] [--classic]
                    [PASSWORD SOURCE] [-o OUTDIR] [--suffix S]
                    [--replace [--no-backup]] [--delete-source] [-f] [-r]
                    [--jobs N] [--] FILE...
    Encrypts or decrypts the FILEs, in the order given. encrypt writes the
    sealed format (authenticated; keys from Argon2id; CIPHER in CTR mode,
    Rijndael (AES-256) unless -c names another; DES, ICE, Thin ICE and RC4
    are refused) unless -H HASH or --classic asks for the classic format
    (CIPHER in CBC mode, keyed through HASH from the password, exactly as
    earlier versions wrote). decrypt tells a sealed file by its first bytes
    and needs -c and -H for classic files only; --sealed accepts sealed files
    only, --classic reads every file as classic.
    Password sources, the first that applies:
      --password-file F   the file's text as UTF-8, one trailing newline
                          ("\n" or "\r\n") and a leading byte-order mark
                          removed
      --password-stdin    one line read from standard input
      ZELKORA_PASSWORD    the environment variable (for automation: typed
                          before a command it stays in the shell's history)
      otherwise a prompt without echo on the terminal (/dev/tty), also when
      standard input carries the data (asked twice when encrypting). No
      password, an empty one, one longer than 65536 bytes or one that is not
      valid UTF-8 is a usage error; a password is never accepted as a plain
      argument.
    -c, --cipher CIPHER and -H, --hash HASH choose the algorithms.
    --sealed, --classic  the format (see above)
    -o, --output-dir OUTDIR  where results go, made when it is missing
                     (default: each source's own folder)
    --suffix S       put before the last extension of the name (default "_enc"
                     when encrypting, "_dec" when decrypting); a suffix with
                     "/" or "\" is a usage error
    --replace        the result takes the source's place, with a ".bak" copy
                     of the source beside it...
    --no-backup      ...unless this is given
    --delete-source  remove each source once its result is complete (not with
                     --replace)
    -f, --overwrite  replace a file that already exists at a result's name;
                     otherwise that file is kept and its FILE fails
    -r, --recursive  a folder FILE stands for the regular files under it (links
                     not followed, byte order); with -o it is mirrored as
                     OUTDIR/NAME/... (its folders made as needed, with their
                     modes), otherwise each result goes beside its source
    --jobs N         work on up to N files at once (default: one per core);
                     the lines still come in the order given
    FILE "-" (alone) streams standard input to standard output. One line per
    finished file on standard output ("SOURCE -> RESULT", escaped like
    hash-file's names); each failure is one line on standard error naming the
    file and the reason, and the batch goes on with the next file. "-" does not
    write to a terminal.

zelkora-cli info FILE...
    One line per FILE from its header alone:
      FILE: sealed version N; cipher NAME (BITS-bit key); Argon2id m = M KiB,
      t = T, p = P; plaintext SIZE bytes
      FILE: classic (cipher and hash are not stored)
    A damaged sealed header, or one this version cannot read, is an error line.

Options taking a value accept it as the next word or attached: -H md5, -Hmd5,
--hash md5, --hash=md5. Short options bundle (-rH md5 is -r -H md5), and a
long option may be shortened while it stays unambiguous (--out for
--output-dir). Options may come before or after the other arguments; "--"
ends the options (put it before a TEXT or FILE that begins with "-").
)";

constexpr const char* kHelpTail = R"(
Exit status: 0 all done, 1 at least one file failed (selftest: a self-test
failed) or standard output could not be written, 2 usage error (one line on
standard error saying what is wrong). A FILE name that is not valid UTF-8 is
refused (status 1), never taken for another file.
Every command has --help ('zelkora-cli COMMAND --help'); 'zelkora-cli
--version' prints the version. Sizes are 64-bit everywhere.
)";

void printHelp(std::ostream& out)
{
    out << kHelpHead << "\nHASH and CIPHER: the slug or the display name, in any case.\n  hashes: ";
    std::string_view sep;
    for (const auto& h : crypto::catalogue::hashes()) {
        out << sep << h.slug;
        sep = ", ";
    }
    out << "\n  ciphers: ";
    int column = 11;
    bool first = true;
    for (const auto& c : crypto::catalogue::ciphers()) {
        const std::string word = std::string(c.slug) + (c.slug == "rijndael" ? " (also aes)" : "");
        if (!first) {
            out << ',';
            ++column;
            if (column + 1 + static_cast<int>(word.size()) > 78) {
                out << "\n    ";
                column = 4;
            } else {
                out << ' ';
                ++column;
            }
        }
        out << word;
        column += static_cast<int>(word.size());
        first = false;
    }
    out << '\n' << kHelpTail;
}

using Command = int (*)(const Args&, std::istream&, std::ostream&, std::ostream&);

int runEncrypt(const Args& a, std::istream& in, std::ostream& out, std::ostream& err)
{
    return runCrypt(true, a, in, out, err);
}

int runDecrypt(const Args& a, std::istream& in, std::ostream& out, std::ostream& err)
{
    return runCrypt(false, a, in, out, err);
}

struct CommandEntry {
    std::string_view name;
    Command run;
};

constexpr CommandEntry kCommands[] = {
    {"list", &runList},   {"selftest", &runSelfTest}, {"hash-string", &runHashString}, {"hash-file", &runHashFile},
    {"check", &runCheck}, {"encrypt", &runEncrypt},   {"decrypt", &runDecrypt},        {"info", &runInfo},
};

const CommandEntry* findCommand(std::string_view name)
{
    for (const CommandEntry& c : kCommands)
        if (c.name == name)
            return &c;
    return nullptr;
}

} // namespace

namespace {

constexpr OptionDef kTopOptions[] = {{"version", 0, false}};

int dispatch(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    // The program's own options come before the command; the command's words are its own.
    std::string error;
    const std::optional<ParsedArgs> top = parseArgs(args, kTopOptions, error, true);
    if (!top)
        return usageError(err, {}, error);
    if (top->help) {
        printHelp(out);
        return kExitOk;
    }
    if (top->has("version")) {
        out << "zelkora-cli " << core::programVersion() << '\n';
        return kExitOk;
    }
    const std::vector<std::string>& words = top->operands;
    if (words.empty())
        return usageError(err, {}, "no command given");
    const std::string& first = words.front();
    if (first == "help") {
        if (words.size() == 1) {
            printHelp(out);
            return kExitOk;
        }
        const CommandEntry* c = findCommand(words[1]);
        if (c == nullptr)
            return usageError(err, {}, "unknown command '" + words[1] + "'");
        return c->run({"--help"}, in, out, err);
    }
    const CommandEntry* c = findCommand(first);
    if (c == nullptr)
        return usageError(err, {}, "unknown command '" + first + "'");
    return c->run(Args(words.begin() + 1, words.end()), in, out, err);
}

} // namespace

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    return finishOutput(out, err, dispatch(args, in, out, err));
}

} // namespace zelkora::cli
