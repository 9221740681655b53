// zelkora-cli encrypt | decrypt: the file batch on the command line.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>

#include "commands.h"
#include "options.h"
#include "zelkora/core/batch.h"
#include "zelkora/core/file_format.h"
#include "zelkora/core/io.h"
#include "zelkora/core/sealed_format.h"
#include "zelkora/core/secret.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

#ifdef __unix__
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace zelkora::cli {

namespace {

namespace core = zelkora::core;
namespace crypto = zelkora::crypto;

const char* commandName(bool encrypting)
{
    return encrypting ? "encrypt" : "decrypt";
}

std::string helpText(bool encrypting)
{
    const std::string cmd = commandName(encrypting);
    const std::string synopsis = encrypting ? " [--sealed] -c CIPHER -H HASH" : " [-c CIPHER -H HASH] [--classic]";
    return "Usage: zelkora-cli " + cmd + synopsis +
           " [password source] [-o OUTDIR] [--suffix S]\n"
           "                           [--replace [--no-backup]] [--delete-source] FILE...\n"
           "\n" +
           (encrypting ? "Encrypts" : "Decrypts") +
           " each FILE in the order given.\n"
           "A classic file (the default) is 8 salt bytes, an IV of one block (block ciphers), then\n"
           "the data, as long as the source. Nothing in it names the cipher or hash or checks the\n"
           "password: a wrong choice decrypts to noise. Every version of Zelkora reads it.\n"
           "A sealed file (encrypt --sealed) names its cipher, derives its keys with Argon2id and\n"
           "authenticates every 64 KiB: a wrong password or a damaged file is reported as\n"
           "\"wrong password or damaged file\" and no result is kept. Older versions cannot read it.\n"
           "\n"
           "Options:\n"
           "  -c, --cipher CIPHER    cipher slug or display name, any case (see 'zelkora-cli list')\n"
           "  -H, --hash HASH        hash slug or display name, any case" +
           (encrypting ? " (not with --sealed)"
                       : "\n                         (-c and -H: classic files only; a sealed file names its own\n"
                         "                         cipher, and -c/-H given for it are ignored with a notice)") +
           "\n" +
           (encrypting ? "      --sealed           write the sealed (authenticated) format\n"
                       : "      --classic          read every FILE as classic, even one that starts like a\n"
                         "                         sealed file (needs -c and -H)\n") +
           "      --password-file F  the password is the text of F (UTF-8, one trailing \"\\n\" or\n"
           "                         \"\\r\\n\" removed)\n"
           "      --password-stdin   the password is the first line of standard input\n"
           "                         otherwise ZELKORA_PASSWORD, otherwise a prompt without echo\n"
           "                         when standard input is a terminal" +
           (encrypting ? " (asked twice)" : "") +
           "\n"
           "                         (never a plain argument; an empty password is refused)\n"
           "  -o, --output-dir DIR   folder of the results (default: each source's own folder)\n"
           "      --suffix S         put S before the last extension of the result's name\n"
           "                         (default \"" +
           (encrypting ? "_enc" : "_dec") +
           "\")\n"
           "      --replace          the result takes the source's place; a .bak copy of the\n"
           "                         source is kept beside it\n"
           "      --no-backup        with --replace: keep no .bak copy\n"
           "      --delete-source    remove each source once its result is complete\n"
           "                         (not with --replace)\n"
           "  -h, --help             show this text\n"
           "\n"
           "FILE \"-\" (alone) reads standard input and writes standard output; a sealed file\n"
           "releases only data already authenticated and stops with status 1 at the first fault.\n"
           "Prints \"SOURCE -> RESULT\" per finished file; each failure is one line on standard\n"
           "error naming the file and the reason, and the batch goes on.\n"
           "Exit status: 0 all done, 1 a file failed, 2 usage error.\n";
}

constexpr OptionDef kCryptOptions[] = {
    {"cipher", 'c', true},       {"hash", 'H', true},  {"password-file", 0, true}, {"password-stdin", 0, false},
    {"output-dir", 'o', true},   {"suffix", 0, true},  {"replace", 0, false},      {"no-backup", 0, false},
    {"delete-source", 0, false}, {"sealed", 0, false}, {"classic", 0, false},
};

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
    bool sealed = false;
    bool classic = false;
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

    o.sealed = a.has("sealed");
    o.classic = a.has("classic");

    if (o.sealed && !encrypting)
        usage("--sealed goes with encrypt; decrypt recognises a sealed file by itself");
    if (o.classic && encrypting)
        usage("--classic goes with decrypt; encrypt writes the classic format unless --sealed is given");
    if (encrypting && !o.cipher)
        usage("no cipher given (-c CIPHER)");
    if (encrypting && !o.sealed && !o.hash)
        usage("no hash given (-H HASH)");
    if (!encrypting && (o.cipher || o.hash || o.classic) && !(o.cipher && o.hash))
        usage(o.cipher ? "no hash given (-H HASH)" : "no cipher given (-c CIPHER)");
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
    if (o.replace && (o.outputDir || o.suffix))
        usage("--replace writes the result in the source's place; -o and --suffix do not apply");
    if (o.suffix) {
        const QString problem = core::suffixProblem(QFile::decodeName(QByteArray::fromStdString(*o.suffix)));
        if (!problem.isEmpty())
            usage(problem.toStdString() + "; a suffix is a part of the result's name");
    }
    if (std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
        if (o.files.size() != 1)
            usage("\"-\" (standard input to standard output) must be the only FILE");
        if (o.replace || o.deleteSource || o.outputDir || o.suffix)
            usage("\"-\" writes standard output; --replace, --delete-source, -o and --suffix do not apply");
        if (o.passwordStdin && !o.passwordFile)
            usage("--password-stdin cannot be used when standard input carries the data (\"-\")");
    }
    return o;
}

std::string stripOneNewline(std::string text)
{
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    else if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Wipes a std::string's bytes before it goes away.
struct WipedString {
    std::string text;
    ~WipedString() { core::wipeMemory(text.data(), text.capacity()); }
};

#ifdef __unix__
// The terminal's settings while echo is off, for a signal that ends the prompt.
termios savedTerminal{};

extern "C" void restoreTerminalAndDie(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal); // async-signal-safe
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

bool promptPassword(const char* prompt, WipedString& answer)
{
    // Echo goes off before the prompt appears, so an answer typed (or sent by a
    // script) as soon as the prompt shows is neither echoed nor flushed away;
    // Ctrl-C at the prompt gives the terminal back with echo on.
    constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous[std::size(kSignals)] = {};
    const bool tty = ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    if (tty) {
        struct sigaction restore = {};
        restore.sa_handler = restoreTerminalAndDie;
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &restore, &previous[i]);
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool ok = static_cast<bool>(std::getline(std::cin, answer.text));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &previous[i], nullptr);
    }
    std::fputs("\n", stderr);
    return ok;
}
#endif

bool stdinIsTerminal(const std::istream& in)
{
#ifdef __unix__
    return &in == &std::cin && ::isatty(STDIN_FILENO);
#else
    (void)in;
    return false;
#endif
}

bool stderrIsTerminal(const std::ostream& err)
{
#ifdef __unix__
    return &err == &std::cerr && ::isatty(STDERR_FILENO);
#else
    (void)err;
    return false;
#endif
}

core::SecretText readPassword(const Options& o, bool encrypting, std::istream& in)
{
    WipedString text;
    if (o.passwordFile) {
        std::ifstream file(*o.passwordFile, std::ios::binary);
        if (!file)
            usage("cannot read the password file " + inQuotes(*o.passwordFile));
        std::ostringstream all;
        all << file.rdbuf();
        text.text = stripOneNewline(all.str());
    } else if (o.passwordStdin) {
        std::getline(in, text.text);
        if (!text.text.empty() && text.text.back() == '\r')
            text.text.pop_back();
    } else if (char* env = std::getenv("ZELKORA_PASSWORD")) {
        text.text = env;
        core::wipeMemory(env, std::strlen(env)); // no copy left in this process's environment
    } else if (stdinIsTerminal(in)) {
#ifdef __unix__
        if (!promptPassword("Password: ", text))
            usage("no password given");
        if (encrypting) {
            WipedString again;
            if (!promptPassword("Password again: ", again))
                usage("no password given");
            if (again.text != text.text)
                usage("the two passwords differ");
        }
#endif
    } else {
        usage("no password given (use --password-file, --password-stdin, ZELKORA_PASSWORD or a terminal)");
    }
    if (text.text.empty())
        usage("the password is empty");
    return core::SecretText::fromUtf8(text.text);
}

// Percentage and MB/s on a terminal, at most a few times a second.
class TerminalProgress {
  public:
    explicit TerminalProgress(bool enabled) : enabled_(enabled) {}
    void startFile(const QString& name)
    {
        name_ = QFileInfo(name).fileName().toStdString();
        start_ = last_ = std::chrono::steady_clock::now();
        shown_ = false;
        active_ = true;
    }
    void update(std::uint64_t done, std::uint64_t total)
    {
        if (!enabled_ || !active_)
            return; // the batch's count moves after a file's line: nothing to show then
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double mbps = seconds > 0 ? static_cast<double>(done) / 1e6 / seconds : 0.0;
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        std::fprintf(stderr, "\r%s: %3d%%  %.1f MB/s ", name_.c_str(), percent, mbps);
        std::fflush(stderr);
        shown_ = true;
    }
    void endFile()
    {
        if (enabled_ && shown_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
        shown_ = false;
        active_ = false;
    }

  private:
    bool enabled_;
    bool shown_ = false;
    bool active_ = false;
    std::string name_;
    std::chrono::steady_clock::time_point start_, last_;
};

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

std::string withSeparator(const std::string& folder)
{
    return kSeparators.find(folder.back()) != std::string_view::npos ? folder : folder + '/';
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
            if (!o.classic && core::startsWithSealedMagic(magic, n)) {
                if (o.cipher || o.hash)
                    errorLine(err, "-: notice: a sealed file names its own cipher; -c and -H were ignored");
                core::SealedKeyring keys(password.view());
                core::decryptSealed(keys, source, sink, 0, nullptr, prefix);
            } else {
                if (!o.cipher || !o.hash)
                    throw core::JobError("it is not a sealed file; a classic file is decrypted with its cipher and "
                                         "hash, which were not given");
                core::PrefixedSource rest(prefix, source);
                core::decryptFromFormat(algorithms, password.view(), rest, sink, 0);
            }
        }
        password.clear();
        out.flush();
        if (!out)
            throw core::JobError("cannot write standard output");
    } catch (const std::exception& e) {
        out.flush(); // what was released stays released: authenticated chunks only
        errorLine(err, std::string("-: ") + e.what());
        return 1;
    }
    return 0;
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
    try {
        o = validate(*line.args, encrypting);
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
    if (o.outputDir)
        options.outputDir = QFile::decodeName(QByteArray::fromStdString(*o.outputDir));
    options.createBackup = o.replace && !o.noBackup;
    options.deleteSource = o.deleteSource;
    options.sealed = o.sealed;
    options.forceClassic = o.classic;

    core::BatchPlan plan(std::move(options), std::move(password));
    QStringList files;
    for (const std::string& f : o.files)
        files << QFile::decodeName(QByteArray::fromStdString(f));
    plan.addFiles(files);

    TerminalProgress bar(stderrIsTerminal(err));
    core::BatchCallbacks callbacks;
    callbacks.fileStarted = [&](int, const core::FileJob& job) { bar.startFile(job.source); };
    callbacks.progress = [&](const core::BatchProgress& p) { bar.update(p.bytesDone, p.fileBytes); };
    callbacks.fileFinished = [&](int index, const core::FileJob& job, const core::FileOutcome& outcome) {
        bar.endFile();
        const std::string& given = o.files[static_cast<std::size_t>(index)];
        if (outcome.good) {
            // The result as the user would spell it: OUTDIR or the source's folder as typed.
            std::string result = given;
            if (!o.replace) {
                const std::string folder = o.outputDir ? withSeparator(*o.outputDir) : folderPart(given);
                result = folder + QFile::encodeName(QFileInfo(job.result).fileName()).toStdString();
            }
            out << given << " -> " << result << "\n";
            out.flush();
            if (!encrypting && outcome.sealed && (o.cipher || o.hash))
                errorLine(err, given + ": notice: a sealed file names its own cipher; -c and -H were ignored");
            if (!outcome.warning.isEmpty())
                errorLine(err, given + ": " + outcome.warning.toStdString());
        } else {
            errorLine(err, given + ": " + outcome.reason.toStdString());
        }
    };
    core::BatchRunner runner(plan);
    const core::BatchSummary summary = runner.run(callbacks);
    if (!summary.refused.isEmpty()) {
        errorLine(err, summary.refused.toStdString());
        return 1;
    }
    return summary.failed == 0 ? 0 : 1;
}

} // namespace zelkora::cli
