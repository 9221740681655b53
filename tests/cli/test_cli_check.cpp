// zelkora-cli check, hash-file -r/--tag/standard input and hash-string
// --stdin, against the real tools: lists that sha256sum, md5sum... and rhash
// write are checked here, lists written here pass their checks, and where
// both check a list their outputs and exit statuses are compared.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "cli_process.h"
#include "digest_oracle.h"
#include "progress.h"

namespace {

using namespace zelkora;

// Returns the executable's full path found on PATH, or an empty string when it is absent; every
// skip in this file rests on that emptiness.
QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Makes the calling test skip itself when the named tool is not on PATH; it expands to an unbraced
// if, so it must stand as a whole statement of its own.
#define REQUIRE_TOOL(name)                                                                                             \
    if (tool(name).isEmpty())                                                                                          \
    GTEST_SKIP() << name << " is not installed"

// Upper-cases only the letters a to f and leaves every other byte alone, so that hex digits from
// the tools can be compared with this program's upper-case digits. Callers pass the digit span
// alone, because a name such as "back\slash" would otherwise have its 'a' and 'b' turned too.
std::string upperHex(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Files with the names that trouble checksum tools: a blank, a line break, a
// backslash, a subfolder; one larger than the read pieces.
class ChecksumTools : public ::testing::Test {
  protected:
    // Runs before each test and is called again inside the loops to bring back the original
    // contents, since writeFile overwrites; lists written by earlier rounds stay in the folder.
    // Each byte of the 70000-byte file is the low byte of a 32-bit draw from a fixed seed, so
    // every run hashes the same data.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("sub")));
        std::mt19937 rng(12); // fixed: the content only has to be longer than a piece
        std::string big(70000, '\0');
        for (char& c : big)
            c = static_cast<char>(rng());
        for (const auto& [name, data] : std::vector<std::pair<std::string, std::string>>{
                 {"plain.txt", "abc"},
                 {"with blank.bin", big},
                 {"line\nbreak", "x"},
                 {"back\\slash", "y"},
                 {"sub/inner", ""},
             })
            zktest::writeFile(path(name), data);
    }
    // Names are turned from local 8-bit form into a QString before joining, so the blank, line
    // break and backslash reach the file system unchanged; list() gives the same absolute path as
    // a std::string for command-line arguments.
    QString path(const std::string& name) const { return dir_.filePath(QFile::decodeName(name.c_str())); }
    std::string list(const std::string& name) const { return path(name).toStdString(); }

    // The order matters: expected outputs below list names in exactly this order, because every
    // tool hashes its arguments in the order given.
    const std::vector<std::string> allNames_{"plain.txt", "with blank.bin", "line\nbreak", "back\\slash", "sub/inner"};
    // rhash turns a backslash into a slash and writes a line break as it is.
    const std::vector<std::string> plainNames_{"plain.txt", "with blank.bin", "sub/inner"};
    QTemporaryDir dir_;
};

// Pairs a GNU checksum program with the file name its list is saved under.
struct GnuTool {
    const char* program;
    const char* listName; // implies the hash
};
// The list names differ from tool to tool, so check meets lists both with and without a hash name
// in them.
constexpr GnuTool kGnuTools[] = {
    {"md5sum", "MD5SUMS"},     {"sha1sum", "files.sha1"},   {"sha256sum", "SHA256SUMS"},
    {"sha384sum", "x.sha384"}, {"sha512sum", "SHA512SUMS"},
};

// Every GNU tool's list, plain and tagged, checks as the tool itself checks
// it: all OK; then a changed file FAILED and a missing one FAILED open or read.
TEST_F(ChecksumTools, ListsTheGnuToolsWriteCheckAsTheToolsCheckThem)
{
    // Counts the installed tools, so the test skips only when none ran at all rather than passing
    // without checking anything.
    int tried = 0;
    for (const GnuTool& t : kGnuTools) {
        if (tool(t.program).isEmpty())
            continue;
        ++tried;
        for (const bool tag : {false, true}) {
            SCOPED_TRACE(std::string(t.program) + (tag ? " --tag" : ""));
            // The previous round edited plain.txt and removed back\slash; this call writes all
            // five files back before the tool hashes them again.
            SetUp(); // the files as they were
            std::vector<std::string> args = allNames_;
            if (tag)
                args.insert(args.begin(), "--tag");
            // The tool runs inside the folder, so its list holds relative names that both checkers
            // must resolve from the list's own folder.
            const zktest::CliResult written = zktest::runIn(dir_.path(), tool(t.program), args);
            ASSERT_EQ(written.status, 0) << written.err;
            zktest::writeFile(path(t.listName), written.out);

            // Runs check and the tool's -c with the same options and the same list, one by its
            // absolute path and one by its relative name, and requires the same status from both
            // and byte-identical standard output. Standard error is not compared, since the
            // program names in the messages differ; ours is returned so callers can look at it.
            auto compare = [&](const std::vector<std::string>& options, int status) {
                std::vector<std::string> ours{"check"};
                ours.insert(ours.end(), options.begin(), options.end());
                ours.push_back(list(t.listName));
                std::vector<std::string> theirs{"-c"};
                theirs.insert(theirs.end(), options.begin(), options.end());
                theirs.push_back(t.listName);
                const zktest::CliResult r = zktest::runInProcess(ours);
                const zktest::CliResult g = zktest::runIn(dir_.path(), tool(t.program), theirs);
                EXPECT_EQ(r.status, status) << r.err;
                EXPECT_EQ(g.status, status) << g.err;
                EXPECT_EQ(r.out, g.out);
                return r;
            };
            zktest::CliResult r = compare({}, 0);
            EXPECT_EQ(r.err, "");
            // The name with a line break is shown with a leading backslash and the break written
            // as \n, which is the same escaping the GNU tools use.
            EXPECT_EQ(r.out, "plain.txt: OK\nwith blank.bin: OK\n\\line\\nbreak: OK\nback\\slash: OK\nsub/inner: OK\n");

            // One changed file and one missing file: the changed one reports FAILED, the missing
            // one FAILED open or read, and the status becomes 1 with one warning for each kind.
            zktest::writeFile(path("plain.txt"), "abd");
            ASSERT_TRUE(QFile::remove(path("back\\slash")));
            r = compare({}, 1);
            EXPECT_NE(r.out.find("plain.txt: FAILED\n"), std::string::npos);
            EXPECT_NE(r.out.find("back\\slash: FAILED open or read\n"), std::string::npos);
            EXPECT_NE(r.err.find("zelkora-cli: back\\slash: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("zelkora-cli: WARNING: 1 listed file could not be read\n"), std::string::npos);
            EXPECT_NE(r.err.find("zelkora-cli: WARNING: 1 computed checksum did NOT match\n"), std::string::npos);
            // --quiet drops only the OK lines, so the two failure lines must still match the
            // tool's output.
            compare({"--quiet"}, 1);
            r = compare({"--status"}, 1);
            EXPECT_EQ(r.err.find("WARNING"), std::string::npos);
            // With --ignore-missing the gone file is skipped, yet plain.txt still differs, so the
            // status stays 1; it becomes 0 only once the content "abc" is restored.
            compare({"--ignore-missing"}, 1);
            zktest::writeFile(path("plain.txt"), "abc");
            compare({"--ignore-missing"}, 0);
            compare({"--ignore-missing", "--quiet"}, 0);
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "none of md5sum, sha1sum, sha256sum, sha384sum, sha512sum is installed";
}

// A list whose name says nothing, or on standard input: a digest length that
// several hashes share is checked under all of them in one read.
TEST_F(ChecksumTools, ListsWithoutAHashInTheirNameOrOnStandardInput)
{
    // The rhash flag selects plainNames_, because rhash alters the backslash and line-break names.
    struct Writer {
        const char* program;
        std::vector<std::string> options;
        bool rhash;
    };
    // The list is saved as "list", whose name gives no hint of the hash. The digest length alone
    // must lead check to candidate hashes that share that length, and the right one among them
    // must match.
    const Writer writers[] = {{"md5sum", {}, false},           {"sha1sum", {}, false},
                              {"sha256sum", {}, false},        {"rhash", {"--md5"}, true},
                              {"rhash", {"--sha1"}, true},     {"rhash", {"--sha256"}, true},
                              {"rhash", {"--ripemd160"}, true}};
    int tried = 0;
    for (const Writer& w : writers) {
        if (tool(w.program).isEmpty())
            continue;
        ++tried;
        SCOPED_TRACE(std::string(w.program) + ::testing::PrintToString(w.options));
        SetUp();
        std::vector<std::string> args = w.options;
        const std::vector<std::string>& names = w.rhash ? plainNames_ : allNames_;
        args.insert(args.end(), names.begin(), names.end());
        const zktest::CliResult written = zktest::runIn(dir_.path(), tool(w.program), args);
        ASSERT_EQ(written.status, 0) << written.err;
        zktest::writeFile(path("list"), written.out);
        std::string expected;
        for (const std::string& n : names)
            expected += (n.find('\n') != std::string::npos ? "\\line\\nbreak" : n) + ": OK\n";

        zktest::CliResult r = zktest::runInProcess({"check", list("list")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        // On standard input, names resolve from the folder the program runs in, here the test
        // folder.
        r = zktest::runCliIn(dir_.path(), {"check", "-"}, QByteArray::fromStdString(written.out));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);

        zktest::writeFile(path("plain.txt"), "abd");
        // After plain.txt changes, --quiet leaves only its FAILED line on standard output.
        r = zktest::runCliIn(dir_.path(), {"check", "--quiet", "-"}, QByteArray::fromStdString(written.out));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "plain.txt: FAILED\n");
        EXPECT_NE(r.err.find("WARNING: 1 computed checksum did NOT match"), std::string::npos) << r.err;
    }
    if (tried == 0)
        GTEST_SKIP() << "neither md5sum, sha1sum, sha256sum nor rhash is installed";
}

// rhash writes one tagged line per hash for each file, with the files in order and three hashes
// per file, so each file name is expected three times in a row.
TEST_F(ChecksumTools, RhashBsdListsForRipemd160AndTigerCheck)
{
    REQUIRE_TOOL("rhash");
    // Several hashes at once, so that rhash pads its tags ("MD4   (").
    const zktest::CliResult written =
        zktest::runIn(dir_.path(), tool("rhash"),
                      {"--bsd", "--ripemd160", "--tiger", "--md4", "plain.txt", "with blank.bin", "sub/inner"});
    ASSERT_EQ(written.status, 0) << written.err;
    // Guards that rhash really wrote the RMD160 and TIGER tag spellings this test is about, rather
    // than checking some other form.
    ASSERT_NE(written.out.find("RMD160 ("), std::string::npos) << written.out;
    ASSERT_NE(written.out.find("TIGER ("), std::string::npos) << written.out;
    zktest::writeFile(path("rhash.txt"), written.out);
    zktest::CliResult r = zktest::runInProcess({"check", list("rhash.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (const char* name : {"plain.txt", "with blank.bin", "sub/inner"})
        expected += std::string(name) + ": OK\n" + name + ": OK\n" + name + ": OK\n";
    EXPECT_EQ(r.out, expected);

    // The changed file fails under all three hashes and the removed file fails to open three
    // times; --quiet leaves only these six lines.
    zktest::writeFile(path("with blank.bin"), "changed");
    ASSERT_TRUE(QFile::remove(path("sub/inner")));
    r = zktest::runInProcess({"check", "--quiet", list("rhash.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "with blank.bin: FAILED\nwith blank.bin: FAILED\nwith blank.bin: FAILED\n"
                     "sub/inner: FAILED open or read\nsub/inner: FAILED open or read\n"
                     "sub/inner: FAILED open or read\n");
    // rhash agrees that the list no longer holds.
    EXPECT_NE(zktest::runIn(dir_.path(), tool("rhash"), {"-c", "rhash.txt"}).status, 0);
}

// Our lists, plain and tagged, with every awkward name, pass the GNU tools.
TEST_F(ChecksumTools, ListsWrittenHerePassTheGnuTools)
{
    // This name is hashed here only, because rhash is not given it in the other tests.
    zktest::writeFile(path("cr\rname"), "z"); // GNU coreutils 9 escape a carriage return too
    std::vector<std::string> names = allNames_;
    names.push_back("cr\rname");
    int tried = 0;
    for (const GnuTool& t : kGnuTools) {
        if (tool(t.program).isEmpty())
            continue;
        ++tried;
        // Drops the last three characters, "sum", to get the hash name for -H: "sha256sum" becomes
        // "sha256".
        const std::string slug = std::string(t.program).substr(0, std::string(t.program).size() - 3);
        for (const bool tag : {false, true}) {
            SCOPED_TRACE(std::string(t.program) + (tag ? " --tag" : ""));
            std::vector<std::string> args{"hash-file", "-H", slug};
            if (tag)
                args.push_back("--tag");
            args.insert(args.end(), names.begin(), names.end());
            const zktest::CliResult ours = zktest::runCliIn(dir_.path(), args);
            ASSERT_EQ(ours.status, 0) << ours.err;
            zktest::writeFile(path("ours.list"), ours.out);
            // --strict makes the tool return non-zero on any line it cannot parse, so status 0
            // means every one of our lines was understood.
            const zktest::CliResult g = zktest::runIn(dir_.path(), tool(t.program), {"-c", "--strict", "ours.list"});
            EXPECT_EQ(g.status, 0) << g.err << ours.out;
            // One output line per name, six in all, proves that no name was merged with another or
            // lost.
            EXPECT_EQ(std::count(g.out.begin(), g.out.end(), '\n'), static_cast<long>(names.size()));
            EXPECT_EQ(g.out.find("FAILED"), std::string::npos) << g.out;
            // And byte for byte what the tool writes, but for the case of the digits.
            std::vector<std::string> theirArgs = names;
            if (tag)
                theirArgs.insert(theirArgs.begin(), "--tag");
            const zktest::CliResult written = zktest::runIn(dir_.path(), tool(t.program), theirArgs);
            std::string expected;
            std::istringstream lines(written.out);
            for (std::string line; std::getline(lines, line);) {
                // The digit span is cut out of each line. A tagged line has its digits after the
                // last " = ". In a plain line the digits start at 1 when a backslash marks an
                // escaped name, for example "\<digits>  line\nbreak", and otherwise at 0. The span
                // ends at the first blank after the digits.
                const std::size_t hexStart = tag ? line.rfind(" = ") + 3 : (line[0] == '\\' ? 1 : 0);
                const std::size_t hexEnd = tag ? line.size() : line.find(' ', hexStart);
                expected += line.substr(0, hexStart) + upperHex(line.substr(hexStart, hexEnd - hexStart)) +
                            line.substr(hexEnd) + "\n";
            }
            // Our list must equal the tool's list with only the digits upper-cased.
            EXPECT_EQ(ours.out, expected);
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "none of md5sum, sha1sum, sha256sum, sha384sum, sha512sum is installed";
}

TEST_F(ChecksumTools, ListsWrittenHerePassRhash)
{
    REQUIRE_TOOL("rhash");
    // One tagged list carries all eight hashes, so rhash must accept each of our tag spellings.
    std::vector<std::string> args{"hash-file", "--tag"};
    for (const char* slug : {"md4", "md5", "sha1", "sha256", "sha384", "sha512", "ripemd160", "tiger"}) {
        args.push_back("-H");
        args.push_back(slug);
    }
    args.insert(args.end(), plainNames_.begin(), plainNames_.end());
    zktest::CliResult ours = zktest::runCliIn(dir_.path(), args);
    ASSERT_EQ(ours.status, 0) << ours.err;
    zktest::writeFile(path("tags.txt"), ours.out);
    zktest::CliResult r = zktest::runIn(dir_.path(), tool("rhash"), {"-c", "tags.txt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Everything OK"), std::string::npos) << r.out;

    // A plain list whose name tells rhash the hash.
    ours = zktest::runCliIn(dir_.path(), {"hash-file", "-H", "sha256", "plain.txt", "with blank.bin", "sub/inner"});
    // The .sha256 ending is how rhash learns the hash of a plain list.
    zktest::writeFile(path("plain.sha256"), ours.out);
    r = zktest::runIn(dir_.path(), tool("rhash"), {"-c", "plain.sha256"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Everything OK"), std::string::npos) << r.out;

    // rhash notices a change in a list of ours.
    zktest::writeFile(path("plain.txt"), "abd");
    // rhash must flag the changed plain.txt in our tagged list.
    EXPECT_NE(zktest::runIn(dir_.path(), tool("rhash"), {"-c", "tags.txt"}).status, 0);
}

TEST_F(ChecksumTools, CrLfByteOrderMarkCommentsAndMixedForms)
{
    REQUIRE_TOOL("sha256sum");
    const zktest::CliResult written = zktest::runIn(dir_.path(), tool("sha256sum"), {"plain.txt", "with blank.bin"});
    ASSERT_EQ(written.status, 0);
    // The list opens with the byte order mark of the test's name, a comment line and an empty
    // line, then the sha256sum lines converted to CR LF endings.
    std::string crlf = "\xEF\xBB\xBF# written by sha256sum\r\n\r\n";
    for (char c : written.out)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Our own form and a tag line in other spellings, in the same list.
    crlf += "md5  900150983CD24FB0D6963F7D28E17F72  plain.txt\r\n";
    // One upper-case plain line led by the hash name, and one tagged line spelled "sha-1" with two
    // blanks before the parenthesis.
    crlf += "sha-1  (plain.txt) = A9993E364706816ABA3E25717850C26C9CD0D89D\r\n";
    zktest::writeFile(path("windows.txt"), crlf);
    // Even with -H sha256, the md5 and sha-1 lines are checked under their own named hashes: four
    // OK lines come out, and the lack of any warning shows that the comment and the empty line
    // were not counted as badly formatted.
    const zktest::CliResult r = zktest::runInProcess({"check", "-H", "sha256", list("windows.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "plain.txt: OK\nwith blank.bin: OK\nplain.txt: OK\nplain.txt: OK\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ChecksumTools, ExitStatusesAndWarnings)
{
    // This is the MD5 of plain.txt's "abc", as the first case below shows by expecting OK.
    const std::string md5 = "900150983CD24FB0D6963F7D28E17F72";
    const std::string good = "MD5 (plain.txt) = " + md5 + "\n";
    struct Case {
        std::string listName;
        std::string content;
        std::vector<std::string> options;
        int status;
        std::string out;
        // This text only has to appear somewhere in standard error, so messages that carry file
        // paths still match.
        std::string errHas; // "" when standard error must be empty
    };
    // In order, the cases cover a match, a mismatch, the plural "2 listed files", --ignore-missing
    // with and without anything verified, lists with no usable line, junk tolerated and then made
    // fatal by --strict, a bare digest resolved by its length or by -H or by the list's extension,
    // and --status.
    const Case cases[] = {
        {"a.txt", good, {}, 0, "plain.txt: OK\n", ""},
        {"a.txt",
         "MD5 (plain.txt) = " + std::string(32, '0') + "\n",
         {},
         1,
         "plain.txt: FAILED\n",
         "zelkora-cli: WARNING: 1 computed checksum did NOT match\n"},
        {"a.txt",
         good + good + "MD5 (gone) = " + md5 + "\n" + "MD5 (gone2) = " + md5 + "\n",
         {"--quiet"},
         1,
         "gone: FAILED open or read\ngone2: FAILED open or read\n",
         "zelkora-cli: WARNING: 2 listed files could not be read\n"},
        {"a.txt", good + "MD5 (gone) = " + md5 + "\n", {"--ignore-missing"}, 0, "plain.txt: OK\n", ""},
        {"a.txt", "MD5 (gone) = " + md5 + "\n", {"--ignore-missing"}, 1, "", "a.txt: no file was verified\n"},
        {"a.txt",
         "# nothing\n\nnot a checksum line\n",
         {},
         2,
         "",
         "a.txt: no properly formatted checksum lines found\n"},
        {"a.txt", "", {}, 2, "", "no properly formatted checksum lines found"},
        {"a.txt",
         good + "junk\njunk\n",
         {},
         0,
         "plain.txt: OK\n",
         "zelkora-cli: WARNING: 2 lines are improperly formatted\n"},
        {"a.txt", good + "junk\n", {"--strict"}, 1, "plain.txt: OK\n", "WARNING: 1 line is improperly formatted\n"},
        {"a.txt", md5 + "  plain.txt\n", {}, 0, "plain.txt: OK\n", ""}, // MD4, MD5 or RIPEMD-128: MD5 matches
        {"a.txt", std::string(32, '0') + "  plain.txt\n", {}, 1, "plain.txt: FAILED\n", "did NOT match"},
        {"a.txt", md5 + "  plain.txt\n", {"-H", "MD5"}, 0, "plain.txt: OK\n", ""},
        {"a.md5", md5 + "  plain.txt\n", {}, 0, "plain.txt: OK\n", ""},
        {"a.md4", md5 + "  plain.txt\n", {}, 1, "plain.txt: FAILED\n", "did NOT match"},
        {"a.txt", good, {"--status"}, 0, "", ""},
        {"a.txt", "MD5 (gone) = " + md5 + "\n", {"--status"}, 1, "", "zelkora-cli: gone: "},
    };
    // Every case rewrites the same list file, so the cases do not depend on each other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content + ::testing::PrintToString(c.options));
        zktest::writeFile(path(c.listName), c.content);
        std::vector<std::string> args{"check"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(list(c.listName));
        const zktest::CliResult r = zktest::runInProcess(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        if (c.errHas.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
    // Several lists: the worst status wins, and each list's names are taken from its own folder.
    zktest::writeFile(path("sub/ok.md5"), md5 + "  ../plain.txt\n");
    zktest::writeFile(path("bad.txt"), "junk\n");
    zktest::CliResult r = zktest::runInProcess({"check", list("sub/ok.md5"), list("bad.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "../plain.txt: OK\n");
    // Standard input: names from the current folder.
    r = zktest::runCliIn(dir_.path(), {"check", "-"}, QByteArray::fromStdString(good));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "plain.txt: OK\n");
    // A list that cannot be opened gives status 1 and names the list in the error.
    r = zktest::runInProcess({"check", list("no such list")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no such list: "), std::string::npos);
    // Usage errors all give status 2, an empty standard output and a pointer to help. The cases
    // are: no list at all, a hash check does not accept, an unknown option, and standard input
    // named twice.
    for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
             {"check"}, {"check", "-H", "crc32", "x"}, {"check", "--bogus", "x"}, {"check", "-", "-"}}) {
        r = zktest::runInProcess(usage);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(usage);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("(see 'zelkora-cli check --help')"), std::string::npos) << r.err;
    }
}

// -r over a tree with a link loop gives what find and sha256sum give.
TEST_F(ChecksumTools, RecursiveHashingMatchesFindAndSha256sum)
{
    REQUIRE_TOOL("sha256sum");
    REQUIRE_TOOL("find");
    // The tree holds a folder link back to the tree itself, a link to a file and a link to
    // nothing. find -type f does not follow or list symbolic links, so the expected output holds
    // eight regular files, and -r must also avoid the loop.
    const QString tree = dir_.filePath("tree");
    ASSERT_TRUE(QDir().mkpath(tree + "/b/c"));
    ASSERT_TRUE(QDir().mkpath(tree + "/a-"));
    for (const char* f : {"a-/x", "b/c/deep", "b/Z", "b/a", ".hidden", "b-", "new\nline", "b/back\\slash"})
        zktest::writeFile(tree + "/" + QString::fromUtf8(f), f);
    ASSERT_TRUE(QFile::link(tree, tree + "/b/loop"));
    ASSERT_TRUE(QFile::link(tree + "/b/a", tree + "/link-to-file"));
    ASSERT_TRUE(QFile::link(tree + "/nowhere", tree + "/dangling"));

    // Each spelling is passed to find and to hash-file as typed, so the printed names must keep
    // the same prefix. LC_ALL=C sort orders the files by their bytes, and -r is expected to use
    // that same order.
    for (const std::string typed : {"tree", "tree/", "./tree"}) {
        SCOPED_TRACE(typed);
        const zktest::CliResult g =
            zktest::runIn(dir_.path(), QStringLiteral("/bin/sh"),
                          {"-c", "find \"$1\" -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum", "sh", typed});
        ASSERT_EQ(g.status, 0) << g.err;
        std::string expected;
        std::istringstream lines(g.out);
        for (std::string line; std::getline(lines, line);) {
            // An escaped line starts with a backslash; only the 64 sha256 digits after it are
            // upper-cased.
            const std::size_t at = line[0] == '\\' ? 1 : 0;
            expected += line.substr(0, at) + upperHex(line.substr(at, 64)) + line.substr(at + 64) + "\n";
        }
        const zktest::CliResult r =
            zktest::runCliIn(dir_.path(), {"hash-file", "-r", "-H", "sha256", typed, "plain.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected + *zk_test::oracleHex("sha256", "abc") + "  plain.txt\n");
        // The count is 9: eight files from the tree plus plain.txt.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9);
    }
    // Without -r a folder is an unreadable FILE.
    const zktest::CliResult r = zktest::runCliIn(dir_.path(), {"hash-file", "-H", "sha256", "tree", "plain.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, *zk_test::oracleHex("sha256", "abc") + "  plain.txt\n");
}

TEST_F(ChecksumTools, StandardInputWithoutFileAndTagLines)
{
    REQUIRE_TOOL("sha256sum");
    const QByteArray data = zktest::readFile(path("with blank.bin"));
    for (const bool tag : {false, true}) {
        const std::vector<std::string> extra = tag ? std::vector<std::string>{"--tag"} : std::vector<std::string>{};
        std::vector<std::string> ours{"hash-file", "-H", "sha256"};
        ours.insert(ours.end(), extra.begin(), extra.end());
        const zktest::CliResult r = zktest::runCliIn(dir_.path(), ours, data);
        // The same bytes go to sha256sum on its standard input with the same --tag choice, so the
        // two outputs can be compared.
        const zktest::CliResult g = zktest::runIn(dir_.path(), tool("sha256sum"), extra, data);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(g.status, 0);
        if (tag)
            EXPECT_EQ(r.out, "SHA256 (-) = " + upperHex(g.out.substr(13)));
        else
            EXPECT_EQ(r.out, upperHex(g.out.substr(0, 64)) + g.out.substr(64));
    }
    // --tag names each hash by its tag, in the order of the -H options.
    zktest::CliResult r = zktest::runInProcess({"hash-file", "--tag", "-H", "haval", "-H", "rmd128"}, "abc");
    // -H takes hash names only, so a tag spelling fails as a usage error with status 2.
    EXPECT_EQ(r.status, 2); // "rmd128" is a tag, not a hash name
    r = zktest::runInProcess({"hash-file", "--tag", "-H", "haval", "-H", "ripemd128", "-H", "tiger"}, "abc");
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line.substr(0, line.find(" = ")));
    // Tagged lines follow the order of the -H options and name each hash by its tag, so ripemd128
    // appears as RMD128.
    EXPECT_EQ(got, (std::vector<std::string>{"HAVAL (-)", "RMD128 (-)", "TIGER (-)"}));
    EXPECT_EQ(r.out.substr(r.out.rfind(" = ") + 3), *zk_test::oracleHex("tiger", "abc") + "\n");
}

TEST(HashStringStdin, TextFromStandardInputWithOneLineBreakRemoved)
{
    // Exactly one trailing line break, LF or CR LF, is removed. "abc\n\n" keeps one break, and
    // "\n" hashes the empty string.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "abc"},
        {"abc\n", "abc"},
        {"abc\r\n", "abc"},
        {"abc\n\n", "abc\n"},
        {"", ""},
        {"\n", ""},
        {"a b\tc\n", "a b\tc"},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n",
         "\xCF\xF0\xE8\xE2\xE5\xF2"}, // UTF-8 in, Windows-1251 hashed
    };
    for (const auto& [input, hashed] : cases) {
        const zktest::CliResult r = zktest::runInProcess({"hash-string", "-H", "sha256", "--stdin"}, input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, *zk_test::oracleHex("sha256", hashed) + "\n") << ::testing::PrintToString(input);
    }
    // With --utf16, the text left after the line break is removed is hashed as UTF-16LE.
    const zktest::CliResult utf16 = zktest::runInProcess({"hash-string", "-H", "md5", "--utf16", "--stdin"}, "abc\n");
    EXPECT_EQ(utf16.out, *zk_test::oracleHex("md5", zk_test::utf16le("abc")) + "\n");
    // Text given both on standard input and as an argument is a usage error: status 2 and nothing
    // printed.
    const zktest::CliResult both = zktest::runInProcess({"hash-string", "-H", "md5", "--stdin", "abc"}, "abc");
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
}

// ------------------------------------------------------------ progress

struct FakeClock {
    // Starts at the clock's epoch; the lambdas below capture it by reference, so each advance is
    // seen on the next reading.
    std::chrono::steady_clock::time_point now{};
    void advance(std::chrono::milliseconds d) { now += d; }
};

TEST(ProgressLine, ShownOnlyForLongWorkRedrawnInPlaceAndCleared)
{
    using namespace std::chrono_literals;
    FakeClock clock;
    std::ostringstream err;
    {
        // The arguments are the stream, whether to draw at all, the time source and the width in
        // characters.
        cli::ProgressLine p(
            err, true, [&] { return clock.now; }, cli::ProgressLine::kWidth);
        p.start("big.iso", 100'000'000);
        clock.advance(500ms);
        // Half a second in, nothing is drawn yet, because the work has not lasted long enough.
        p.update(10'000'000);
        EXPECT_EQ(err.str(), ""); // short work so far
        clock.advance(500ms);
        p.update(20'000'000);
        // At 1.0 s, 20,000,000 bytes give 20.0 MB/s, which shows that MB counts 10^6 bytes.
        EXPECT_EQ(err.str(), "\rbig.iso   20%  20.0 MB/s");
        clock.advance(100ms);
        p.update(21'000'000);
        // Only 100 ms since the last drawing, so nothing is written.
        EXPECT_EQ(err.str(), "\rbig.iso   20%  20.0 MB/s"); // not redrawn sooner than needed
        clock.advance(100ms);
        p.update(100'000'000);
        // At 1.2 s, 100,000,000 bytes / 1.2 s = 83.33, which is printed as 83.3 MB/s.
        EXPECT_EQ(err.str(), "\rbig.iso   20%  20.0 MB/s\rbig.iso  100%  83.3 MB/s");
        err.str("");
        p.start("x", 0); // the next file: drawn at once, in place, blanks over the longer line
        // The total of 0 shows a byte count instead of a percentage. This 19-character line is 5
        // shorter than "big.iso  100%  83.3 MB/s", which is 24 characters, so 5 blanks cover the
        // rest.
        EXPECT_EQ(err.str(), "\rx  0.0 MB  0.0 MB/s" + std::string(5, ' '));
        err.str("");
        p.clear();
        // The clear blanks exactly the 19 characters last drawn and returns to the start; a second
        // clear with nothing on screen writes nothing.
        EXPECT_EQ(err.str(), "\r" + std::string(19, ' ') + "\r");
        err.str("");
        p.clear();
        EXPECT_EQ(err.str(), "");
        // Long names keep their end and the line its width; no line break gets through.
        p.start(std::string(200, 'n') + "\n-end", 10);
        clock.advance(1s);
        p.update(5);
        const std::string line = err.str();
        EXPECT_EQ(line.size(), 1 + cli::ProgressLine::kWidth);
        EXPECT_EQ(line.substr(0, 4), "\r...");
        EXPECT_NE(line.find("n?-end   50%"), std::string::npos) << line;
        err.str("");
    }
    // Destroying the line clears it at full width.
    EXPECT_EQ(err.str(), "\r" + std::string(cli::ProgressLine::kWidth, ' ') + "\r"); // cleared at the end

    // The width is counted in characters: a name of two-byte letters is cut by
    // letters, never inside one; long work shows the time left.
    std::ostringstream wide;
    {
        // With 60 two-byte letters the name is 120 bytes, far wider than 40 characters.
        cli::ProgressLine p(
            wide, true, [&] { return clock.now; }, 40);
        std::string name;
        for (int i = 0; i < 60; ++i)
            name += "\xd0\xb6"; // Cyrillic zhe
        p.start(name + ".bin", 300'000'000);
        clock.advance(4s);
        p.update(100'000'000);
        const std::string line = wide.str();
        EXPECT_NE(line.find("\r...\xd0\xb6"), std::string::npos) << line;
        // 100 MB of 300 MB in 4 s is 25.0 MB/s and 33% (rounded down), and the remaining 200 MB at
        // 25 MB/s takes 8 s, shown as 0:08.
        EXPECT_NE(line.find(".bin   33%  25.0 MB/s  0:08 left"), std::string::npos) << line;
        std::size_t letters = 0;
        // Skipping the leading carriage return, every byte that is not a UTF-8 continuation byte
        // starts a character, so the count is in characters.
        for (char c : line.substr(1))
            letters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_EQ(letters, 40u);
    }

    // With drawing turned off, even long work writes nothing.
    std::ostringstream quiet;
    {
        cli::ProgressLine p(
            quiet, false, [&] { return clock.now; }, cli::ProgressLine::kWidth);
        p.start("f", 10);
        clock.advance(10s);
        p.update(5);
    }
    EXPECT_EQ(quiet.str(), "");
}

// Standard error on a terminal: short work draws nothing on it.
TEST_F(ChecksumTools, ShortWorkOnATerminalDrawsNothing)
{
    // A pseudo-terminal pair: the child's standard error goes to the slave side, so the program
    // sees a real terminal, and anything it draws can be read back from the master side.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    zktest::writeFile(path("SUMS.md5"), "900150983CD24FB0D6963F7D28E17F72  plain.txt\n");
    const zktest::CliResult r =
        zktest::runProcess(ZK_CLI_BINARY, {"check", path("SUMS.md5").toStdString()}, {.stderrPath = slave});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "plain.txt: OK\n");
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[256];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    EXPECT_LE(n, 0) << std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    ::close(master);
}

} // namespace
