// zelkora-cli: the dispatcher, list, selftest, hash-string and hash-file.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli_process.h"
#include "digest_oracle.h"
#include "zelkora/crypto/catalogue.h"

namespace {

using namespace zelkora;

// A hash counts as available when its catalogue entry's create() returns a non-null object. Tests
// use this to skip hashes that have no implementation instead of failing on them. The slug is
// looked up and dereferenced directly, so it must name a catalogue hash.
bool available(std::string_view slug)
{
    return crypto::catalogue::findHash(slug)->create() != nullptr;
}

// The if has no braces, so use this only as a whole statement. GTEST_SKIP returns from the test
// body, so nothing after it in the test runs.
#define REQUIRE_HASH(slug)                                                                                             \
    if (!available(slug))                                                                                              \
    GTEST_SKIP() << slug << " is not implemented yet"

// Splits captured output at '\n' so tests can count and index lines. A trailing newline adds no
// empty element: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

// ----------------------------------------------------------------- list

TEST(CliList, AllTwentyNineInListOrderWithTheirSizes)
{
    // runInProcess drives the CLI inside the test process and captures its exit status, standard
    // output and standard error separately.
    const zktest::CliResult r = zktest::runInProcess({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The ten hashes come first, then the nineteen ciphers. Each line is tab-separated: kind,
    // slug, display name, then sizes in bits. RC4 reports block=stream in place of a width, and
    // the total is 10 + 19 = 29 lines.
    EXPECT_EQ(r.out, "hash\thaval\tHaval (256bit, 5 passes)\tdigest=256\n"
                     "hash\tmd4\tMD4\tdigest=128\n"
                     "hash\tmd5\tMD5\tdigest=128\n"
                     "hash\tripemd128\tRipeMD-128\tdigest=128\n"
                     "hash\tripemd160\tRipeMD-160\tdigest=160\n"
                     "hash\tsha1\tSHA1\tdigest=160\n"
                     "hash\tsha256\tSHA256\tdigest=256\n"
                     "hash\tsha384\tSHA384\tdigest=384\n"
                     "hash\tsha512\tSHA512\tdigest=512\n"
                     "hash\ttiger\tTiger\tdigest=192\n"
                     "cipher\t3des\t3DES\tkey=192\tblock=64\n"
                     "cipher\tblowfish\tBlowfish\tkey=448\tblock=64\n"
                     "cipher\tcast128\tCast128\tkey=128\tblock=64\n"
                     "cipher\tcast256\tCast256\tkey=256\tblock=128\n"
                     "cipher\tdes\tDES\tkey=64\tblock=64\n"
                     "cipher\tice\tIce\tkey=64\tblock=64\n"
                     "cipher\tice2\tIce2\tkey=128\tblock=64\n"
                     "cipher\tidea\tIDEA\tkey=128\tblock=64\n"
                     "cipher\tmars\tMars\tkey=1248\tblock=128\n"
                     "cipher\tmisty1\tMisty1\tkey=128\tblock=64\n"
                     "cipher\trc2\tRC2\tkey=1024\tblock=64\n"
                     "cipher\trc4\tRC4\tkey=2048\tblock=stream\n"
                     "cipher\trc5\tRC5\tkey=2048\tblock=64\n"
                     "cipher\trc6\tRC6\tkey=2048\tblock=128\n"
                     "cipher\trijndael\tRijndael\tkey=256\tblock=128\n"
                     "cipher\tserpent\tSerpent\tkey=256\tblock=128\n"
                     "cipher\ttea\tTea\tkey=128\tblock=64\n"
                     "cipher\tthinice\tThin Ice\tkey=64\tblock=64\n"
                     "cipher\ttwofish\tTwofish\tkey=256\tblock=128\n");
}

// ------------------------------------------------------------- selftest

TEST(CliSelfTest, OneLinePerAlgorithmAndStatusZeroOnlyWhenAllPass)
{
    // Expected names are built from the catalogue, hashes first and then ciphers, so line i of the
    // output must belong to the i-th algorithm.
    const zktest::CliResult r = zktest::runInProcess({"selftest"});
    const auto got = lines(r.out);
    std::vector<std::string> names;
    for (const auto& h : crypto::catalogue::hashes())
        names.emplace_back(h.algorithm);
    for (const auto& c : crypto::catalogue::ciphers())
        names.emplace_back(c.algorithm);
    // Asserting the count before the loop stops it from indexing past the end of got. names is
    // read with the same index, so its length is taken to be the catalogue total.
    ASSERT_EQ(got.size(), 29u);
    bool allOk = true;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const bool ok = got[i] == names[i] + ": ok";
        EXPECT_TRUE(ok || got[i] == names[i] + ": FAILED") << got[i];
        allOk = allOk && ok;
    }
    // Any FAILED line must turn the exit status to 1, and only a fully passing run may report 0.
    EXPECT_EQ(r.status, allOk ? 0 : 1);
}

// ---------------------------------------------------------- hash-string

TEST(CliHashString, PublishedVectorInEverySpelling)
{
    // Covers a separate short value, a joined short value, long options with a space or '=',
    // mixed-case algorithm names, and the option after the operand. The last spelling adds -n 1, a
    // code page that leaves "abc" unchanged, and "--" before the text, so every form must produce
    // the same digest.
    REQUIRE_HASH("md5");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"hash-string", "-H", "md5", "abc"},
             {"hash-string", "-Hmd5", "abc"},
             {"hash-string", "--hash", "MD5", "abc"},
             {"hash-string", "--hash=Md5", "abc"},
             {"hash-string", "abc", "-H", "md5"},
             {"hash-string", "-H", "md5", "-n", "1", "--codepage", "windows-1252", "--", "abc"},
         }) {
        const zktest::CliResult r = zktest::runInProcess(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "900150983CD24FB0D6963F7D28E17F72\n"); // RFC 1321, A.5
        EXPECT_EQ(r.err, "");
    }
}

// -n N feeds each round's uppercase hex digest back in as the next input. For example, -n 2 on
// "abc" hashes the 32-character string md5abc. With --utf16, every round's input, the hex digest
// included, is encoded as UTF-16LE first.
TEST(CliHashString, ModesCodePagesAndRepetitionsAgainstTheOracle)
{
    using zk_test::oracleHex;
    // Each case is the words after "hash-string", the slug used to decide whether to skip, and the
    // expected hex. An empty expected value means output of just "\n".
    struct Case {
        std::vector<std::string> args;
        std::string slug;
        std::string expected;
    };
    const std::string cyr = "\xCF\xF0\xE8\xE2\xE5\xF2"; // "Привет" in Windows-1251
    // The dereference assumes the oracle knows md5. Optional results from oracleHex are checked
    // only where a hash may be unknown to it.
    const std::string md5abc = *oracleHex("md5", "abc");
    // With no --codepage, "Привет" hashes the same bytes as with cp1251. Windows-1252 has no
    // Cyrillic, so each letter becomes '?'. --utf16 wins over --codepage: "Я" is U+042F, giving
    // bytes 2F 04. "--" lets "-n" be the text, and a count of 0 or a negative count prints an
    // empty line with status 0.
    const Case cases[] = {
        {{"-H", "md5", "-n", "2", "abc"}, "md5", *oracleHex("md5", md5abc)},
        {{"-H", "md5", "-n", "2", "--utf16", "abc"},
         "md5",
         *oracleHex("md5", zk_test::utf16le(*oracleHex("md5", zk_test::utf16le("abc"))))},
        {{"-H", "sha256", "Привет"}, "sha256", *oracleHex("sha256", cyr)},
        {{"-H", "sha256", "--codepage", "cp1251", "Привет"}, "sha256", *oracleHex("sha256", cyr)},
        {{"-H", "SHA256", "--codepage=1252", "café"}, "sha256", *oracleHex("sha256", "caf\xE9")},
        {{"-H", "sha1", "--codepage", "windows-1252", "Привет"}, "sha1", *oracleHex("sha1", "??????")},
        {{"-H", "sha512", "--utf16", "Я"}, "sha512", *oracleHex("sha512", std::string("\x2F\x04", 2))},
        {{"-H", "sha512", "--codepage", "1252", "--utf16", "Я"},
         "sha512",
         *oracleHex("sha512", std::string("\x2F\x04", 2))},
        {{"-H", "RipeMD-160", "--", "-n"}, "ripemd160", *oracleHex("ripemd160", "-n")},
        {{"-H", "tiger", ""}, "tiger", *oracleHex("tiger", "")},
        {{"-H", "md5", "-n", "0", "abc"}, "md5", ""},
        {{"-H", "md5", "-n", "-3", "abc"}, "md5", ""},
    };
    for (const Case& c : cases) {
        // Only the cases whose hash is unimplemented are dropped; the rest of the table still
        // runs.
        if (!available(c.slug))
            continue;
        std::vector<std::string> args{"hash-string"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const zktest::CliResult r = zktest::runInProcess(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expected + "\n") << ::testing::PrintToString(c.args);
    }
}

// -H accepts the display name as well as the slug. 256 bits is 64 hex digits, plus the newline,
// giving 65 characters. The first non-hex character sitting at 64 proves every digit is uppercase
// hex.
TEST(CliHashString, HavalGivesSixtyFourDigits)
{
    REQUIRE_HASH("haval");
    const zktest::CliResult r = zktest::runInProcess({"hash-string", "-H", "Haval (256bit, 5 passes)", "abc"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 65u);
    EXPECT_EQ(r.out.find_first_not_of("0123456789ABCDEF"), 64u);
}

// ------------------------------------------------------- usage and help

TEST(CliUsage, OneLineOnStandardErrorAndStatusTwo)
{
    // Each case pairs the arguments with the command whose help the error should point to. An
    // empty command means the program-level hint. The cases cover a missing -H, text or value, an
    // unknown hash or option, -H repeated in hash-string, two texts, and -n that is non-numeric,
    // overflowing or empty. They also cover koi8-r even beside --utf16, and a value on a flag.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"frobnicate"}, ""},
        {{"--bogus"}, ""},
        {{"help", "frobnicate"}, ""},
        {{"list", "extra"}, "list"},
        {{"list", "--all"}, "list"},
        {{"selftest", "md5"}, "selftest"},
        {{"hash-string", "abc"}, "hash-string"},
        {{"hash-string", "-H", "nope", "abc"}, "hash-string"},
        {{"hash-string", "-H", "md5"}, "hash-string"},
        {{"hash-string", "-H"}, "hash-string"},
        {{"hash-string", "-H", "md5", "-H", "sha1", "abc"}, "hash-string"},
        {{"hash-string", "-H", "md5", "a", "b"}, "hash-string"},
        {{"hash-string", "-H", "md5", "-n", "x", "abc"}, "hash-string"},
        {{"hash-string", "-H", "md5", "-n", "99999999999999999999", "abc"}, "hash-string"},
        {{"hash-string", "-H", "md5", "-n", "", "abc"}, "hash-string"},
        {{"hash-string", "-H", "md5", "--codepage", "koi8-r", "abc"}, "hash-string"},
        {{"hash-string", "-H", "md5", "--utf16", "--codepage", "koi8-r", "abc"}, "hash-string"},
        {{"hash-string", "-H", "md5", "--utf16=yes", "abc"}, "hash-string"},
        {{"hash-string", "-H", "md5", "-x", "abc"}, "hash-string"},
        {{"hash-string", "-H", "md5", "--stdin=yes"}, "hash-string"},
        {{"hash-file", "-H", "nope", "f"}, "hash-file"},
        {{"hash-file", "--hash"}, "hash-file"},
        {{"hash-file", "--bogus", "f"}, "hash-file"},
        {{"hash-file", "-H", "md5\nx", "f"}, "hash-file"}, // still one line
    };
    for (const auto& [args, command] : cases) {
        const zktest::CliResult r = zktest::runInProcess(args);
        // Every usage error ends with this pointer to the relevant help.
        const std::string see =
            command.empty() ? "(see 'zelkora-cli --help')\n" : "(see 'zelkora-cli " + command + " --help')\n";
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        // The error must be exactly one line, start with the program prefix, and end with the
        // hint. The size check leaves room for a message between the two. rfind(x, 0) == 0 is the
        // starts-with test used throughout.
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("zelkora-cli: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.err.size() > see.size() && r.err.compare(r.err.size() - see.size(), see.size(), see) == 0)
            << r.err;
    }
}

TEST(CliUsage, HelpEverywhere)
{
    // Help must win everywhere, even after an invalid hash name such as "-H nope". It goes to
    // standard output with status 0 and nothing on standard error.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"-h"},
                                               {"help"},
                                               {"list", "--help"},
                                               {"selftest", "-h"},
                                               {"hash-string", "--help"},
                                               {"hash-string", "-H", "nope", "--help"},
                                               {"hash-file", "--help"},
                                               {"check", "--help"},
                                               {"help", "check"},
                                               {"help", "hash-file"}}) {
        const zktest::CliResult r = zktest::runInProcess(args);
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out.rfind("Usage: zelkora-cli", 0), 0u) << ::testing::PrintToString(args);
        EXPECT_EQ(r.err, "");
    }
    const std::string help = zktest::runInProcess({"--help"}).out;
    // The program's help must mention every command and key option, the password environment
    // variable, an exit-status section, and algorithm slugs including the "aes" alias for
    // rijndael.
    for (const char* word : {"list",
                             "selftest",
                             "hash-string",
                             "hash-file",
                             "check",
                             "--tag",
                             "--ignore-missing",
                             "--stdin",
                             "encrypt",
                             "decrypt",
                             "--utf16",
                             "--codepage",
                             "-c CIPHER",
                             "--password-file",
                             "--password-stdin",
                             "ZELKORA_PASSWORD",
                             "-o OUTDIR",
                             "--suffix",
                             "--replace",
                             "--no-backup",
                             "--delete-source",
                             "Exit status",
                             "ripemd160",
                             "rijndael (also aes)",
                             "thinice"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// ------------------------------------------------------------ hash-file

class CliHashFile : public ::testing::Test {
  protected:
    // Each test gets a fresh temporary directory holding "abc", an empty file and a large
    // pseudo-random file.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        zktest::writeFile(path("abc.txt"), "abc");
        zktest::writeFile(path("empty"), "");
        // A fixed seed makes big_ the same bytes on every run. Each 32-bit draw keeps only its low
        // byte after the cast to char.
        std::mt19937 rng(7);
        // 3 MiB plus 11 bytes, so the size is not a whole number of mebibytes.
        big_.resize(3 * 1024 * 1024 + 11);
        for (char& c : big_)
            c = static_cast<char>(rng());
        zktest::writeFile(path("big.bin"), big_);
    }
    QString path(const char* name) const { return dir_.filePath(name); }
    // The CLI takes std::string arguments, while Qt helpers take QString, hence both forms.
    std::string file(const char* name) const { return path(name).toStdString(); }

    // QTemporaryDir deletes the directory and its files when the fixture is destroyed.
    QTemporaryDir dir_;
    // big_ is kept in memory so tests can give it to the oracle and use it as standard input.
    std::string big_;
};

TEST_F(CliHashFile, AllTenHashesInListOrderForEveryFile)
{
    // With no -H every hash is used, so the whole test is skipped unless all ten are implemented.
    for (const auto& h : crypto::catalogue::hashes())
        if (!h.create())
            GTEST_SKIP() << h.slug << " is not implemented yet";
    const zktest::CliResult r = zktest::runInProcess({"hash-file", file("abc.txt"), file("empty"), file("big.bin")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto got = lines(r.out);
    // Three files times ten hashes gives thirty lines. They are grouped by file in argument order,
    // with hashes in catalogue order within each file.
    ASSERT_EQ(got.size(), 30u);
    std::size_t i = 0;
    for (const auto& [name, data] :
         {std::pair{"abc.txt", std::string("abc")}, std::pair{"empty", std::string()}, std::pair{"big.bin", big_}}) {
        for (const auto& h : crypto::catalogue::hashes()) {
            // Each line is "slug  HEX  path", with two spaces between fields. The prefix and
            // suffix are stripped to leave the digest.
            const std::string prefix = std::string(h.slug) + "  ";
            const std::string suffix = "  " + file(name);
            const std::string& line = got[i++];
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
            ASSERT_GT(line.size(), prefix.size() + suffix.size());
            ASSERT_EQ(line.substr(line.size() - suffix.size()), suffix);
            const std::string hex = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
            // hashSize is in bits and each hex digit carries four. For example, sha1's 160 bits
            // gives 40 digits.
            EXPECT_EQ(hex.size(), static_cast<std::size_t>(h.hashSize) / 4);
            // Digest values are checked only for hashes the oracle knows; the layout and length
            // are checked for all.
            if (auto expected = zk_test::oracleHex(h.slug, data)) {
                EXPECT_EQ(hex, *expected) << h.slug << " " << name;
            }
        }
    }
}

TEST_F(CliHashFile, OneHashUsesTheChecksumLayoutSeveralTheSlugLayout)
{
    REQUIRE_HASH("md5");
    REQUIRE_HASH("sha1");
    // A single -H gives the checksum-tool layout "HEX  path", with no slug.
    zktest::CliResult r = zktest::runInProcess({"hash-file", "-H", "md5", file("abc.txt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "900150983CD24FB0D6963F7D28E17F72  " + file("abc.txt") + "\n");

    // Exactly one -H gives the checksum layout; the same hash twice is two selections.
    r = zktest::runInProcess({"hash-file", "-H", "MD5", "-HMD5", file("abc.txt")});
    const std::string md5Line = "md5  900150983CD24FB0D6963F7D28E17F72  " + file("abc.txt") + "\n";
    EXPECT_EQ(r.out, md5Line + md5Line);

    // Options may sit between operands. Lines are grouped per file, with hashes in the order the
    // -H options were given (sha1 before md5), not catalogue order.
    r = zktest::runInProcess({"hash-file", file("abc.txt"), "--hash=sha1", "-H", "md5", file("big.bin")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "sha1  " + *zk_test::oracleHex("sha1", "abc") + "  " + file("abc.txt") + "\n" +
                         "md5  900150983CD24FB0D6963F7D28E17F72  " + file("abc.txt") + "\n" + "sha1  " +
                         *zk_test::oracleHex("sha1", big_) + "  " + file("big.bin") + "\n" + "md5  " +
                         *zk_test::oracleHex("md5", big_) + "  " + file("big.bin") + "\n");
}

TEST_F(CliHashFile, UnreadableFilesAreNamedAndTheOthersStillHashed)
{
    REQUIRE_HASH("sha256");
    // A missing file and a directory are mixed in among readable files to check that hashing
    // continues past failures.
    const zktest::CliResult r = zktest::runInProcess(
        {"hash-file", "-H", "sha256", file("missing.txt"), file("abc.txt"), dir_.path().toStdString(), file("empty")});
    // Status 1 reports that some file could not be hashed. This is distinct from 2, which marks a
    // usage error.
    EXPECT_EQ(r.status, 1);
    const auto errors = lines(r.err);
    // There is one error per unreadable operand, in argument order, each prefixed with the program
    // name and the path.
    ASSERT_EQ(errors.size(), 2u) << r.err;
    EXPECT_EQ(errors[0].rfind("zelkora-cli: " + file("missing.txt") + ": ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("zelkora-cli: " + dir_.path().toStdString() + ": ", 0), 0u) << errors[1];
    EXPECT_EQ(r.out, *zk_test::oracleHex("sha256", "abc") + "  " + file("abc.txt") + "\n" +
                         *zk_test::oracleHex("sha256", "") + "  " + file("empty") + "\n");
    // A line break in a name does not split the message.
    EXPECT_EQ(lines(zktest::runInProcess({"hash-file", "-H", "sha256", file("two\nlines")}).err).size(), 1u);
}

TEST_F(CliHashFile, DashReadsStandardInput)
{
    REQUIRE_HASH("sha256");
    // The second argument to runInProcess becomes standard input. "-" reads it wherever it appears
    // and is printed as "-" in place of a path.
    const zktest::CliResult r = zktest::runInProcess({"hash-file", "-H", "sha256", "-", file("abc.txt")}, big_);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, *zk_test::oracleHex("sha256", big_) + "  -\n" + *zk_test::oracleHex("sha256", "abc") + "  " +
                         file("abc.txt") + "\n");
}

// A sparse file a little over 4 GiB with marks around the 32-bit boundary: a
// size or offset kept in 32 bits anywhere changes the digest.
TEST_F(CliHashFile, FileOverFourGibibytesIsHashedWhole)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "too slow in an unoptimised sanitizer build; the arithmetic is the same";
#endif
    REQUIRE_HASH("sha256");
    // The size is 2^32 + 16389 = 4294983685 bytes. The marks sit on the first byte, the last byte
    // below 2^32, the byte at 2^32 and the final byte.
    const std::uint64_t size = (std::uint64_t{1} << 32) + 16384 + 5;
    const std::pair<std::uint64_t, char> marks[] = {
        {0, 'Z'}, {(std::uint64_t{1} << 32) - 1, 'e'}, {std::uint64_t{1} << 32, 'l'}, {size - 1, 'k'}};
    const QString big = path("sparse.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(static_cast<qint64>(size)));
        for (const auto& [at, c] : marks) {
            ASSERT_TRUE(f.seek(static_cast<qint64>(at)));
            ASSERT_TRUE(f.putChar(c));
        }
    }
    const zktest::CliResult r = zktest::runInProcess({"hash-file", "-H", "sha256", big.toStdString()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Computed once by OpenSSL ("openssl sha256") and GNU sha256sum over this exact content.
    EXPECT_EQ(r.out, "62C1E9E896149F08EFC1CD63E93CF25AFF05626449DB589076F0CC1223E39A1E  " + big.toStdString() + "\n");
}

// ------------------------------------------------------ the real program

TEST(CliBinary, ListAndUsageErrorFromTheProgram)
{
    // runCli goes through the built program, not the in-process entry point, so the checks cover
    // real process arguments, streams and exit codes.
    zktest::CliResult r = zktest::runCli({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.out).size(), 29u);
    r = zktest::runCli({"hash-file", "--frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The exact text pins the message format: the program prefix, the quoted option and the
    // command's help hint.
    EXPECT_EQ(r.err, "zelkora-cli: unknown option '--frobnicate' (see 'zelkora-cli hash-file --help')\n");
}

TEST(CliBinary, StandardInputAndUtf8Arguments)
{
    REQUIRE_HASH("md5");
    // The third argument is fed to the program's standard input.
    zktest::CliResult r = zktest::runCli({"hash-file", "-H", "md5", "-"}, "abc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "900150983CD24FB0D6963F7D28E17F72  -\n");
    // A UTF-8 argument crossing the process boundary must hash the same cp1251 bytes as in the
    // in-process case.
    r = zktest::runCli({"hash-string", "-H", "md5", "Привет"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, *zk_test::oracleHex("md5", "\xCF\xF0\xE8\xE2\xE5\xF2") + "\n");
}

} // namespace
