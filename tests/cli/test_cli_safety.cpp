// zelkora-cli as a careful user relies on it: failed output is an error, names
// are the bytes the system gave, passwords are bounded and checked.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "zelkora/core/file_selection.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// The real program in folder, standard input from input, standard output to
// stdoutPath (a file of the test when empty), without ZELKORA_PASSWORD unless
// password is given.
Outcome runIn(const QString& folder, const std::vector<std::string>& args, const QByteArray& input = {},
              const std::string& stdoutPath = {}, const char* password = nullptr)
{
    QTemporaryDir io;
    const std::string in = (io.path() + "/in").toStdString(), err = (io.path() + "/err").toStdString();
    const std::string out = stdoutPath.empty() ? (io.path() + "/out").toStdString() : stdoutPath;
    writeFile(QString::fromStdString(in), input);
    std::vector<std::string> words{ZK_CLI_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    const QByteArray dir = QFile::encodeName(folder);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.constData()) != 0)
            ::_exit(126);
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::unsetenv("ZELKORA_PASSWORD");
        if (password != nullptr)
            ::setenv("ZELKORA_PASSWORD", password, 1);
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (stdoutPath.empty())
        r.out = readFile(QString::fromStdString(out)).toStdString();
    r.err = readFile(QString::fromStdString(err)).toStdString();
    return r;
}

class CliSafety : public ::testing::Test {
  protected:
    void SetUp() override
    {
        writeFile(file("pw"), "s3cret\n");
        writeFile(file("a.txt"), "some text\n");
    }
    QString file(const QString& name) const { return dir_.path() + '/' + name; }
    Outcome run(const std::vector<std::string>& args, const QByteArray& input = {}, const std::string& stdoutPath = {},
                const char* password = nullptr) const
    {
        return runIn(dir_.path(), args, input, stdoutPath, password);
    }
    static std::vector<std::string> crypt(const char* command, std::vector<std::string> more)
    {
        std::vector<std::string> a{command, "-c", "aes", "-H", "sha256", "--password-file", "pw"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    QTemporaryDir dir_;
};

// Every command that writes standard output fails with status 1 and one line
// naming the reason when that output cannot be written, as coreutils do.
TEST_F(CliSafety, AFullStandardOutputIsAnError)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const Outcome encrypted = run(crypt("encrypt", {"-"}), "stream me");
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    writeFile(file("a.sha256"), "a23e5fdcd7b276bdd81aa1a0b7b963101863dd3f61ff57935f8c5ba462681ea6  a.txt\n");
    const struct {
        std::vector<std::string> args;
        QByteArray input;
    } cases[] = {
        {{"list"}, {}},
        {{"selftest"}, {}},
        {{"--help"}, {}},
        {{"--version"}, {}},
        {{"hash-string", "-H", "md5", "abc"}, {}},
        {{"hash-string", "-H", "md5", "--stdin"}, "abc"},
        {{"hash-file", "a.txt"}, {}},
        {{"hash-file", "-H", "sha1", "-r", "."}, {}},
        {{"hash-file", "-"}, "data"},
        {{"check", "a.sha256"}, {}},
        {crypt("encrypt", {"a.txt"}), {}},
        {crypt("encrypt", {"-"}), "stream me"},
        {crypt("decrypt", {"-"}), QByteArray::fromStdString(encrypted.out)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const Outcome r = run(c.args, c.input, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zelkora-cli: write error: No space left on device\n");
    }
}

// Names holding a line break or a backslash are escaped the GNU way in result
// lines, like in hash lines: "\" starts the line, "\\" and "\n" inside.
TEST_F(CliSafety, ResultLinesEscapeNamesLikeHashLines)
{
    writeFile(file("new\nline.txt"), "x");
    writeFile(file("back\\slash"), "y");
    const Outcome r = run(crypt("encrypt", {"new\nline.txt", "back\\slash", "a.txt"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\\new\\nline.txt -> new\\nline_enc.txt\n"
                     "\\back\\\\slash -> back\\\\slash_enc\n"
                     "a.txt -> a_enc.txt\n");
    EXPECT_EQ(readFile(file("new\nline_enc.txt")).size(), 1 + 8 + 16);
    const Outcome h = run({"hash-file", "-H", "md5", "new\nline.txt"});
    EXPECT_EQ(h.out, "\\9DD4E461268C8034F5C8564E155C67A6  new\\nline.txt\n");
}

// encrypt - and decrypt - do not pour binary data onto a terminal.
TEST_F(CliSafety, StreamingRefusesATerminalForOutput)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const std::string terminal = ::ptsname(master);
    for (const char* command : {"encrypt", "decrypt"}) {
        SCOPED_TRACE(command);
        const Outcome r = run(crypt(command, {"-"}), "data", terminal);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("refusing to write"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("to a terminal"), std::string::npos) << r.err;
    }
    ::close(master);
}

// A name that is not valid UTF-8 beside its look-alike (the same name with
// U+FFFD where the bad bytes were): the bad one is refused everywhere, never
// mapped to the look-alike, and the look-alike stays reachable by its own name.
TEST_F(CliSafety, NamesThatAreNotUtf8AreRefusedNotMappedToALookAlike)
{
    const std::string bad = "r\xe9sum\xe9.txt";
    const std::string lookAlike = "r\xef\xbf\xbdsum\xef\xbf\xbd.txt";
    const QByteArray badPath = QFile::encodeName(dir_.path()) + '/' + QByteArray::fromStdString(bad);
    {
        const int fd = ::open(badPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "the real one", 12), 12);
        ::close(fd);
    }
    writeFile(file(QString::fromUtf8(lookAlike.c_str())), "the look-alike");
    auto badStillThere = [&] { return ::access(badPath.constData(), F_OK) == 0; };

    const Outcome enc = run(crypt("encrypt", {"--delete-source", bad, "a.txt"}));
    EXPECT_EQ(enc.status, 1);
    EXPECT_EQ(enc.out, "a.txt -> a_enc.txt\n");
    EXPECT_EQ(enc.err, "zelkora-cli: " + bad + ": " + zelkora::core::kUnrepresentableName + "\n");
    EXPECT_TRUE(badStillThere());
    EXPECT_EQ(readFile(file(QString::fromUtf8(lookAlike.c_str()))), "the look-alike");
    EXPECT_FALSE(QFileInfo::exists(file(QString::fromUtf8("r\xef\xbf\xbdsum\xef\xbf\xbd_enc.txt"))));

    const Outcome hash = run({"hash-file", "-H", "md5", bad, lookAlike});
    EXPECT_EQ(hash.status, 1);
    EXPECT_EQ(hash.out, "F380F6DA27A563D0B0B4CC5965258EB2  " + lookAlike + "\n");
    EXPECT_NE(hash.err.find(bad + ": " + zelkora::core::kUnrepresentableName), std::string::npos) << hash.err;

    QDir(dir_.path()).mkdir("tree");
    ASSERT_EQ(::rename(badPath.constData(), (QFile::encodeName(dir_.path()) + "/tree/" + bad.c_str()).constData()), 0);
    writeFile(file("tree/" + QString::fromUtf8(lookAlike.c_str())), "the look-alike");
    const Outcome tree = run({"hash-file", "-H", "md5", "-r", "tree"});
    EXPECT_EQ(tree.status, 1);
    EXPECT_NE(tree.out.find("  tree/" + lookAlike + "\n"), std::string::npos) << tree.out;
    EXPECT_EQ(std::count(tree.out.begin(), tree.out.end(), '\n'), 1) << tree.out;
    EXPECT_NE(tree.err.find("tree/" + bad + ": " + zelkora::core::kUnrepresentableName), std::string::npos) << tree.err;

    // A checksum list naming the bad bytes checks no other file.
    writeFile(file("tree/list.md5"), QByteArray("0123456789ABCDEF0123456789ABCDEF  ") + bad.c_str() + "\n");
    const Outcome check = run({"check", "tree/list.md5"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, bad + ": FAILED open or read\n");

    // The window's folder list offers the look-alike once, the bad name never.
    EXPECT_EQ(zelkora::core::listFolderFiles(file("tree")),
              QStringList({"list.md5", QString::fromUtf8(lookAlike.c_str())}));
    ::unlink((QFile::encodeName(dir_.path()) + "/tree/" + bad.c_str()).constData()); // Qt cannot name it to clean up
}

// A password is at most 64 KiB of UTF-8: an endless password file is refused
// (not read until memory runs out), a byte-order mark at the start of the file
// is not part of it, and bytes that are not UTF-8 are refused.
TEST_F(CliSafety, PasswordsAreBoundedUtf8AndWithoutByteOrderMark)
{
    const QByteArray longest(64 * 1024, 'p');
    writeFile(file("longest"), longest + "\r\n");
    writeFile(file("too-long"), longest + "p");
    writeFile(file("bom"), "\xEF\xBB\xBFs3cret\n");
    writeFile(file("latin1"), "s\xE9"
                              "cret\n");
    const struct {
        std::vector<std::string> args;
        QByteArray input;
        const char* why;
    } refused[] = {
        {{"--password-file", "/dev/zero"}, {}, "the password is longer than 65536 bytes"},
        {{"--password-file", "too-long"}, {}, "the password is longer than 65536 bytes"},
        {{"--password-stdin"}, longest + "pp\n", "the password is longer than 65536 bytes"},
        {{"--password-file", "latin1"}, {}, "the password is not valid UTF-8"},
        {{"--password-stdin"}, "\xC0\xAF\n", "the password is not valid UTF-8"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args{"encrypt", "-c", "aes", "-H", "sha256", "a.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args, c.input);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(QFileInfo::exists(file("a_enc.txt")));
    }

    // The file with a byte-order mark gives the same key as the plain password.
    ASSERT_EQ(run({"encrypt", "-c", "aes", "-H", "sha256", "--password-file", "bom", "a.txt"}).status, 0);
    const Outcome dec = run({"decrypt", "-c", "aes", "-H", "sha256", "a_enc.txt"}, {}, {}, "s3cret");
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(readFile(file("a_enc_dec.txt")), "some text\n");

    // The longest password is taken, from a file and from standard input alike.
    ASSERT_EQ(
        run({"encrypt", "-c", "aes", "-H", "sha256", "--password-file", "longest", "--suffix", "_l", "a.txt"}).status,
        0);
    const Outcome longDec =
        run({"decrypt", "-c", "aes", "-H", "sha256", "--password-stdin", "a_l.txt"}, longest + "\n");
    EXPECT_EQ(longDec.status, 0) << longDec.err;
    EXPECT_EQ(readFile(file("a_l_dec.txt")), "some text\n");
}

} // namespace
