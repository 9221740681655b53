// zelkora-cli encrypt/decrypt: usage errors in-process, the rest end to end.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <openssl/evp.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>

#include "cli_process.h"
#include "zelkora/core/files/file_format.h"
#include "zelkora/core/files/staged_file.h"
#include "zelkora/crypto/catalogue.h"

namespace {

namespace zc = zelkora::core;
namespace zk = zelkora::crypto;

// Runs the program inside the test process: "encrypt" or "decrypt" is put in front of the given
// words, and input is passed on to runInProcess.
zktest::CliResult crypt(bool encrypting, const std::vector<std::string>& args, const std::string& input = {})
{
    return zktest::runInProcess(zktest::concat({encrypting ? "encrypt" : "decrypt"}, args), input);
}

// Every usage mistake gives status 2 and no standard output. Standard error holds exactly one line
// that starts with "zelkora-cli: ", names the problem and points to the command's --help.
TEST(CryptCli, UsageErrorsAreOneLinePointingToHelp)
{
    ::unsetenv("ZELKORA_PASSWORD");
    QTemporaryDir tmp;
    const std::string empty = (tmp.path() + "/empty").toStdString();
    // A fresh stream flushed and closed at once leaves a file of zero bytes, used for the "the
    // password is empty" case.
    std::ofstream(empty).flush();
    const std::string pw = (tmp.path() + "/pw").toStdString();
    // A readable, non-empty password lets the case with no FILE fail on the missing file alone.
    std::ofstream(pw) << "secret\n";
    // Each entry pairs an argument list with a phrase that must appear in the error. Several
    // --jobs entries check that the bad value is quoted back as typed, including an empty one and
    // one too large for any integer.
    const struct {
        std::vector<std::string> args;
        const char* what;
    } cases[] = {
        {{}, "no FILE"}, // sealed Rijndael by default: a cipher and a hash are for classic files
        {{"-H", "sha1", "f"}, "no cipher"},
        {{"--classic", "-c", "rijndael", "f"}, "no hash"},
        {{"-c", "nosuch", "-H", "sha1", "f"}, "unknown cipher 'nosuch'"},
        {{"-c", "aes", "-H", "sha3", "f"}, "unknown hash 'sha3'"},
        {{"-c", "aes", "-H", "sha1", "--password-file", pw}, "no FILE"},
        {{"-c"}, "needs a value"},
        {{"-c", "aes", "-H", "sha1", "--password", "x", "f"}, "never taken from the command line"},
        {{"-c", "aes", "-H", "sha1", "-p", "x", "f"}, "never taken from the command line"},
        {{"-c", "aes", "-H", "sha1", "--password=x", "f"}, "never taken from the command line"},
        {{"-c", "aes", "-c", "des", "-H", "sha1", "f"}, "option '-c' given more than once"},
        {{"-c", "aes", "-H", "sha1", "--frobnicate", "f"}, "unknown option '--frobnicate'"},
        {{"-c", "aes", "-H", "sha1", "--no-backup", "f"}, "--no-backup"},
        {{"-c", "aes", "-H", "sha1", "--replace", "--delete-source", "f"}, "do not go together"},
        {{"-c", "aes", "-H", "sha1", "--replace", "-o", "d", "f"}, "-o and --suffix do not apply"},
        {{"-c", "aes", "-H", "sha1", "--suffix", "_x/../../escaped", "f"}, "holds a path separator"},
        {{"-c", "aes", "-H", "sha1", "--suffix", "_x\\y", "f"}, "holds a path separator"},
        {{"-c", "aes", "-H", "sha1", "-", "f"}, "must be the only FILE"},
        {{"-c", "aes", "-H", "sha1", "--password-stdin", "-"}, "standard input carries the data"},
        {{"-c", "aes", "-H", "sha1", "f"}, "no password given"},
        {{"-c", "aes", "-H", "sha1", "--password-file", empty, "f"}, "the password is empty"},
        {{"-c", "aes", "-H", "sha1", "--password-file", "/nonexistent/pw", "f"}, "cannot read the password file"},
        {{"-c", "aes", "-H", "sha1", "--jobs", "0", "f"}, "--jobs takes a whole number from 1 to 1024, not '0'"},
        {{"-c", "aes", "-H", "sha1", "--jobs", "1025", "f"}, "not '1025'"},
        {{"-c", "aes", "-H", "sha1", "--jobs=-2", "f"}, "not '-2'"},
        {{"-c", "aes", "-H", "sha1", "--jobs", "two", "f"}, "not 'two'"},
        {{"-c", "aes", "-H", "sha1", "--jobs", "1.5", "f"}, "not '1.5'"},
        {{"-c", "aes", "-H", "sha1", "--jobs=", "f"}, "not ''"},
        {{"-c", "aes", "-H", "sha1", "--jobs", "99999999999999999999", "f"}, "--jobs takes a whole number"},
        {{"-c", "aes", "-H", "sha1", "f", "--jobs"}, "needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const zktest::CliResult r = crypt(true, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        // rfind with start position 0 only matches at the very beginning, so this checks the
        // prefix.
        EXPECT_EQ(r.err.rfind("zelkora-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        // If the first newline is also the last character, the error is a single line ending in a
        // newline.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find("(see 'zelkora-cli encrypt --help')"), std::string::npos) << r.err;
    }
    // The hint names the command being run, so a decrypt mistake points to decrypt's help.
    EXPECT_NE(crypt(false, {"-c", "aes"}).err.find("(see 'zelkora-cli decrypt --help')"), std::string::npos);
    // An empty line on standard input counts as an empty password, not as a missing one.
    EXPECT_NE(crypt(true, {"--password-stdin", "-c", "aes", "-H", "md5", "f"}, "\n").err.find("empty"),
              std::string::npos);
}

TEST(CryptCli, Help)
{
    for (bool enc : {true, false}) {
        // --help is the last word, after an unknown cipher and an unknown option, and still prints
        // usage with status 0 and nothing on standard error.
        const zktest::CliResult r = crypt(enc, {"-c", "nosuch", "--bogus", "--help"}); // --help wins over mistakes
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(enc ? "Usage: zelkora-cli encrypt" : "Usage: zelkora-cli decrypt", 0), 0u);
        EXPECT_NE(r.out.find("--password-file"), std::string::npos);
        EXPECT_TRUE(r.err.empty());
    }
}

// ---------------------------------------------------------------------------
// End to end: these need a cipher and a hash from the catalogue.

struct Pair {
    // Stays null when the catalogue has no usable entry; the fixture then skips its tests.
    const zk::CipherInfo* cipher = nullptr;
    const zk::HashInfo* hash = nullptr;
};

// Prefers rijndael and sha256. If either is missing or its create() yields nothing, the first
// catalogue entry whose create() yields something is taken instead. For example, with no working
// rijndael, the first working cipher in catalogue order is used.
Pair implementedPair()
{
    Pair p;
    const auto* c = zk::catalogue::findCipher("rijndael");
    const auto* h = zk::catalogue::findHash("sha256");
    // findCipher may return null, so the pointer is tested before create() is called.
    p.cipher = c && c->create() ? c : nullptr;
    p.hash = h && h->create() ? h : nullptr;
    for (const auto& ci : zk::catalogue::ciphers())
        if (!p.cipher && ci.create())
            p.cipher = &ci;
    for (const auto& hi : zk::catalogue::hashes())
        if (!p.hash && hi.create())
            p.hash = &hi;
    return p;
}

// The end-to-end tests run in a temporary folder with a password file; most of them run the real
// binary.
class CryptEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override
    {
        pair_ = implementedPair();
        // The skip happens in SetUp, so the test bodies never run with a null cipher or hash.
        if (!pair_.cipher || !pair_.hash)
            GTEST_SKIP() << "no cipher and hash implemented yet";
        // Display names, any case, work as well as slugs.
        cipherArg_ =
            QString::fromUtf8(pair_.cipher->algorithm.data(), static_cast<qsizetype>(pair_.cipher->algorithm.size()))
                .toUpper()
                .toStdString();
        hashArg_ = std::string(pair_.hash->slug);
        pwFile_ = path("pw.txt");
        // UTF-8 "héllo wörld" followed by CRLF. Tests that compare against the u16 password rely
        // on the program dropping the trailing CRLF.
        zktest::writeFile(QString::fromStdString(pwFile_), "h\xc3\xa9llo w\xc3\xb6rld\r\n");
        // Makes the relative names in the command lines resolve inside the temporary folder, both
        // for in-process runs and for child processes started from here.
        QDir::setCurrent(tmp_.path());
    }
    std::string path(const char* name) const { return (tmp_.path() + "/" + name).toStdString(); }
    QString qpath(const char* name) const { return tmp_.path() + "/" + name; }
    std::vector<std::string> line(const std::string& command, const std::vector<std::string>& more) const
    {
        // Builds "command -c cipher -H hash --password-file pw.txt" followed by the given words.
        return zktest::CryptLine{cipherArg_, hashArg_, pwFile_}(command, more);
    }
    // The same cipher and hash, in the form the engine's functions take, to cross-check the
    // program's files.
    zc::Algorithms algorithms() const { return {pair_.cipher, pair_.hash}; }

    QTemporaryDir tmp_;
    Pair pair_;
    std::string cipherArg_, hashArg_, pwFile_;
};

TEST_F(CryptEndToEnd, BatchRoundTripWithLinesAndFailures)
{
    // 70000 bytes span several blocks, while 3 bytes is shorter than one block.
    const QByteArray a = zktest::randomData(70000, 1), b = zktest::randomData(3, 2);
    zktest::writeFile(qpath("a.txt"), a);
    zktest::writeFile(qpath("b"), b);
    // A missing file in the middle fails on its own (status 1); the files around it are still
    // processed.
    auto enc = zktest::runCli(line("encrypt", {"a.txt", "missing.txt", "b"}));
    EXPECT_EQ(enc.status, 1);
    EXPECT_EQ(enc.out, "a.txt -> a_enc.txt\nb -> b_enc\n");
    EXPECT_NE(enc.err.find("missing.txt: the file does not exist"), std::string::npos) << enc.err;
    // The result is exactly the data plus the header, so encryption adds no padding. For example,
    // 70000 bytes plus headerBytes of the cipher.
    EXPECT_EQ(QFileInfo(qpath("a_enc.txt")).size(), 70000 + static_cast<qint64>(zc::headerBytes(*pair_.cipher)));

    // An absolute path comes back absolute in the result line, with the result beside it.
    auto dec = zktest::runCli(line("decrypt", {path("a_enc.txt"), "b_enc"}));
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, path("a_enc.txt") + " -> " + path("a_enc_dec.txt") + "\nb_enc -> b_enc_dec\n");
    EXPECT_EQ(zktest::readFile(qpath("a_enc_dec.txt")), a);
    EXPECT_EQ(zktest::readFile(qpath("b_enc_dec")), b);
}

// --jobs N: a big first file is still written while the small ones behind it
// are done; the lines (and a failure between them) still come in the order given.
TEST_F(CryptEndToEnd, SeveralJobsKeepTheLinesInOrder)
{
    std::vector<QByteArray> data;
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
        // The first file is 8 MiB (8 << 20 bytes), while the others hold 10 to 40 bytes. With 3
        // jobs the small ones finish first, yet their lines must still wait for f0's.
        data.push_back(zktest::randomData(i == 0 ? 8 << 20 : 10 * i, 60 + i));
        zktest::writeFile(qpath(names.back().c_str()), data.back());
    }
    // missing.bin sits between f1 and f2, so its failure must not shift or reorder the success
    // lines.
    const std::vector<std::string> given{names[0], names[1], "missing.bin", names[2], names[3], names[4]};
    for (const char* jobs : {"3", "1"}) {
        SCOPED_TRACE(jobs);
        // The second round writes the same results again, so without --overwrite every file would
        // fail as already existing.
        std::vector<std::string> more{"--jobs", jobs, "--overwrite"}; // the second round replaces the first's
        more.insert(more.end(), given.begin(), given.end());
        auto enc = zktest::runCli(line("encrypt", more));
        EXPECT_EQ(enc.status, 1);
        std::string lines;
        for (const auto& n : names)
            lines += n + " -> " + n.substr(0, 2) + "_enc.bin\n";
        EXPECT_EQ(enc.out, lines);
        EXPECT_NE(enc.err.find("missing.bin: the file does not exist"), std::string::npos) << enc.err;
        std::vector<std::string> encrypted;
        for (const auto& n : names)
            encrypted.push_back(n.substr(0, 2) + "_enc.bin");
        // The decrypt options are put in front of the names; --overwrite is needed because the
        // first round's _dec files are still there.
        encrypted.insert(encrypted.begin(), {"--jobs", jobs, "--overwrite"});
        auto dec = zktest::runCli(line("decrypt", encrypted));
        EXPECT_EQ(dec.status, 0) << dec.err;
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(zktest::readFile(qpath((names[i].substr(0, 2) + "_enc_dec.bin").c_str())), data[i]) << i;
    }
}

// Files of the CLI decrypt in the engine, and the engine's files in the CLI;
// every password source gives the same key (the file's one trailing CRLF removed).
TEST_F(CryptEndToEnd, PasswordSourcesAndTheEngineAgree)
{
    const QByteArray data = zktest::randomData(20000, 3);
    zktest::writeFile(qpath("p.bin"), data);
    const std::u16string password = u"h\u00e9llo w\u00f6rld";
    // The password comes from the environment here. The suffix ".x" goes before the extension,
    // giving p.x.bin.
    auto env = zktest::runCli({"encrypt", "-c", cipherArg_, "-H", hashArg_, "--suffix", ".x", "p.bin"}, {},
                              {{"ZELKORA_PASSWORD", "h\xc3\xa9llo w\xc3\xb6rld"}});
    ASSERT_EQ(env.status, 0) << env.err;
    // The engine decrypts the program's file with the same password as UTF-16, so both build the
    // same key.
    EXPECT_EQ(zktest::decryptClassic(algorithms(), password, zktest::readFile(qpath("p.x.bin"))), data);
    // The line on standard input ends in "\n", which must not become part of the password.
    auto viaStdin = zktest::runCli({"decrypt", "-c", cipherArg_, "-H", hashArg_, "--password-stdin", "p.x.bin"},
                                   "h\xc3\xa9llo w\xc3\xb6rld\n");
    ASSERT_EQ(viaStdin.status, 0) << viaStdin.err;
    EXPECT_EQ(zktest::readFile(qpath("p.x_dec.bin")), data);

    {
        QFile out(qpath("engine.enc"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        zk::MemorySource in(data.constData(), static_cast<std::size_t>(data.size()));
        // Adapts the engine's byte sink to the QFile, writing each chunk straight through.
        struct Sink : zk::ByteSink {
            QFile& f;
            explicit Sink(QFile& file) : f(file) {}
            void write(const void* b, std::size_t n) override
            {
                f.write(static_cast<const char*>(b), static_cast<qint64>(n));
            }
        } sink(out);
        zc::encryptToFormat(algorithms(), password, in, sink, 0);
    }
    // Uses the password file with its CRLF, so a third password source must give the same key.
    auto fromFile = zktest::runCli(line("decrypt", {"engine.enc"}));
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(zktest::readFile(qpath("engine_dec.enc")), data);
}

// The result line spells folders as the user typed them; the suffix goes before
// the last extension of the name (never one of a folder), exactly as typed.
TEST_F(CryptEndToEnd, ResultLinesAndNames)
{
    QDir(tmp_.path()).mkpath("d.v2");
    QDir(tmp_.path()).mkpath("out");
    // "d.v2" puts a dot in a folder name; "archive.tar.gz" has two extensions.
    for (const char* name : {"x.txt", "d.v2/README", "archive.tar.gz"})
        zktest::writeFile(qpath(name), "data");
    zktest::CliResult r = zktest::runInProcess(line("encrypt", {"./x.txt", "d.v2/README", "archive.tar.gz"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Folders keep their spelling ("./" stays). README has no extension, so the suffix goes at the
    // end and the folder's ".v2" is ignored. For archive.tar.gz, only the last extension ".gz"
    // moves behind the suffix.
    EXPECT_EQ(r.out, "./x.txt -> ./x_enc.txt\nd.v2/README -> d.v2/README_enc\narchive.tar.gz -> archive.tar_enc.gz\n");
    // The suffix ".." is taken literally: "x_enc" + ".." + ".txt" gives x_enc...txt. The trailing
    // slash of "out/" is not doubled in the path.
    r = zktest::runInProcess(line("decrypt", {"-o", "out/", "--suffix", "..", "x_enc.txt"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "x_enc.txt -> out/x_enc...txt\n");
    EXPECT_EQ(zktest::readFile(qpath("out/x_enc...txt")), "data");
}

// An independent decryption: key = SHA-256(salt || UTF-16LE password), then
// OpenSSL's AES-256-CBC without padding over the body's full blocks.
TEST_F(CryptEndToEnd, FullBlocksDecryptWithOpenSsl)
{
    // 4 × 8192 + 21 = 32789 bytes, of which 32784 form 2049 full AES blocks. The 5 tail bytes are
    // not checked here.
    const QByteArray data = zktest::randomData(4 * 8192 + 21, 7);
    zktest::writeFile(qpath("o.bin"), data);
    // "SHA256" in upper case checks that hash names are matched regardless of case.
    const zktest::CliResult r = zktest::runInProcess(zktest::CryptLine{"aes", "SHA256", pwFile_}("encrypt", {"o.bin"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const QByteArray file = zktest::readFile(qpath("o_enc.bin"));
    // The file is an 8-byte salt, a 16-byte IV and a body as long as the data.
    ASSERT_EQ(file.size(), 8 + 16 + data.size());
    const std::u16string password = u"h\u00e9llo w\u00f6rld";
    QByteArray keyInput = file.left(8);
    // Appends each UTF-16 unit as low byte then high byte. For example, 'é' (U+00E9) becomes E9
    // 00.
    for (char16_t unit : password)
        keyInput.append(static_cast<char>(unit & 0xFF)).append(static_cast<char>(unit >> 8));
    unsigned char key[32];
    unsigned keyLength = 0;
    // SHA-256 yields exactly the 32 bytes an AES-256 key needs.
    ASSERT_EQ(EVP_Digest(keyInput.constData(), static_cast<std::size_t>(keyInput.size()), key, &keyLength, EVP_sha256(),
                         nullptr),
              1);
    const int full = static_cast<int>(data.size()) / 16 * 16;
    std::vector<unsigned char> plain(static_cast<std::size_t>(full));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The IV is read from bytes 8 to 23 of the file.
    ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key,
                                 reinterpret_cast<const unsigned char*>(file.constData() + 8)),
              1);
    // With padding on, OpenSSL would hold back the final block as possible padding, and n would
    // come up short.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // The body starts at byte 24; only its full blocks are given.
    EVP_DecryptUpdate(ctx, plain.data(), &n, reinterpret_cast<const unsigned char*>(file.constData() + 24), full);
    EVP_CIPHER_CTX_free(ctx);
    ASSERT_EQ(n, full);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(plain.data()), full), data.left(full));
}

// Runs the program with a pseudo-terminal as standard input, output and error,
// sending answers[i] once the (i+1)-th "Password" prompt has shown.
// echoAfter: whether the terminal echoes once the program has ended. With
// inputPath and outputPath, standard input and output are those files instead
// (the terminal stays the controlling one, and standard error).
zktest::CliResult runOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& answers,
                                bool* echoAfter = nullptr, const std::string& inputPath = {},
                                const std::string& outputPath = {})
{
    // If no pseudo-terminal can be had, the result stays empty with status 0.
    zktest::CliResult r;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return r;
    // The path of the terminal side that the child will open.
    const std::string terminal = ::ptsname(master);
    std::vector<std::string> words{ZK_CLI_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    // Child process: start a new session, open the terminal and make it its standard streams, then
    // run the program.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        // After setsid the child has no controlling terminal, so opening the terminal here makes
        // it the controlling one on Linux.
        const int t = ::open(terminal.c_str(), O_RDWR);
        ::dup2(inputPath.empty() ? t : ::open(inputPath.c_str(), O_RDONLY), 0);
        ::dup2(outputPath.empty() ? t : ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(t, 2);
        ::unsetenv("ZELKORA_PASSWORD");
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        // execv needs a null-terminated argument array; if exec fails, _exit(127) ends the child
        // without running the parent's clean-up.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Reads until nothing arrives for 20 s or the read fails. Each time, it counts every
    // "Password" seen so far and sends one answer per new prompt. For example, after "Password:"
    // one answer has gone; "Password again:" raises the count to 2 and sends the second.
    std::size_t answered = 0;
    for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 20000) > 0;) {
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO once the program has ended
        r.out.append(buffer, static_cast<std::size_t>(n));
        std::size_t prompts = 0;
        // Counting over the whole output, with the answered count kept across reads, means a
        // prompt split between two reads is answered once.
        for (auto at = r.out.find("Password"); at != std::string::npos; at = r.out.find("Password", at + 1))
            ++prompts;
        for (; answered < std::min(prompts, answers.size()); ++answered)
            (void)!::write(master, answers[answered].data(), answers[answered].size());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The terminal's settings are read through the master after the program ended, to see whether
    // echo was turned back on.
    termios settings{};
    if (echoAfter)
        *echoAfter = ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    ::close(master);
    // A normal exit gives its code; death by a signal gives the negative signal number, so Ctrl-C
    // reads as -SIGINT.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return r;
}

// Without another source the password is asked on the terminal, without echo,
// twice when encrypting; a mismatch or an empty answer is a usage error.
TEST_F(CryptEndToEnd, PromptsOnATerminalWithoutEcho)
{
    zktest::writeFile(qpath("t.txt"), "terminal");
    const std::vector<std::string> enc{"encrypt", "-c", cipherArg_, "-H", hashArg_, path("t.txt")};
    // Encrypting asks twice, so two matching answers are sent.
    auto r = runOnTerminal(enc, {"pa55word\n", "pa55word\n"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Password again"), std::string::npos) << r.out;
    // The typed password must not show in the terminal output; if it appeared, the terminal was
    // echoing.
    EXPECT_EQ(r.out.find("pa55word"), std::string::npos) << "echoed: " << r.out;
    r = runOnTerminal({"decrypt", "-c", cipherArg_, "-H", hashArg_, path("t_enc.txt")}, {"pa55word\n"});
    EXPECT_EQ(r.status, 0) << r.out;
    // Decrypting asks only once: no "again" prompt.
    EXPECT_EQ(r.out.find("again"), std::string::npos) << r.out;
    EXPECT_EQ(zktest::readFile(qpath("t_enc_dec.txt")), "terminal");
    // Answers that do not match, and empty answers, are usage errors (status 2).
    EXPECT_EQ(runOnTerminal(enc, {"one\n", "two\n"}).status, 2);
    EXPECT_EQ(runOnTerminal(enc, {"\n", "\n"}).status, 2);
    bool echo = false;
    // "\x03" is the terminal's interrupt character, so the program dies by SIGINT while it is
    // prompting.
    EXPECT_EQ(runOnTerminal(enc, {"\x03"}, &echo).status, -SIGINT); // Ctrl-C at the prompt
    EXPECT_TRUE(echo) << "the terminal was left without echo";
}

// Data on standard input ("tar c dir | zelkora-cli encrypt - > x"): the
// password is asked on the controlling terminal; without one, the error says
// how to give it.
TEST_F(CryptEndToEnd, PromptsOnTheTerminalWhenStandardInputCarriesTheData)
{
    const QByteArray data = zktest::randomData(20000, 9);
    zktest::writeFile(qpath("in.bin"), data);
    const std::vector<std::string> enc{"encrypt", "-c", cipherArg_, "-H", hashArg_, "-"};
    // Data comes from in.bin and goes to out.enc, while the prompts still go to the terminal.
    auto r = runOnTerminal(enc, {"pa55word\n", "pa55word\n"}, nullptr, path("in.bin"), path("out.enc"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Password again"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("pa55word"), std::string::npos) << "echoed: " << r.out;
    // Decrypts with the password from the environment, to check the prompted password was used as
    // typed.
    const auto dec = zktest::runCli({"decrypt", "-c", cipherArg_, "-H", hashArg_, "-"},
                                    zktest::readFile(qpath("out.enc")), {{"ZELKORA_PASSWORD", "pa55word"}});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(QByteArray::fromStdString(dec.out), data);

    // runCli gives the child no controlling terminal, so with data on standard input there is
    // nowhere to ask.
    const auto none = zktest::runCli(enc, data); // no controlling terminal
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no terminal to ask on: use --password-file F"), std::string::npos) << none.err;
}

TEST_F(CryptEndToEnd, StreamsStandardInputToStandardOutput)
{
    // 3 × 8192 + 5 = 24581 bytes, so the stream ends in a partial block.
    const QByteArray data = zktest::randomData(3 * 8192 + 5, 4);
    auto enc = zktest::runCli(line("encrypt", {"-"}), data);
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(enc.out.size(), static_cast<std::size_t>(data.size()) + zc::headerBytes(*pair_.cipher));
    auto dec = zktest::runCli(line("decrypt", {"-"}), QByteArray::fromStdString(enc.out));
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(QByteArray::fromStdString(dec.out), data);
    // Standard error is a pipe here, not a terminal.
    EXPECT_TRUE(dec.err.empty()) << "no progress when stderr is not a terminal";
    // Three bytes cannot hold a header, so this is a failed file (status 1), not a usage error.
    auto tooShort = zktest::runCli(line("decrypt", {"-"}), "abc");
    EXPECT_EQ(tooShort.status, 1);
    EXPECT_NE(tooShort.err.find("shorter than"), std::string::npos) << tooShort.err;
}

TEST_F(CryptEndToEnd, ReplaceBackupAndDeleteSource)
{
    const QByteArray data = zktest::randomData(9000, 5);
    zktest::writeFile(qpath("r.txt"), data);
    auto rep = zktest::runCli(line("encrypt", {"--replace", "r.txt"}));
    ASSERT_EQ(rep.status, 0) << rep.err;
    // With --replace, the result takes the source's name, and the original is kept as r.bak: the
    // extension is replaced by .bak.
    EXPECT_EQ(rep.out, "r.txt -> r.txt\n");
    EXPECT_EQ(zktest::readFile(qpath("r.bak")), data);
    // --no-backup restores r.txt in place; the earlier r.bak is left as it is.
    auto back = zktest::runCli(line("decrypt", {"--replace", "--no-backup", "r.txt"}));
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(zktest::readFile(qpath("r.txt")), data);

    QDir(tmp_.path()).mkdir("out");
    auto del = zktest::runCli(line("encrypt", {"--delete-source", "-o", "out", "r.txt"}));
    ASSERT_EQ(del.status, 0) << del.err;
    EXPECT_FALSE(QFileInfo::exists(qpath("r.txt")));
    EXPECT_TRUE(QFileInfo::exists(qpath("out/r_enc.txt")));
    // Only the password file and the earlier backup remain: no source, no result beside it, no
    // leftover temporary file.
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Files), QStringList({"pw.txt", "r.bak"}));
}

// -r with -o: the tree is mirrored under a missing output folder by the
// folder's own name, file by file in byte order of the paths, with odd names;
// links are not followed (a loop among them), an empty folder gets no mirror,
// the folders made take their sources' modes (less the umask), even one that
// cannot be written to; decrypting the mirror gives the tree back.
TEST_F(CryptEndToEnd, RecursiveMirrorsATreeUnderTheOutputFolder)
{
    ASSERT_TRUE(QDir(tmp_.path()).mkpath("src/sub dir/locked"));
    ASSERT_TRUE(QDir(tmp_.path()).mkpath("src/empty"));
    const std::vector<std::string> names = {"a b.txt", "back\\slash", "line\nbreak", "sub dir/locked/x.bin",
                                            "sub dir/\xc3\xa9t\xc3\xa9.txt"};
    // File i gets 1000 × i random bytes from seed 30 + i, so "a b.txt" is empty. The same call
    // rebuilds the expected data below.
    for (std::size_t i = 0; i < names.size(); ++i)
        zktest::writeFile(QString::fromUtf8(("src/" + names[i]).c_str()), zktest::randomData(1000 * i, 30 + i));
    // A link back to src inside it would loop if followed; a link to a file would give a sixth
    // result line.
    ASSERT_TRUE(QFile::link(tmp_.path() + "/src", "src/sub dir/loop"));
    ASSERT_TRUE(QFile::link(tmp_.path() + "/src/a b.txt", "src/link.txt"));
    ASSERT_EQ(::chmod("src/sub dir", 0750), 0);
    ASSERT_EQ(::chmod("src/sub dir/locked", 0500), 0);
    // Folder modes below are expected without the bits the umask removes.
    const auto umask = static_cast<mode_t>(zc::currentUmask());
    // The permission bits of a path, or 0 when stat fails.
    auto modeOf = [](const char* path) {
        struct stat st {};
        return ::stat(path, &st) == 0 ? st.st_mode & 07777 : 0u;
    };

    const auto enc = zktest::runCli(line("encrypt", {"-r", "-o", "out/enc", "src"}));
    EXPECT_EQ(enc.status, 0) << enc.err;
    // Lines follow byte order: "locked/x.bin" comes before "été.txt" because 'l' (0x6C) sorts
    // before 0xC3. Names with a backslash or a line break are escaped, and their lines start with
    // "\".
    EXPECT_EQ(enc.out, "src/a b.txt -> out/enc/src/a b_enc.txt\n"
                       "\\src/back\\\\slash -> out/enc/src/back\\\\slash_enc\n"
                       "\\src/line\\nbreak -> out/enc/src/line\\nbreak_enc\n"
                       "src/sub dir/locked/x.bin -> out/enc/src/sub dir/locked/x_enc.bin\n"
                       "src/sub dir/\xc3\xa9t\xc3\xa9.txt -> out/enc/src/sub dir/\xc3\xa9t\xc3\xa9_enc.txt\n");
    // Neither the empty folder nor the links appear in the mirror.
    EXPECT_EQ(QDir("out/enc/src").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"a b_enc.txt", "back\\slash_enc", "line\nbreak_enc", "sub dir"}));
    EXPECT_EQ(QDir("out/enc/src/sub dir").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"locked", QString::fromUtf8("\xc3\xa9t\xc3\xa9_enc.txt")}));
    EXPECT_EQ(modeOf("out/enc/src"), modeOf("src") & 0777 & ~umask);
    // For example, with umask 022: 0750 & ~022 = 0750; with umask 077 it would be 0700.
    EXPECT_EQ(modeOf("out/enc/src/sub dir"), 0750 & ~umask);
    // The mirror of "locked" keeps 0500, yet x_enc.bin was still written into it.
    EXPECT_EQ(modeOf("out/enc/src/sub dir/locked"), 0500 & ~umask);

    // The long option forms, including "=value", work like -r and -o.
    const auto dec = zktest::runCli(line("decrypt", {"--recursive", "--output-dir=back", "out/enc/src"}));
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(std::count(dec.out.begin(), dec.out.end(), '\n'), 5) << dec.out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString name = QString::fromUtf8(names[i].c_str());
        const qsizetype dot = name.lastIndexOf('.');
        // The suffix "_enc_dec" goes before the last dot, or at the end when there is none. For
        // example, "a b.txt" becomes "a b_enc_dec.txt".
        const QString back = "back/src/" + (dot < 0 ? name + "_enc_dec" : name.left(dot) + "_enc_dec" + name.mid(dot));
        EXPECT_EQ(zktest::readFile(back), zktest::randomData(1000 * i, 30 + i)) << names[i];
    }
    EXPECT_EQ(modeOf("back/src/sub dir/locked"), 0500 & ~umask);
    for (const char* locked : {"src/sub dir/locked", "out/enc/src/sub dir/locked", "back/src/sub dir/locked"})
        ::chmod(locked, 0700); // for the clean-up
}

// -r without -o puts each result beside its source; a mirror inside the tree
// it reads is not read back on the next run; an existing result is kept
// unless --overwrite is given, file by file. A missing -o folder is made for
// plain FILEs too, but only when there is a file to put into it.
TEST_F(CryptEndToEnd, RecursiveBesideSourcesAndEachFileSafe)
{
    ASSERT_TRUE(QDir(tmp_.path()).mkpath("t/s"));
    zktest::writeFile(qpath("t/a.txt"), "a");
    zktest::writeFile(qpath("t/s/b"), "b");
    // A folder without -r is a failed file with a hint, not a walk.
    const auto folder = zktest::runCli(line("encrypt", {"t"}));
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("t: it is a folder, not a file (-r walks a folder)\n"), std::string::npos) << folder.err;
    const auto beside = zktest::runCli(line("encrypt", {"-r", "t/"}));
    EXPECT_EQ(beside.status, 0) << beside.err;
    // The trailing slash of "t/" is not doubled in the names.
    EXPECT_EQ(beside.out, "t/a.txt -> t/a_enc.txt\nt/s/b -> t/s/b_enc\n");

    const auto mirrored = zktest::runCli(line("encrypt", {"-r", "-o", "t/enc", "t"}));
    EXPECT_EQ(mirrored.status, 0) << mirrored.err;
    // t/enc lies inside t, yet it is not walked. The earlier a_enc.txt and b_enc are sources now,
    // giving four lines.
    EXPECT_EQ(mirrored.out, "t/a.txt -> t/enc/t/a_enc.txt\nt/a_enc.txt -> t/enc/t/a_enc_enc.txt\n"
                            "t/s/b -> t/enc/t/s/b_enc\nt/s/b_enc -> t/enc/t/s/b_enc_enc\n");
    const QByteArray before = zktest::readFile(qpath("t/enc/t/s/b_enc"));
    const auto again = zktest::runCli(line("encrypt", {"-r", "-o", "t/enc", "t"}));
    // Each of the four existing results fails on its own line; nothing is replaced.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 4) << again.err;
    EXPECT_NE(again.err.find("t/s/b: "), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("(--overwrite replaces it)"), std::string::npos) << again.err;
    EXPECT_EQ(zktest::readFile(qpath("t/enc/t/s/b_enc")), before);
    // "-rf" combines -r and -f (--overwrite) in one word.
    const auto overwritten = zktest::runCli(line("encrypt", {"-rf", "-o", "t/enc", "t"}));
    EXPECT_EQ(overwritten.status, 0) << overwritten.err;
    EXPECT_EQ(overwritten.out, mirrored.out);

    // The missing -o folder, two levels deep, is made for a plain file; the missing file fails
    // apart from it.
    const auto plain = zktest::runCli(line("encrypt", {"-o", "new/deeper", "t/a.txt", "missing"}));
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "t/a.txt -> new/deeper/a_enc.txt\n");
    EXPECT_EQ(
        zktest::decryptClassic(algorithms(), u"h\u00e9llo w\u00f6rld", zktest::readFile(qpath("new/deeper/a_enc.txt"))),
        QByteArray("a"));
    // With no file to write, the -o folder is never created.
    const auto nothing = zktest::runCli(line("encrypt", {"-r", "-o", "never", "missing", "t/empty-not-there"}));
    EXPECT_EQ(nothing.status, 1);
    EXPECT_FALSE(QFileInfo::exists(qpath("never")));
}

// --replace killed at several moments: the source's name always holds the
// original or the complete result, never a truncated file, never nothing.
TEST_F(CryptEndToEnd, ReplaceSurvivesSigkillAtAnyMoment)
{
    // 16 MiB, so the work takes long enough for kills to land in the middle of it.
    const QByteArray data = zktest::randomData(16 << 20, 6);
    const auto header = static_cast<qint64>(zc::headerBytes(*pair_.cipher));
    const auto args = line("encrypt", {"--replace", "--no-backup", "big.dat"});
    // One undisturbed run sets the time scale; the kills then land before, during and after the work.
    zktest::writeFile(qpath("big.dat"), data);
    const auto start = std::chrono::steady_clock::now();
    // The timed run also leaves big.dat encrypted; each round below writes the original again
    // before running.
    ASSERT_EQ(zktest::runCli(args).status, 0);
    const double full = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int sawOriginal = 0, sawResult = 0;
    for (double fraction : {0.0, 0.2, 0.4, 0.6, 0.8, 0.9, 1.0, 1.2, 1.5, 2.0}) {
        // For example, with an undisturbed run of 250 ms and fraction 0.4, the kill comes after
        // 100000 µs.
        const auto delay = std::chrono::microseconds(static_cast<long>(fraction * full * 1000));
        SCOPED_TRACE("kill after " + std::to_string(delay.count()) + " us");
        zktest::writeFile(qpath("big.dat"), data);
        // The callback gets the child's pid, waits for the delay and kills it. Delays above 1.0
        // may come after the program has ended.
        zktest::runCli(args, {}, {}, [&](pid_t pid) {
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGKILL);
        });
        const QByteArray now = zktest::readFile(qpath("big.dat"));
        // An intact original means the kill landed before the result took the name.
        if (now == data) {
            ++sawOriginal;
            continue;
        }
        // Otherwise the name must hold the complete result: the data's size plus the header, and
        // decryptable to the original.
        ASSERT_EQ(now.size(), data.size() + header) << "truncated or missing";
        ASSERT_EQ(zktest::decryptClassic(algorithms(), u"h\u00e9llo w\u00f6rld", now), data)
            << "a result that does not decrypt";
        ++sawResult;
    }
    // The counts are only reported; neither has to be non-zero.
    std::cout << "[   NOTE   ] original " << sawOriginal << " times, complete result " << sawResult << " times\n";
    // Leftover temporary files may stay after a kill (the OS removes unnamed ones);
    // no other file may carry the source's name.
}

} // namespace
