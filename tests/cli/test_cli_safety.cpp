// zelkora-cli as a careful user relies on it: failed output is an error, names
// are the bytes the system gave, passwords are bounded and checked.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "cli_process.h"
#include "zelkora/core/files/file_selection.h"

namespace {

class CliSafety : public ::testing::Test {
  protected:
    void SetUp() override
    {
        zktest::writeFile(file("pw"), "s3cret\n");
        zktest::writeFile(file("a.txt"), "some text\n");
    }
    QString file(const QString& name) const { return dir_.path() + '/' + name; }
    // The real program in the test's folder, without ZELKORA_PASSWORD unless password is given.
    zktest::CliResult run(const std::vector<std::string>& args, const QByteArray& input = {},
                          const std::string& stdoutPath = {}, const char* password = nullptr) const
    {
        std::map<std::string, std::string> env;
        if (password != nullptr)
            env["ZELKORA_PASSWORD"] = password;
        return zktest::runCliIn(dir_.path(), args, input, stdoutPath, env);
    }
    const zktest::CryptLine crypt_{"aes", "sha256", "pw"};

    QTemporaryDir dir_;
};

// Every command that writes standard output fails with status 1 and one line
// naming the reason when that output cannot be written, as coreutils do.
TEST_F(CliSafety, AFullStandardOutputIsAnError)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const zktest::CliResult encrypted = run(crypt_("encrypt", {"-"}), "stream me");
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    zktest::writeFile(file("a.sha256"), "a23e5fdcd7b276bdd81aa1a0b7b963101863dd3f61ff57935f8c5ba462681ea6  a.txt\n");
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
        {crypt_("encrypt", {"a.txt"}), {}},
        {crypt_("encrypt", {"-"}), "stream me"},
        {crypt_("decrypt", {"-"}), QByteArray::fromStdString(encrypted.out)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const zktest::CliResult r = run(c.args, c.input, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zelkora-cli: write error: No space left on device\n");
    }
}

// Names holding a line break or a backslash are escaped the GNU way in result
// lines, like in hash lines: "\" starts the line, "\\" and "\n" inside.
TEST_F(CliSafety, ResultLinesEscapeNamesLikeHashLines)
{
    zktest::writeFile(file("new\nline.txt"), "x");
    zktest::writeFile(file("back\\slash"), "y");
    const zktest::CliResult r = run(crypt_("encrypt", {"new\nline.txt", "back\\slash", "a.txt"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\\new\\nline.txt -> new\\nline_enc.txt\n"
                     "\\back\\\\slash -> back\\\\slash_enc\n"
                     "a.txt -> a_enc.txt\n");
    EXPECT_EQ(zktest::readFile(file("new\nline_enc.txt")).size(), 1 + 8 + 16);
    const zktest::CliResult h = run({"hash-file", "-H", "md5", "new\nline.txt"});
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
        const zktest::CliResult r = run(crypt_(command, {"-"}), "data", terminal);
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
    zktest::writeFile(file(QString::fromUtf8(lookAlike.c_str())), "the look-alike");
    auto badStillThere = [&] { return ::access(badPath.constData(), F_OK) == 0; };

    const zktest::CliResult enc = run(crypt_("encrypt", {"--delete-source", bad, "a.txt"}));
    EXPECT_EQ(enc.status, 1);
    EXPECT_EQ(enc.out, "a.txt -> a_enc.txt\n");
    EXPECT_EQ(enc.err, "zelkora-cli: " + bad + ": " + zelkora::core::kUnrepresentableName + "\n");
    EXPECT_TRUE(badStillThere());
    EXPECT_EQ(zktest::readFile(file(QString::fromUtf8(lookAlike.c_str()))), "the look-alike");
    EXPECT_FALSE(QFileInfo::exists(file(QString::fromUtf8("r\xef\xbf\xbdsum\xef\xbf\xbd_enc.txt"))));

    const zktest::CliResult hash = run({"hash-file", "-H", "md5", bad, lookAlike});
    EXPECT_EQ(hash.status, 1);
    EXPECT_EQ(hash.out, "F380F6DA27A563D0B0B4CC5965258EB2  " + lookAlike + "\n");
    EXPECT_NE(hash.err.find(bad + ": " + zelkora::core::kUnrepresentableName), std::string::npos) << hash.err;

    QDir(dir_.path()).mkdir("tree");
    ASSERT_EQ(::rename(badPath.constData(), (QFile::encodeName(dir_.path()) + "/tree/" + bad.c_str()).constData()), 0);
    zktest::writeFile(file("tree/" + QString::fromUtf8(lookAlike.c_str())), "the look-alike");
    const zktest::CliResult tree = run({"hash-file", "-H", "md5", "-r", "tree"});
    EXPECT_EQ(tree.status, 1);
    EXPECT_NE(tree.out.find("  tree/" + lookAlike + "\n"), std::string::npos) << tree.out;
    EXPECT_EQ(std::count(tree.out.begin(), tree.out.end(), '\n'), 1) << tree.out;
    EXPECT_NE(tree.err.find("tree/" + bad + ": " + zelkora::core::kUnrepresentableName), std::string::npos) << tree.err;

    // A checksum list naming the bad bytes checks no other file.
    zktest::writeFile(file("tree/list.md5"), QByteArray("0123456789ABCDEF0123456789ABCDEF  ") + bad.c_str() + "\n");
    const zktest::CliResult check = run({"check", "tree/list.md5"});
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
    zktest::writeFile(file("longest"), longest + "\r\n");
    zktest::writeFile(file("too-long"), longest + "p");
    zktest::writeFile(file("bom"), "\xEF\xBB\xBFs3cret\n");
    zktest::writeFile(file("latin1"), "s\xE9"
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
        const zktest::CliResult r = run(args, c.input);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(QFileInfo::exists(file("a_enc.txt")));
    }

    // The file with a byte-order mark gives the same key as the plain password.
    ASSERT_EQ(run({"encrypt", "-c", "aes", "-H", "sha256", "--password-file", "bom", "a.txt"}).status, 0);
    const zktest::CliResult dec = run({"decrypt", "-c", "aes", "-H", "sha256", "a_enc.txt"}, {}, {}, "s3cret");
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(zktest::readFile(file("a_enc_dec.txt")), "some text\n");

    // The longest password is taken, from a file and from standard input alike.
    ASSERT_EQ(
        run({"encrypt", "-c", "aes", "-H", "sha256", "--password-file", "longest", "--suffix", "_l", "a.txt"}).status,
        0);
    const zktest::CliResult longDec =
        run({"decrypt", "-c", "aes", "-H", "sha256", "--password-stdin", "a_l.txt"}, longest + "\n");
    EXPECT_EQ(longDec.status, 0) << longDec.err;
    EXPECT_EQ(zktest::readFile(file("a_l_dec.txt")), "some text\n");
}

} // namespace
