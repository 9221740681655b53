// zelkora-cli encrypt | decrypt: the file batch on the command line.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "commands.h"
#include "interrupts.h"
#include "options.h"
#include "progress.h"
#include "zelkora/core/files/batch.h"
#include "zelkora/core/files/file_format.h"
#include "zelkora/core/files/file_selection.h"
#include "zelkora/core/files/folder_tree.h"
#include "zelkora/core/files/io.h"
#include "zelkora/core/files/sealed_format.h"
#include "zelkora/core/hashing/checksum_list.h"
#include "zelkora/core/secret.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

#ifdef __unix__
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace zelkora::cli {

namespace {

namespace core = zelkora::core;
namespace crypto = zelkora::crypto;

constexpr const char* kNotSealed = "it is not a sealed file, and only sealed files were asked for (--sealed)";

const char* commandName(bool encrypting)
{
    return encrypting ? "encrypt" : "decrypt";
}

std::string helpText(bool encrypting)
{
    const std::string cmd = commandName(encrypting);
    const std::string synopsis =
        encrypting ? " [-c CIPHER] [--classic -H HASH]" : " [--sealed | -c CIPHER -H HASH [--classic]]";
    return "Usage: zelkora-cli " + cmd + synopsis +
           " [password source] [-o OUTDIR] [--suffix S]\n"
           "                           [--replace [--no-backup]] [--delete-source] [--overwrite] [-r]\n"
           "                           [--jobs N] [--] FILE...\n"
           "\n" +
           (encrypting ? "Encrypts" : "Decrypts") +
           " each FILE in the order given.\n"
           "A sealed file (what encrypt writes unless -H or --classic is given) names its\n"
           "cipher, derives its keys with Argon2id and authenticates every 64 KiB: a wrong\n"
           "password or a damaged file is reported as \"wrong password or damaged file\" and no\n"
           "result is kept. Zelkora before version 2 of the sealed format cannot read it.\n"
           "A classic file (-c CIPHER -H HASH, or --classic) is 8 salt bytes, an IV of one block\n"
           "(block ciphers), then the data, as long as the source. Nothing in it names the cipher\n"
           "or hash or checks the password: a wrong choice decrypts to noise. Every version of\n"
           "Zelkora reads it.\n"
           "\n"
           "Options:\n"
           "  -c, --cipher CIPHER    cipher slug or display name, any case (see 'zelkora-cli list')" +
           (encrypting ? "\n                         (sealed files: default rijndael, AES-256; des, ice, thin-ice\n"
                         "                         and rc4 cannot write sealed files)\n"
                       : "\n") +
           "  -H, --hash HASH        hash slug or display name, any case" +
           (encrypting ? "\n                         (the classic format only: -H writes a classic file)"
                       : "\n                         (-c and -H: classic files only; a sealed file names its own\n"
                         "                         cipher, and -c/-H given for it are ignored with a notice)") +
           "\n" +
           (encrypting ? "      --classic          write the classic format (needs -c and -H)\n"
                         "      --sealed           write the sealed format even with -H (which is then ignored)\n"
                       : "      --sealed           accept sealed files only: any other FILE fails\n"
                         "      --classic          read every FILE as classic, even one that starts like a\n"
                         "                         sealed file (needs -c and -H)\n") +
           "      --password-file F  the password is the text of F (UTF-8, one trailing \"\\n\" or\n"
           "                         \"\\r\\n\" and a leading byte-order mark removed)\n"
           "      --password-stdin   the password is the first line of standard input\n"
           "                         otherwise ZELKORA_PASSWORD (for automation), otherwise a\n"
           "                         prompt without echo on the terminal (/dev/tty)" +
           (encrypting ? " (asked twice)" : "") +
           "\n"
           "                         (never a plain argument; a password that is empty, longer\n"
           "                         than 65536 bytes or not valid UTF-8 is refused)\n"
           "  -o, --output-dir DIR   folder of the results, made when it is missing (default: each\n"
           "                         source's own folder)\n"
           "      --suffix S         put S before the last extension of the result's name (no\n"
           "                         '/' or '\\' in it)\n"
           "                         (default \"" +
           (encrypting ? "_enc" : "_dec") +
           "\")\n"
           "      --replace          the result takes the source's place; a .bak copy of the\n"
           "                         source is kept beside it\n"
           "      --no-backup        with --replace: keep no .bak copy\n"
           "      --delete-source    remove each source once its result is complete\n"
           "                         (not with --replace)\n"
           "  -f, --overwrite        replace a file that already exists at a result's name\n"
           "                         (otherwise it is kept and that FILE fails)\n"
           "  -r, --recursive        a FILE that is a folder stands for the regular files under it,\n"
           "                         at any depth, in byte order of their paths (symbolic links\n"
           "                         are not followed); with -o the folder is mirrored as\n"
           "                         DIR/NAME/... (NAME the folder's own name; its sub-folders made\n"
           "                         as needed, with their modes), otherwise each result goes\n"
           "                         beside its source\n"
           "      --jobs N           work on up to N files at once (default: one per core;\n"
           "                         1: one after the other); lines still come in the order given\n"
           "  -h, --help             show this text\n"
           "\n"
           "FILE \"-\" (alone) reads standard input and writes standard output; a sealed file\n"
           "releases only data already authenticated and stops with status 1 at the first fault.\n"
           "Prints \"SOURCE -> RESULT\" per finished file; each failure is one line on standard\n"
           "error naming the file and the reason, and the batch goes on.\n"
           "Short options bundle (-rf), a long option may be shortened while it stays\n"
           "unambiguous (--out DIR), a value may be attached (-oDIR, --output-dir=DIR);\n"
           "put \"--\" before a FILE that begins with \"-\".\n"
           "Exit status: 0 all done, 1 a file failed, 2 usage error.\n";
}

constexpr OptionDef kCryptOptions[] = {
    {"cipher", 'c', true},       {"hash", 'H', true},       {"password-file", 0, true}, {"password-stdin", 0, false},
    {"output-dir", 'o', true},   {"suffix", 0, true},       {"replace", 0, false},      {"no-backup", 0, false},
    {"delete-source", 0, false}, {"sealed", 0, false},      {"classic", 0, false},      {"jobs", 0, true},
    {"overwrite", 'f', false},   {"recursive", 'r', false},
};

constexpr unsigned kMaxJobs = 1024;

// A usage error found after parsing: the message, printed as one line by runCrypt.
struct Usage {
    std::string message;
};

[[noreturn]] void usage(std::string message)
{
    throw Usage{std::move(message)};
}

struct Options {
    const crypto::CipherInfo* cipher = nullptr;
    const crypto::HashInfo* hash = nullptr;
    const std::string* passwordFile = nullptr;
    bool passwordStdin = false;
    const std::string* outputDir = nullptr;
    const std::string* suffix = nullptr;
    bool replace = false;
    bool noBackup = false;
    bool deleteSource = false;
    bool overwrite = false;
    bool sealed = false;
    bool classic = false;
    bool recursive = false;
    unsigned jobs = 0; // 0: one per core
    std::vector<std::string> files;
};

// A password typed on the command line would sit in the shell's history and
// in every process listing: such an option is refused with its own message.
bool isPasswordArgument(std::string_view arg)
{
    for (std::string_view name : {"--password", "--pass"})
        if (arg.substr(0, arg.find('=')) == name)
            return true;
    return arg.size() >= 2 && arg.substr(0, 2) == "-p";
}

Options validate(const ParsedArgs& a, bool encrypting)
{
    Options o;
    o.files = a.operands;
    if (const std::string* name = a.value("cipher"); name && !(o.cipher = crypto::catalogue::findCipher(*name)))
        usage("unknown cipher " + inQuotes(*name));
    if (const std::string* name = a.value("hash"); name && !(o.hash = crypto::catalogue::findHash(*name)))
        usage("unknown hash " + inQuotes(*name));
    o.passwordFile = a.value("password-file");
    o.passwordStdin = a.has("password-stdin");
    o.outputDir = a.value("output-dir");
    o.suffix = a.value("suffix");
    o.replace = a.has("replace");
    o.noBackup = a.has("no-backup");
    o.deleteSource = a.has("delete-source");
    o.overwrite = a.has("overwrite");

    o.sealed = a.has("sealed");
    o.classic = a.has("classic");
    o.recursive = a.has("recursive");
    if (const std::string* jobs = a.value("jobs")) {
        unsigned long n = 0;
        const bool digits = !jobs->empty() && jobs->size() <= 9 &&
                            std::all_of(jobs->begin(), jobs->end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits)
            n = std::stoul(*jobs);
        if (!digits || n < 1 || n > kMaxJobs)
            usage("--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs) + ", not " + inQuotes(*jobs));
        o.jobs = static_cast<unsigned>(n);
    }

    if (o.sealed && o.classic)
        usage("--sealed and --classic do not go together");
    if (encrypting) {
        // Sealed unless a hash (which only the classic format uses) or --classic says otherwise.
        if (!o.sealed && (o.classic || o.hash))
            o.classic = true;
        else
            o.sealed = true;
        if (o.classic && !o.cipher)
            usage("no cipher given (-c CIPHER)");
        if (o.classic && !o.hash)
            usage("no hash given (-H HASH)");
        if (o.sealed && !o.cipher)
            o.cipher = crypto::catalogue::findCipher("rijndael");
        if (o.sealed && !o.cipher)
            usage("no cipher given (-c CIPHER)");
        if (const core::Reason why = o.sealed ? core::sealedWriteRefusal(*o.cipher) : core::Reason(); !why.isEmpty())
            usage(why.english().toStdString() +
                  "; choose another cipher, or write a classic file with --classic -H HASH");
    } else {
        if (o.sealed && (o.cipher || o.hash))
            usage("--sealed reads sealed files only, which name their own cipher; -c and -H do not apply");
        if ((o.cipher || o.hash || o.classic) && !(o.cipher && o.hash))
            usage(o.cipher ? "no hash given (-H HASH)" : "no cipher given (-c CIPHER)");
    }
    if (o.files.empty())
        usage("no FILE given");
    if (o.passwordFile && o.passwordFile->empty())
        usage("--password-file needs a file name");
    if (o.outputDir && o.outputDir->empty())
        usage("the output folder name is empty");
    if (o.noBackup && !o.replace)
        usage("--no-backup goes with --replace only");
    if (o.replace && o.deleteSource)
        usage("--delete-source and --replace do not go together");
    if (o.replace && o.overwrite)
        usage("--replace writes the result in the source's place; --overwrite does not apply");
    if (o.suffix && o.suffix->find_first_of("/\\") != std::string::npos)
        usage("the suffix " + inQuotes(*o.suffix) +
              " holds a path separator ('/' or '\\'); a suffix is part of a name");
    if (o.replace && (o.outputDir || o.suffix))
        usage("--replace writes the result in the source's place; -o and --suffix do not apply");
    if (o.suffix) {
        const core::Reason problem = core::suffixProblem(QFile::decodeName(QByteArray::fromStdString(*o.suffix)));
        if (!problem.isEmpty())
            usage(problem.english().toStdString() + "; a suffix is a part of the result's name");
    }
    if (std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
        if (o.files.size() != 1)
            usage("\"-\" (standard input to standard output) must be the only FILE");
        if (o.replace || o.deleteSource || o.outputDir || o.suffix || o.overwrite)
            usage("\"-\" writes standard output; --replace, --delete-source, --overwrite, -o and --suffix do not "
                  "apply");
        if (o.passwordStdin && !o.passwordFile)
            usage("--password-stdin cannot be used when standard input carries the data (\"-\")");
    }
    return o;
}

// A password's bytes while they are read: room for the longest password and
// its line end is taken up front (growing would leave copies behind in freed
// memory), and every byte of it is wiped at the end.
class PasswordBytes {
  public:
    // The longest password, a UTF-8 byte-order mark and "\r\n", and one byte
    // more to tell that the input went on.
    static constexpr std::size_t kRoom = core::kMaxPasswordBytes + 3 + 2 + 1;

    PasswordBytes() : bytes_(kRoom) {}
    ~PasswordBytes() { core::wipeMemory(bytes_.data(), bytes_.size()); }
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;

    std::string_view view() const { return {bytes_.data(), size_}; }
    bool full() const { return size_ == bytes_.size(); }
    char* end() { return bytes_.data() + size_; }
    std::size_t room() const { return bytes_.size() - size_; }
    void grew(std::size_t n) { size_ += n; }
    bool push(char c)
    {
        if (full())
            return false;
        bytes_[size_++] = c;
        return true;
    }
    void dropFront(std::size_t n)
    {
        std::memmove(bytes_.data(), bytes_.data() + n, size_ - n);
        shrinkTo(size_ - n);
    }
    void shrinkTo(std::size_t n)
    {
        core::wipeMemory(bytes_.data() + n, size_ - n);
        size_ = n;
    }
    bool endsWith(std::string_view tail) const { return view().ends_with(tail); }

  private:
    std::vector<char> bytes_;
    std::size_t size_ = 0;
};

std::string tooLong()
{
    return "the password is longer than " + std::to_string(core::kMaxPasswordBytes) + " bytes";
}

// The whole file, read with read(2) (no stream buffer keeps a copy), up to the
// buffer's room.
void readPasswordFile(const std::string& name, PasswordBytes& text)
{
#ifdef _WIN32
    const int fd = ::_open(name.c_str(), _O_RDONLY | _O_BINARY);
#else
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
#endif
    if (fd < 0)
        usage("cannot read the password file " + inQuotes(name) + ": " + std::strerror(errno));
    int error = 0;
    while (!text.full()) {
#ifdef _WIN32
        const int n = ::_read(fd, text.end(), static_cast<unsigned>(text.room()));
#else
        const ssize_t n = ::read(fd, text.end(), text.room());
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        text.grew(static_cast<std::size_t>(n));
    }
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
    if (error != 0)
        usage("cannot read the password file " + inQuotes(name) + ": " + std::strerror(error));
    if (text.full())
        usage(tooLong());
    if (text.view().starts_with("\xEF\xBB\xBF")) // a byte-order mark some editors write
        text.dropFront(3);
    if (text.endsWith("\r\n"))
        text.shrinkTo(text.view().size() - 2);
    else if (text.endsWith("\n"))
        text.shrinkTo(text.view().size() - 1);
}

#ifdef __unix__
// The next byte of a descriptor; false at its end or on an error.
bool nextByte(int fd, char& c)
{
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1;
    }
}
#endif

// The next byte of in; false at its end. Standard input is read byte by byte
// with read(2), so no buffer of the C or C++ library keeps a copy of a
// password and nothing after its line is taken.
bool nextByte(std::istream& in, char& c)
{
#ifdef __unix__
    if (&in == &std::cin)
        return nextByte(STDIN_FILENO, c);
#endif
    return static_cast<bool>(in.get(c));
}

// One line (its line end not kept) into text, which is left full when the
// line is longer than a password may be; false at the end of the input with
// nothing read.
template <typename Input> bool readPasswordLine(Input&& in, PasswordBytes& text)
{
    bool any = false;
    char c = 0;
    while (nextByte(in, c)) {
        any = true;
        if (c == '\n')
            break;
        text.push(c); // a line too long fills the buffer: the caller refuses it
    }
    c = 0;
    if (!text.full() && text.endsWith("\r"))
        text.shrinkTo(text.view().size() - 1);
    return any;
}

#ifdef __unix__
// The terminal and its settings while echo is off, for a signal that ends the prompt.
int promptTerminal = -1;
termios savedTerminal{};

extern "C" void restoreTerminalAndDie(int signal)
{
    ::tcsetattr(promptTerminal, TCSANOW, &savedTerminal); // async-signal-safe
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The controlling terminal, the prompt's to ask on even when standard input
// and output carry data; -1 when the process has none.
class Terminal {
  public:
    Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    bool open() const { return fd_ >= 0; }

    // Asks on the terminal with echo off; false when nothing was answered.
    bool prompt(const char* text, PasswordBytes& answer) const
    {
        // Echo goes off before the prompt appears, so an answer typed (or sent by a
        // script) as soon as the prompt shows is neither echoed nor flushed away;
        // Ctrl-C at the prompt gives the terminal back with echo on.
        constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
        struct sigaction previous[std::size(kSignals)] = {};
        const bool isTerminal = ::tcgetattr(fd_, &savedTerminal) == 0;
        if (isTerminal) {
            promptTerminal = fd_;
            struct sigaction restore = {};
            restore.sa_handler = restoreTerminalAndDie;
            for (std::size_t i = 0; i < std::size(kSignals); ++i)
                ::sigaction(kSignals[i], &restore, &previous[i]);
            termios quiet = savedTerminal;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(fd_, TCSANOW, &quiet);
        }
        writeAll(fd_, text);
        const bool ok = readPasswordLine(fd_, answer);
        if (isTerminal) {
            ::tcsetattr(fd_, TCSANOW, &savedTerminal);
            for (std::size_t i = 0; i < std::size(kSignals); ++i)
                ::sigaction(kSignals[i], &previous[i], nullptr);
        }
        writeAll(fd_, "\n");
        return ok;
    }

  private:
    int fd_;
};
#endif

#ifdef _WIN32
// The console the process was started from, asked directly (CONIN$ and CONOUT$)
// so that standard input and output may carry data; not open when there is none.
class Terminal {
  public:
    Terminal()
        : in_(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)),
          out_(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr))
    {
    }
    ~Terminal()
    {
        if (in_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(in_);
        if (out_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(out_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    bool open() const
    {
        DWORD mode = 0;
        return in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(in_, &mode);
    }

    // Asks with echo off; false when nothing was answered (end of input, Ctrl+Z).
    bool prompt(const char* text, PasswordBytes& answer) const
    {
        DWORD saved = 0;
        ::GetConsoleMode(in_, &saved);
        ::SetConsoleMode(in_, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD{ENABLE_ECHO_INPUT});
        write(text);
        // One line, read in UTF-16 (the console's own form) and turned into UTF-8.
        std::vector<wchar_t> line(PasswordBytes::kRoom);
        std::size_t length = 0;
        bool ended = false;
        while (!ended && length < line.size()) {
            DWORD read = 0;
            if (!::ReadConsoleW(in_, line.data() + length, static_cast<DWORD>(line.size() - length), &read, nullptr) ||
                read == 0)
                break;
            for (DWORD i = 0; i < read; ++i) {
                if (line[length + i] == L'\n') {
                    ended = true;
                    read = i;
                    break;
                }
            }
            length += read;
        }
        ::SetConsoleMode(in_, saved);
        write("\n");
        while (length > 0 && (line[length - 1] == L'\r' || line[length - 1] == L'\n'))
            --length;
        const bool answered = ended && !(length == 1 && line[0] == 0x1a); // Ctrl+Z: end of input
        if (answered && length > 0) {
            std::vector<char> utf8(length * 4);
            const int n = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(length), utf8.data(),
                                                static_cast<int>(utf8.size()), nullptr, nullptr);
            for (int i = 0; i < n; ++i)
                answer.push(utf8[static_cast<std::size_t>(i)]);
            core::wipeMemory(utf8.data(), utf8.size());
        }
        core::wipeMemory(line.data(), line.size() * sizeof(wchar_t));
        return answered;
    }

  private:
    void write(const char* text) const
    {
        DWORD written = 0;
        ::WriteFile(out_, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    }

    HANDLE in_;
    HANDLE out_;
};
#endif

bool stdoutIsTerminal(const std::ostream& out)
{
#ifdef __unix__
    return &out == &std::cout && ::isatty(STDOUT_FILENO);
#else
    (void)out;
    return false;
#endif
}

// Asks on the controlling terminal (standard input may carry the data); this
// process's own standard input only: a command run in-process has none.
void askTerminal(bool encrypting, bool ownInput, PasswordBytes& text)
{
    constexpr const char* kNoPassword =
        "no password given and no terminal to ask on: use --password-file F or --password-stdin "
        "(ZELKORA_PASSWORD for automation)";
#if defined(__unix__) || defined(_WIN32)
    const Terminal terminal;
    if (!ownInput || !terminal.open())
        usage(kNoPassword);
    if (!terminal.prompt("Password: ", text))
        usage("no password given");
    if (encrypting) {
        PasswordBytes again;
        if (!terminal.prompt("Password again: ", again))
            usage("no password given");
        if (again.view() != text.view())
            usage("the two passwords differ");
    }
#else
    (void)encrypting;
    (void)ownInput;
    (void)text;
    usage(kNoPassword);
#endif
}

core::SecretText readPassword(const Options& o, bool encrypting, std::istream& in)
{
    PasswordBytes text;
    if (o.passwordFile) {
        readPasswordFile(*o.passwordFile, text);
    } else if (o.passwordStdin) {
        readPasswordLine(in, text);
    } else if (char* env = std::getenv("ZELKORA_PASSWORD")) {
        const std::size_t length = std::strlen(env);
        if (length > core::kMaxPasswordBytes)
            usage(tooLong());
        for (std::size_t i = 0; i < length; ++i)
            text.push(env[i]);
        core::wipeMemory(env, length); // no copy left in this process's environment
    } else {
        askTerminal(encrypting, &in == &std::cin, text);
    }
    if (text.view().empty())
        usage("the password is empty");
    if (text.view().size() > core::kMaxPasswordBytes)
        usage(tooLong());
    if (!core::isValidUtf8(text.view()))
        usage("the password is not valid UTF-8 text (different passwords would become the same)");
    return core::SecretText::fromUtf8(text.view());
}

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

// "dir/sub/" of "dir/sub/name", "" of "name".
std::string folderPart(const std::string& path)
{
    const auto slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::string withSeparator(const std::string& folder)
{
    if (folder.empty())
        return folder;
    return kSeparators.find(folder.back()) != std::string_view::npos ? folder : folder + '/';
}

// "SOURCE -> RESULT" and a line break; names holding a line break or a
// backslash are escaped as GNU tools do (the line then starts with "\").
std::string resultLine(const std::string& source, const std::string& result)
{
    if (!core::nameNeedsEscape(source) && !core::nameNeedsEscape(result))
        return source + " -> " + result + '\n';
    return '\\' + core::escapeName(source) + " -> " + core::escapeName(result) + '\n';
}

int runStreaming(const Options& o, bool encrypting, core::SecretText password, std::istream& in, std::ostream& out,
                 std::ostream& err)
{
    const core::Algorithms algorithms{o.cipher, o.hash};
    binaryStandardStreams(&in, &out);
    try {
        core::IstreamSource source(in);
        core::OstreamSink sink(out);
        if (encrypting && o.sealed) {
            core::SealedKeyring keys(password.view());
            core::encryptSealed(*o.cipher, keys, source, sink, 0);
        } else if (encrypting) {
            core::encryptToFormat(algorithms, password.view(), source, sink, 0);
        } else {
            // The first bytes tell the format; the reader gets them back in front of the rest.
            std::uint8_t magic[core::kSealedMagic.size()];
            const std::size_t n = core::readFull(source, magic, sizeof magic);
            const std::span<const std::uint8_t> prefix(magic, n);
            if (!o.classic && core::nearSealedMagic(magic, n)) {
                if (o.cipher || o.hash)
                    errorLine(err, "-: notice: a sealed file names its own cipher; -c and -H were ignored");
                core::SealedKeyring keys(password.view());
                core::decryptSealed(keys, source, sink, 0, nullptr, prefix);
            } else {
                if (o.sealed)
                    throw std::runtime_error(kNotSealed);
                if (!o.cipher || !o.hash)
                    throw core::JobError(core::ReasonCode::ClassicNeedsAlgorithms);
                core::PrefixedSource rest(prefix, source);
                core::decryptFromFormat(algorithms, password.view(), rest, sink, 0);
            }
        }
        password.clear();
        out.flush();
        if (!out)
            throw core::JobError(core::ReasonCode::CannotWriteStandardOutput);
    } catch (const std::exception& e) {
        out.flush(); // what was released stays released: authenticated chunks only
        if (out)     // a failed standard output is reported once, when the command ends
            errorLine(err, std::string("-: ") + e.what());
        return 1;
    }
    return 0;
}

// What the batch works on: each FILE, and with -r the regular files under a
// folder FILE, in the order given (a folder's files in byte order of their
// paths), each with its result's folder.
struct Sources {
    std::vector<core::BatchPlan::Source> planned;
    std::vector<std::string> given;        // per job: the source as the user would spell it
    std::vector<std::string> resultFolder; // per job: the result's folder so spelt (new-file mode)
    std::vector<bool> folderGiven;         // per job: the FILE is a folder (without -r: a failure)
    int refused = 0;                       // names and folders refused before the batch (one line each)
    std::unique_ptr<core::OutputFolders> folders = std::make_unique<core::OutputFolders>();
};

Sources listSources(const Options& o, const QString& outputDir, std::ostream& err)
{
    Sources s;
    auto refuse = [&](const std::string& what) {
        errorLine(err, what);
        ++s.refused;
    };
    // A folder that cannot be made is said once; its files then fail in the batch, each with its reason.
    QSet<QString> said;
    auto folderMade = [&](const QString& why) {
        if (!why.isEmpty() && !said.contains(why)) {
            said.insert(why);
            errorLine(err, why.toStdString());
        }
    };
    for (const std::string& given : o.files) {
        // A name that cannot be represented fails here, before the batch: it never
        // reaches the engine, which could only guess at another file.
        const std::optional<QString> path = core::pathFromBytes(given);
        if (!path) {
            refuse(given + ": " + core::kUnrepresentableName);
            continue;
        }
        if (!o.recursive || !QFileInfo(*path).isDir()) {
            // A missing output folder is made for a file that is there to go into it.
            if (o.outputDir && QFileInfo(*path).isFile())
                folderMade(s.folders->make(outputDir));
            s.planned.push_back({*path, {}});
            s.folderGiven.push_back(QFileInfo(*path).isDir());
            s.given.push_back(given);
            s.resultFolder.push_back(o.outputDir ? withSeparator(*o.outputDir) : folderPart(given));
            continue;
        }
        // With -o the folder is mirrored under OUTDIR by its own name (a root folder has none:
        // its tree goes into OUTDIR itself), and that mirror is not read as a part of the tree.
        const QString name = QFileInfo(QDir::cleanPath(QFileInfo(*path).absoluteFilePath())).fileName();
        QString mirrorRoot;
        std::string shownRoot;
        if (o.outputDir) {
            mirrorRoot = name.isEmpty() ? outputDir : outputDir + QLatin1Char('/') + name;
            shownRoot = withSeparator(*o.outputDir) + (name.isEmpty() ? std::string() : encoded(name) + '/');
        }
        const core::FolderWalk walk = core::walkFolder(*path, mirrorRoot);
        const std::string top = withSeparator(given);
        auto joined = [&](const std::string& rel) { return rel.empty() ? given : top + rel; };
        for (const std::string& rel : walk.unreadable)
            refuse(joined(rel) + ": cannot list this folder");
        for (const std::string& rel : walk.unrepresentable)
            refuse(joined(rel) + ": " + core::kUnrepresentableName);
        for (const QString& rel : walk.files) {
            const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
            const QString relFolder = slash < 0 ? QString() : rel.left(slash);
            core::BatchPlan::Source source{*path + QLatin1Char('/') + rel, {}};
            const std::string shown = joined(encoded(rel));
            if (o.outputDir) {
                folderMade(s.folders->make(outputDir));
                folderMade(s.folders->mirror(*path, mirrorRoot, relFolder));
                source.outputDir = relFolder.isEmpty() ? mirrorRoot : mirrorRoot + QLatin1Char('/') + relFolder;
                s.resultFolder.push_back(shownRoot + (relFolder.isEmpty() ? std::string() : encoded(relFolder) + '/'));
            } else {
                s.resultFolder.push_back(folderPart(shown));
            }
            s.planned.push_back(std::move(source));
            s.folderGiven.push_back(false);
            s.given.push_back(shown);
        }
    }
    return s;
}

} // namespace

int runCrypt(bool encrypting, const Args& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    const std::string cmd = commandName(encrypting);
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (isPasswordArgument(arg))
            return usageError(err, cmd,
                              "the password is never taken from the command line; use --password-file, "
                              "--password-stdin, ZELKORA_PASSWORD or the prompt");
    }
    const CommandLine line = parseCommand(args, kCryptOptions, cmd, helpText(encrypting), out, err);
    if (!line.args)
        return line.exitStatus;
    Options o;
    core::SecretText password;
    core::keepSecretsOutOfCoreDumps(); // before any password byte is read
    try {
        o = validate(*line.args, encrypting);
        if (o.files.size() == 1 && o.files.front() == "-" && stdoutIsTerminal(out))
            usage(std::string("refusing to write ") + (encrypting ? "encrypted" : "decrypted") +
                  " data to a terminal; redirect standard output to a file or a pipe");
        password = readPassword(o, encrypting, in);
        if (o.cipher && !o.cipher->create())
            usage("this build has no implementation of " + std::string(o.cipher->algorithm));
        if (o.hash && !o.hash->create())
            usage("this build has no implementation of " + std::string(o.hash->algorithm));
    } catch (const Usage& u) {
        return usageError(err, cmd, u.message);
    }

    if (encrypting && o.sealed && o.hash)
        errorLine(err, "notice: -H is ignored: sealed files derive their keys with Argon2id");
    if (o.files.size() == 1 && o.files.front() == "-")
        return runStreaming(o, encrypting, std::move(password), in, out, err);

    core::BatchOptions options;
    options.encrypting = encrypting;
    options.algorithms = {o.cipher, o.hash};
    options.naming = o.replace ? core::NamingMode::Replace : core::NamingMode::NewFile;
    options.suffix = QString::fromStdString(o.suffix ? *o.suffix : (encrypting ? "_enc" : "_dec"));
    if (o.outputDir) {
        const std::optional<QString> folder = core::pathFromBytes(*o.outputDir);
        if (!folder)
            return usageError(err, cmd,
                              "the output folder " + inQuotes(*o.outputDir) + ": " + core::kUnrepresentableName);
        options.outputDir = *folder;
    }
    options.createBackup = o.replace && !o.noBackup;
    options.deleteSource = o.deleteSource;
    options.overwrite = o.overwrite;
    options.sealed = o.sealed;
    options.forceClassic = o.classic;

    const Sources sources = listSources(o, options.outputDir, err);
    core::BatchPlan plan(std::move(options), std::move(password));
    plan.addFiles(sources.planned);

    // The first unfinished file's progress (several may run at once; the line
    // follows the batch's order and is cleared before any other line).
    ProgressLine bar(err, ProgressLine::isTerminal(err));
    int barIndex = -1;
    core::BatchCallbacks callbacks;
    callbacks.progress = [&](const core::BatchProgress& p) {
        if (p.fileIndex < p.filesDone)
            return; // a finished file's line is printed already
        if (p.fileIndex != barIndex) {
            barIndex = p.fileIndex;
            const QString& source = plan.jobs()[static_cast<std::size_t>(p.fileIndex)].source;
            bar.start(QFileInfo(source).fileName().toStdString(), p.fileBytes);
        }
        bar.update(p.bytesDone);
    };
    callbacks.fileFinished = [&](int index, const core::FileJob& job, const core::FileOutcome& outcome) {
        bar.clear();
        const std::string& given = sources.given[static_cast<std::size_t>(index)];
        if (outcome.good) {
            // The result as the user would spell it: OUTDIR or the source's folder as typed.
            std::string result = given;
            if (!o.replace)
                result = sources.resultFolder[static_cast<std::size_t>(index)] +
                         QFile::encodeName(QFileInfo(job.result).fileName()).toStdString();
            out << resultLine(given, result);
            out.flush();
            if (!encrypting && outcome.sealed && (o.cipher || o.hash))
                errorLine(err, given + ": notice: a sealed file names its own cipher; -c and -H were ignored");
            if (!outcome.warning.isEmpty())
                errorLine(err, given + ": " + outcome.warning.english().toStdString());
        } else {
            const bool folder = !o.recursive && sources.folderGiven[static_cast<std::size_t>(index)];
            errorLine(err, given + ": " + outcome.reason.english().toStdString() +
                               (outcome.resultExists ? " (--overwrite replaces it)" : "") +
                               (folder ? " (-r walks a folder)" : ""));
        }
    };
    core::BatchRunner runner(plan);
    runner.setJobs(o.jobs);
    // An interrupt stops the batch, which removes its temporaries; the process
    // then ends by that signal. Only the program's own run is watched (a command
    // run in-process leaves the signals to its host).
    InterruptWatch interrupts(&out == &std::cout, [&runner] { runner.cancel(); });
    const core::BatchSummary summary = runner.run(callbacks);
    sources.folders->finish();
    bar.clear();
    interrupts.finish();
    if (!summary.refused.isEmpty()) {
        errorLine(err, summary.refused.english().toStdString());
        return 1;
    }
    return summary.failed == 0 && sources.refused == 0 ? 0 : 1;
}

} // namespace zelkora::cli
