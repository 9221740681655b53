// Checksum lists: reading the lines other tools write, writing lines they
// read, walking folders and checking the files a list names.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "digest_oracle.h"
#include "zelkora/core/hashing/checksum_list.h"
#include "zelkora/core/hashing/file_hash_job.h"
#include "zelkora/crypto/catalogue.h"

namespace {

using namespace zelkora;
using core::ChecksumEntry;
using Kind = core::ChecksumEntry::Kind;
using Result = core::CheckOutcome::Result;

// Returns the catalogue's own entry for a slug, so the tests can compare a parsed entry's hash
// with it by pointer identity.
const crypto::HashInfo* hash(std::string_view slug)
{
    return crypto::catalogue::findHash(slug);
}

// Writes data to path in full; a failing ASSERT in this void helper only returns from the helper,
// so the calling test is marked failed but keeps running.
void writeFile(const QString& path, const std::string& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(data.data(), static_cast<qint64>(data.size())), static_cast<qint64>(data.size()));
}

// Upper-case digests of the three bytes "abc". A parsed entry keeps its digest in this upper case
// whatever case the line used, as the check after the table requires.
const std::string kMd5Abc = "900150983CD24FB0D6963F7D28E17F72";                   // RFC 1321
const std::string kSha1Abc = "A9993E364706816ABA3E25717850C26C9CD0D89D";          // FIPS 180
const std::string kTigerAbc = "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"; // Tiger reference

// Each row gives a line, the hash a bare GNU line is read as, and the expected kind, slug and
// name. With a GNU hash given, the digest length must fit that hash. With null, the length picks a
// hash only when exactly one catalogue hash has it: 48 digits gives tiger, but 32 digits leaves
// the hash null because md4, md5 and ripemd128 share that length. Tag lines and our own lines name
// their hash themselves, so they ignore the GNU hash.
TEST(ChecksumLine, TheFormsOtherToolsWriteAndOurOwn)
{
    // A lower-case digest, to show that either case is read.
    const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";
    struct Case {
        std::string line;
        const crypto::HashInfo* gnuHash;
        Kind kind;
        std::string_view slug; // of the entry's hash
        std::string name;
    };
    const Case cases[] = {
        // GNU, text and binary mark, hash given or by length
        {md5 + "  a b.txt", hash("md5"), Kind::Entry, "md5", "a b.txt"},
        {md5 + " *a b.txt", hash("md5"), Kind::Entry, "md5", "a b.txt"},
        {kMd5Abc + "  x", hash("md5"), Kind::Entry, "md5", "x"},
        {md5 + "   lead", hash("md5"), Kind::Entry, "md5", " lead"},
        {md5 + "  trail ", hash("md5"), Kind::Entry, "md5", "trail "},
        {md5 + "  x\r", hash("md5"), Kind::Entry, "md5", "x"},
        {md5 + "  x", nullptr, Kind::Entry, "", "x"},            // MD4, MD5 or RIPEMD-128: left open
        {kSha1Abc + "  x", nullptr, Kind::Entry, "", "x"},       // SHA-1 or RIPEMD-160
        {kTigerAbc + "  x", nullptr, Kind::Entry, "tiger", "x"}, // the only 192-bit hash
        {std::string(96, 'a') + "  x", nullptr, Kind::Entry, "sha384", "x"},
        {std::string(128, 'a') + "  x", nullptr, Kind::Entry, "sha512", "x"},
        {md5 + "  x", hash("sha1"), Kind::Malformed, "", ""},             // wrong length for the hash
        {std::string(30, 'a') + "  x", nullptr, Kind::Malformed, "", ""}, // no hash has 30 digits
        {md5.substr(1) + "g  x", hash("md5"), Kind::Malformed, "", ""},
        {md5 + " x", hash("md5"), Kind::Malformed, "", ""},
        {md5 + "  ", hash("md5"), Kind::Malformed, "", ""},
        {md5, hash("md5"), Kind::Malformed, "", ""},
        // the GNU escape
        {"\\" + md5 + "  a\\nb\\\\c\\rd", hash("md5"), Kind::Entry, "md5", "a\nb\\c\rd"},
        {md5 + "  a\\nb", hash("md5"), Kind::Entry, "md5", "a\\nb"}, // no leading "\": as it stands
        {"\\" + md5 + "  a\\tb", hash("md5"), Kind::Malformed, "", ""},
        {"\\" + md5 + "  a\\", hash("md5"), Kind::Malformed, "", ""},
        // BSD tags, their aliases, any case, blanks before "(" (rhash aligns them)
        {"MD5 (a b) = " + md5, nullptr, Kind::Entry, "md5", "a b"},
        {"SHA1 (x) = " + kSha1Abc, hash("md5"), Kind::Entry, "sha1", "x"}, // a tag line names its own hash
        {"sha-1 (x) = " + kSha1Abc, nullptr, Kind::Entry, "sha1", "x"},
        {"RMD160 (x) = " + kSha1Abc, nullptr, Kind::Entry, "ripemd160", "x"},
        {"RIPEMD-160 (x) = " + kSha1Abc, nullptr, Kind::Entry, "ripemd160", "x"},
        {"ripemd160 (x) = " + kSha1Abc, nullptr, Kind::Entry, "ripemd160", "x"},
        {"RMD128 (x) = " + md5, nullptr, Kind::Entry, "ripemd128", "x"},
        {"RIPEMD128 (x) = " + md5, nullptr, Kind::Entry, "ripemd128", "x"},
        {"RIPEMD-128 (x) = " + md5, nullptr, Kind::Entry, "ripemd128", "x"},
        {"MD4   (x) = " + md5, nullptr, Kind::Entry, "md4", "x"},
        {"TIGER (x) = " + kTigerAbc, nullptr, Kind::Entry, "tiger", "x"},
        {"HAVAL (x) = " + std::string(64, '0'), nullptr, Kind::Entry, "haval", "x"},
        {"SHA-256 (x) = " + std::string(64, '0'), nullptr, Kind::Entry, "sha256", "x"},
        {"SHA-384 (x) = " + std::string(96, '0'), nullptr, Kind::Entry, "sha384", "x"},
        {"SHA-512 (x) = " + std::string(128, '0'), nullptr, Kind::Entry, "sha512", "x"},
        {"SHA256 (f(1)) = x) = " + std::string(64, '0'), nullptr, Kind::Entry, "sha256", "f(1)) = x"},
        {"\\MD5 (a\\nb) = " + md5, nullptr, Kind::Entry, "md5", "a\nb"},
        {"MD5 (x) = " + md5 + "\r", nullptr, Kind::Entry, "md5", "x"},
        {"MD5 (x) = " + kSha1Abc, nullptr, Kind::Malformed, "", ""},
        {"CRC32 (x) = 352441c2", nullptr, Kind::Malformed, "", ""},
        {"SHA224 (x) = " + std::string(56, '0'), nullptr, Kind::Malformed, "", ""},
        {"MD5 () = " + md5, nullptr, Kind::Malformed, "", ""},
        // our own: slug, digest, name
        {"md5  " + kMd5Abc + "  a b", nullptr, Kind::Entry, "md5", "a b"},
        {"ripemd128  " + md5 + "  x", hash("md5"), Kind::Entry, "ripemd128", "x"},
        {"\\sha1  " + kSha1Abc + "  a\\\\b", nullptr, Kind::Entry, "sha1", "a\\b"},
        // nothing to check
        {"", nullptr, Kind::Ignored, "", ""},
        {"   \t", nullptr, Kind::Ignored, "", ""},
        {"\r", nullptr, Kind::Ignored, "", ""},
        {"# " + md5 + "  x", nullptr, Kind::Ignored, "", ""},
        {"hello world", nullptr, Kind::Malformed, "", ""},
    };
    // SCOPED_TRACE prints the line with any failure inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ChecksumEntry e = core::parseChecksumLine(c.line, c.gnuHash);
        EXPECT_EQ(e.kind, c.kind);
        // An entry with an empty slug had a digest length shared by several hashes, so it carries
        // no hash and the check settles it later.
        if (c.kind == Kind::Entry && c.slug.empty())
            EXPECT_EQ(e.hash, nullptr);
        else if (c.kind == Kind::Entry) {
            // ASSERT ends the whole test before a null hash could be dereferenced.
            ASSERT_NE(e.hash, nullptr);
            EXPECT_EQ(e.hash->slug, c.slug);
        }
        if (c.kind == Kind::Entry) {
            EXPECT_EQ(e.name, c.name);
            // No lower-case hex digit may remain: digests are held in upper case.
            EXPECT_EQ(e.hex.find_first_of("abcdef"), std::string::npos) << "digest kept in lowercase";
        }
    }
}

// Each catalogue hash, written in every style under each awkward name, must read back to the same
// hash, digest and name. The names hold a newline, a CR, backslashes and " (x) = y", which
// imitates the tag separator.
TEST(ChecksumLine, WrittenLinesReadBackForEveryHashFormAndAwkwardName)
{
    const std::string names[] = {"plain", "a b", "line\nbreak", "back\\slash", "cr\rhere", "\\\\n", " (x) = y"};
    for (const crypto::HashInfo& h : crypto::catalogue::hashes()) {
        // hashSize is in bits, four per hex digit, so a 256-bit hash gets 64 'C's.
        const std::string hex(static_cast<std::size_t>(h.hashSize) / 4, 'C');
        for (const auto style : {core::ChecksumStyle::Gnu, core::ChecksumStyle::Tag, core::ChecksumStyle::Own}) {
            for (const std::string& name : names) {
                const std::string line = core::checksumLine(style, h, hex, name);
                SCOPED_TRACE(line);
                // Exactly one newline and no raw CR, so newlines and CRs inside names must have
                // been escaped.
                ASSERT_EQ(line.back(), '\n');
                EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
                EXPECT_EQ(line.find('\r'), std::string::npos);
                // A line starts with a backslash exactly when the name holds a backslash, newline
                // or CR, which is the GNU rule for marking an escaped line.
                EXPECT_EQ(line.front() == '\\', name.find_first_of("\\\n\r") != std::string::npos);
                // Read back without the newline, passing &h so GNU lines whose digest length is
                // shared still resolve to h.
                const ChecksumEntry e = core::parseChecksumLine(line.substr(0, line.size() - 1), &h);
                EXPECT_EQ(e.kind, Kind::Entry);
                EXPECT_EQ(e.hash, &h);
                EXPECT_EQ(e.hex, hex);
                EXPECT_EQ(e.name, name);
            }
        }
    }
    // The exact forms, as sha256sum and sha256sum --tag write them (but uppercase).
    EXPECT_EQ(core::checksumLine(core::ChecksumStyle::Gnu, *hash("md5"), kMd5Abc, "a\nb\\c"),
              "\\" + kMd5Abc + "  a\\nb\\\\c\n");
    // Tag lines use checksumTag, so ripemd160 is written as RMD160.
    EXPECT_EQ(core::checksumLine(core::ChecksumStyle::Tag, *hash("ripemd160"), kSha1Abc, "a b"),
              "RMD160 (a b) = " + kSha1Abc + "\n");
    // The own style is slug, two blanks, digest, two blanks, name; the writer does not check the
    // digest length, so "AB" passes for haval.
    EXPECT_EQ(core::checksumLine(core::ChecksumStyle::Own, *hash("haval"), "AB", "x"), "haval  AB  x\n");
    // Collected in catalogue order, which the expected list shows sorted by slug, one tag for each
    // of the ten hashes.
    std::vector<std::string> tags;
    for (const crypto::HashInfo& h : crypto::catalogue::hashes())
        tags.emplace_back(core::checksumTag(h));
    EXPECT_EQ(tags, (std::vector<std::string>{"HAVAL", "MD4", "MD5", "RMD128", "RMD160", "SHA1", "SHA256", "SHA384",
                                              "SHA512", "TIGER"}));
}

TEST(ChecksumList, ByteOrderMarkCrLfCommentsAndLineNumbers)
{
    const std::string text = "\xEF\xBB\xBF" + kMd5Abc + "  first\r\n# comment\r\n\r\nbogus\r\nMD5 (last) = " + kMd5Abc;
    const auto entries = core::parseChecksumList(text, hash("md5"));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].kind, Kind::Entry);
    EXPECT_EQ(entries[0].name, "first");
    EXPECT_EQ(entries[1].kind, Kind::Ignored);
    EXPECT_EQ(entries[2].kind, Kind::Ignored);
    EXPECT_EQ(entries[3].kind, Kind::Malformed);
    EXPECT_EQ(entries[3].line, 4);
    EXPECT_EQ(entries[4].kind, Kind::Entry);
    EXPECT_EQ(entries[4].name, "last");
    // A mark anywhere but at the start is part of the line.
    EXPECT_EQ(core::parseChecksumList("\n\xEF\xBB\xBF" + kMd5Abc + "  x", hash("md5"))[1].kind, Kind::Malformed);
}

TEST(ChecksumList, HashByListNameAndByDigestLength)
{
    // The hash is taken from the extension or from a NAMESUMS file name, in any case, and only
    // from the last path component. The suffix must end the name, so "x.sha256.bak", a bare "md5"
    // and a bare ".sha256" give no hash.
    const std::pair<const char*, const char*> names[] = {
        {"/d/x.md4", "md4"},       {"x.MD5", "md5"},
        {"a.b.sha1", "sha1"},      {"files.sha256", "sha256"},
        {"x.sha384", "sha384"},    {"x.sha512", "sha512"},
        {"x.rmd160", "ripemd160"}, {"x.tiger", "tiger"},
        {"x.rmd128", "ripemd128"}, {"x.haval", "haval"},
        {"/d/MD5SUMS", "md5"},     {"SHA1SUMS", "sha1"},
        {"SHA256SUMS", "sha256"},  {"sha384sums", "sha384"},
        {"SHA512SUMS", "sha512"},  {"x.txt", nullptr},
        {"md5", nullptr},          {"SHA256SUMS.txt", nullptr},
        {"x.sha256.bak", nullptr}, {"/d.sha256/list", nullptr},
        {".sha256", nullptr},
    };
    for (const auto& [name, slug] : names) {
        const crypto::HashInfo* h = core::hashForListName(QString::fromUtf8(name));
        EXPECT_EQ(h, slug == nullptr ? nullptr : hash(slug)) << name;
    }
    // hashForDigestLength answers only for a length that exactly one catalogue hash has: 32, 40
    // and 64 digits are shared, and 0 and 31 fit none.
    EXPECT_EQ(core::hashForDigestLength(48), hash("tiger"));
    EXPECT_EQ(core::hashForDigestLength(96), hash("sha384"));
    EXPECT_EQ(core::hashForDigestLength(128), hash("sha512"));
    for (std::size_t shared : {32u, 40u, 64u, 0u, 31u})
        EXPECT_EQ(core::hashForDigestLength(shared), nullptr) << shared;
    using Hashes = std::vector<const crypto::HashInfo*>;
    // hashesForDigestLength lists every hash of that length in catalogue order, and an empty list
    // when none fits.
    EXPECT_EQ(core::hashesForDigestLength(32), (Hashes{hash("md4"), hash("md5"), hash("ripemd128")}));
    EXPECT_EQ(core::hashesForDigestLength(40), (Hashes{hash("ripemd160"), hash("sha1")}));
    EXPECT_EQ(core::hashesForDigestLength(64), (Hashes{hash("haval"), hash("sha256")}));
    EXPECT_EQ(core::hashesForDigestLength(31), Hashes{});
}

TEST(RegularFilesUnder, ByteOrderNoLinksNoSpecialFilesAndLoopsEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("tree");
    // The tree holds nested and empty folders, a hidden file, a link loop back to the top, a link
    // to a file, a dangling link and a FIFO. Each file's content is its own name.
    ASSERT_TRUE(QDir().mkpath(root + "/b/c"));
    ASSERT_TRUE(QDir().mkpath(root + "/a-"));
    ASSERT_TRUE(QDir().mkpath(root + "/empty"));
    for (const char* f : {"a-/x", "b/c/deep", "b/Z", "b/a", ".hidden", "b-", "\xc3\xa9t\xc3\xa9"})
        writeFile(root + "/" + QString::fromUtf8(f), f);
    ASSERT_TRUE(QFile::link(root, root + "/b/loop"));          // a loop back to the top
    ASSERT_TRUE(QFile::link(root + "/b/a", root + "/linked")); // a link to a file
    ASSERT_TRUE(QFile::link(root + "/gone", root + "/dangling"));
    // A FIFO is not a regular file; opening it for reading would block until a writer appears.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/fifo").constData(), 0600), 0);

    std::vector<std::string> unreadable;
    // Paths come back relative to the root and sorted by bytes: '.' (0x2E) sorts first, "a-/x" and
    // "b-" come before "b/Z" because '-' (0x2D) is below '/' (0x2F), and "b/Z" comes before "b/a".
    // The multibyte name sorts last. Links, the FIFO and empty folders give nothing, and the loop
    // is not followed.
    EXPECT_EQ(core::regularFilesUnder(root, &unreadable),
              (std::vector<std::string>{".hidden", "a-/x", "b-", "b/Z", "b/a", "b/c/deep", "\xc3\xa9t\xc3\xa9"}));
    EXPECT_TRUE(unreadable.empty());
    // The unreadable list is optional; an empty folder gives an empty result.
    EXPECT_TRUE(core::regularFilesUnder(root + "/empty").empty());
}

TEST(PastedDigest, BlanksAndCaseIgnoredAndChecksumLinesUnderstood)
{
    // Blanks, tabs and line breaks inside the digits are dropped and the digits are upper-cased. A
    // GNU, tag or own line gives its digest, and only the first non-blank line counts ("more" is
    // ignored). Any run of hex digits is kept even if no hash has that length ("ab"). A 0x prefix,
    // plain words or nothing at all give an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {"900150983cd24fb0d6963f7d28e17f72", kMd5Abc},
        {"  9001 5098 3CD2 4FB0\tD696 3F7D\r\n28E1 7F72\n", kMd5Abc},
        {"900150983cd24fb0d6963f7d28e17f72  abc.txt", kMd5Abc},
        {"\n\nMD5 (abc.txt) = 900150983cd24fb0d6963f7d28e17f72\nmore", kMd5Abc},
        {"tiger  " + kTigerAbc + "  abc", kTigerAbc},
        {"ab", "AB"}, // a digest of no hash matches no row, but it is what was pasted
        {"", ""},
        {" \n", ""},
        {"hello", ""},
        {"0x900150983cd24fb0d6963f7d28e17f72", ""},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(core::pastedDigest(text), digest) << text;
}

TEST(StartsLikeChecksumList, FirstMeaningfulLineDecides)
{
    // After a byte order mark, blank lines and # comments are skipped, and the first other line
    // alone decides; later lines wait for the full read. A head cut off inside a name still
    // counts, while binary bytes or a file with only remarks do not.
    const std::pair<std::string, bool> cases[] = {
        {kMd5Abc + "  abc\n", true},
        {"\xEF\xBB\xBF# list\r\n\r\n" + kMd5Abc + " *abc\r\n", true},
        {"SHA1 (abc) = " + kSha1Abc + "\nnot a line", true}, // the rest is for the full read
        {kMd5Abc + "  ab", true},                            // a head that ends inside a line
        {"hello\n" + kMd5Abc + "  abc\n", false},
        {"", false},
        {"\n# only a remark\n", false},
        {std::string("\0\1\2", 3), false},
    };
    for (const auto& [head, expected] : cases)
        EXPECT_EQ(core::startsLikeChecksumList(head), expected) << head;
}

TEST(ChecksumListAt, ListsByNameOrByContentOtherFilesNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string line = kMd5Abc + "  abc\n";
    // A file whose name names a hash is a list even if it is empty or has bad lines. Any other
    // file is a list only if its content reads as one: comments and blanks may appear, but a
    // single other line ("mixed.txt") rules it out. Names in a list resolve against the list's own
    // folder through pathOf.
    const std::pair<const char*, std::string> lists[] = {
        {"named.md5", "junk\n" + line}, // the name says so: a bad line is just a bad line
        {"empty.sha256", ""},
        {"list.txt", "# made by md5sum\r\n\r\n" + line + "SHA1 (abc) = " + kSha1Abc + "\n"},
        {"ambiguous", line}, // which hash is a matter for the check
    };
    for (const auto& [name, content] : lists) {
        writeFile(dir.filePath(name), content);
        const auto check = core::checksumListAt(dir.filePath(name));
        ASSERT_TRUE(check.has_value()) << name;
        EXPECT_EQ(check->pathOf("abc"), dir.filePath("abc"));
    }
    const std::pair<const char*, std::string> others[] = {
        {"text.txt", "hello\n"},
        {"mixed.txt", line + "and a remark\n"},
        {"blank.txt", "\n# nothing\n"},
        {"binary", std::string("\0\1\2", 3)},
    };
    for (const auto& [name, content] : others) {
        writeFile(dir.filePath(name), content);
        EXPECT_FALSE(core::checksumListAt(dir.filePath(name)).has_value()) << name;
    }
    // Naming a list that does not exist is an error, not "not a list".
    EXPECT_THROW(core::checksumListAt(dir.filePath("missing.md5")), core::FileReadError);
}

class ChecksumCheckRun : public ::testing::Test {
  protected:
    // Both files hold "abc", one under a name containing a newline, to test escaped names on disk.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        writeFile(dir_.filePath("abc"), "abc");
        writeFile(dir_.filePath("a\nb"), "abc");
    }

    // Parses with no GNU hash, so bare digests of shared length stay open, and resolves names
    // against dir_. check_ lives in the fixture rather than locally because outcomes reach their
    // entry through a pointer after run returns.
    std::vector<core::CheckOutcome> run(const std::string& list, bool ignoreMissing = false,
                                        core::CheckSummary* summary = nullptr)
    {
        check_ = std::make_unique<core::ChecksumCheck>(core::parseChecksumList(list, nullptr), dir_.path());
        check_->ignoreMissing = ignoreMissing;
        std::vector<core::CheckOutcome> got;
        core::ChecksumCheck::Callbacks callbacks;
        callbacks.outcome = [&](const core::CheckOutcome& o) { got.push_back(o); };
        // fileStarted fires once per read of a file, so started_ counts reads rather than entries.
        callbacks.fileStarted = [&](const std::string& name, std::uint64_t) { started_.push_back(name); };
        const core::CheckSummary s = check_->run(callbacks);
        if (summary != nullptr)
            *summary = s;
        return got;
    }

    QTemporaryDir dir_;
    std::unique_ptr<core::ChecksumCheck> check_;
    std::vector<std::string> started_;
};

TEST_F(ChecksumCheckRun, OutcomesInLineOrderAndOneReadPerFileRun)
{
    const std::string md4 = *zk_test::oracleHex("md4", "abc");
    const std::string list = "md5  " + kMd5Abc + "  abc\n" +                                // 1 ok
                             "sha1  " + kSha1Abc + "  abc\n" +                              // 2 ok, same read
                             "md4  " + md4 + "  abc\n" +                                    // 3 ok, same read
                             "md5  " + kMd5Abc + "  abc\n" +                                // 4 the same hash again
                             "garbage\n" +                                                  // 5
                             "\\MD5 (a\\nb) = " + kMd5Abc + "\n" +                          // 6 ok
                             "SHA1 (abc) = " + md4 + md4.substr(0, 8) + "\n" +              // 7 FAILED
                             kSha1Abc + "  abc\n" +                                         // 8 ok, SHA-1 of 2
                             "MD5 (missing) = " + kMd5Abc + "\n" +                          // 9 cannot be read
                             "MD5 (" + dir_.path().toStdString() + ") = " + kMd5Abc + "\n"; // 10 a folder
    core::CheckSummary s;
    const auto got = run(list, false, &s);
    const std::pair<int, Result> expected[] = {{1, Result::Ok}, {2, Result::Ok},        {3, Result::Ok},
                                               {4, Result::Ok}, {6, Result::Ok},        {7, Result::Failed},
                                               {8, Result::Ok}, {9, Result::ReadError}, {10, Result::ReadError}};
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].entry->line, expected[i].first);
        EXPECT_EQ(got[i].result, expected[i].second) << "line " << expected[i].first;
    }
    EXPECT_FALSE(got[7].reason.isEmpty());
    EXPECT_EQ(started_, (std::vector<std::string>{"abc", "a\nb", "abc", "missing", dir_.path().toStdString()}));
    EXPECT_EQ(s.entries, 9u);
    EXPECT_EQ(s.malformed, 1u);
    EXPECT_EQ(s.matched, 6u);
    EXPECT_EQ(s.mismatched, 1u);
    EXPECT_EQ(s.unreadable, 2u);
}

TEST_F(ChecksumCheckRun, IgnoreMissingSkipsOnlyWhatDoesNotExist)
{
    ASSERT_TRUE(QFile::link(dir_.filePath("nowhere"), dir_.filePath("dangling")));
    // ignoreMissing turns a missing name and a dangling link into Missing without a read. A folder
    // exists, so it is still read and fails, and only the folder and "abc" reach fileStarted.
    const std::string list = "MD5 (missing) = " + kMd5Abc + "\nMD5 (dangling) = " + kMd5Abc + "\nMD5 (" +
                             dir_.path().toStdString() + ") = " + kMd5Abc + "\nMD5 (abc) = " + kMd5Abc + "\n";
    core::CheckSummary s;
    const auto got = run(list, true, &s);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].result, Result::Missing);
    EXPECT_EQ(got[1].result, Result::Missing);
    EXPECT_EQ(got[2].result, Result::ReadError); // there, but a folder
    EXPECT_EQ(got[3].result, Result::Ok);
    EXPECT_EQ(s.missing, 2u);
    EXPECT_EQ(started_.size(), 2u);
}

} // namespace
