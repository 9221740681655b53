// String hashing, file hashing and the code pages they use.

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <QFile>
#include <QTemporaryDir>

#include "digest_oracle.h"
#include "zelkora/core/codepage.h"
#include "zelkora/core/hashing/digest_text.h"
#include "zelkora/core/hashing/file_hash_job.h"
#include "zelkora/core/hashing/string_hash_job.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace {

using namespace zelkora;
using core::CodePage;
using core::FileHashJob;
using core::StringHashJob;

// A hash computed by an independent library behind our interface, so the jobs
// can be checked for what they feed whether or not a hash of ours exists.
class OracleHash final : public crypto::Hash {
  public:
    // findHash is dereferenced unchecked, so the slug must be in the catalogue. info_ refers to
    // the catalogue entry rather than a copy.
    explicit OracleHash(std::string_view slug) : info_(*crypto::catalogue::findHash(slug)) {}
    const crypto::HashInfo& info() const override { return info_; }
    void init() override
    {
        // Each init builds a fresh oracle, so a second run starts from nothing instead of
        // continuing the last digest.
        oracle_ = std::make_unique<zk_test::OracleDigest>(info_.slug);
        initialized_ = true;
    }
    void update(const void* buffer, std::size_t size) override
    {
        requireInitialized();
        oracle_->update(buffer, size);
    }
    void finalize(void* digest) override
    {
        requireInitialized();
        const std::string hex = oracle_->hex();
        // Each pair of hex characters becomes one byte, and hex.size()/2 bytes are written. For
        // example, "0AFF" writes 0x0A then 0xFF.
        for (std::size_t i = 0; i < hex.size() / 2; ++i)
            static_cast<std::uint8_t*>(digest)[i] =
                static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        burn();
    }
    void burn() override
    {
        // Dropping the oracle and clearing initialized_ means the next update must follow a new
        // init.
        oracle_.reset();
        initialized_ = false;
    }

  private:
    const crypto::HashInfo& info_;
    std::unique_ptr<zk_test::OracleDigest> oracle_;
};

// Records the size of every update; its "digest" is all zeros.
class RecordingHash final : public crypto::Hash {
  public:
    // Borrowing md5's entry gives this hash md5's digest length, which is why the texts checked
    // below are 32 characters.
    const crypto::HashInfo& info() const override { return *crypto::catalogue::findHash("md5"); }
    void init() override
    {
        // sizes is cleared on every init, so after a repeated job it holds only the updates of the
        // last repetition; inits keeps counting across runs.
        ++inits;
        sizes.clear();
        initialized_ = true;
    }
    void update(const void*, std::size_t size) override
    {
        requireInitialized();
        sizes.push_back(size);
    }
    void finalize(void* digest) override
    {
        requireInitialized();
        // The digest is all zeros, so its text is always the same string of '0' characters.
        std::memset(digest, 0, digestBytes());
        burn();
    }
    void burn() override { initialized_ = false; }

    std::vector<std::size_t> sizes;
    std::int64_t inits = 0;
};

// Ours where it exists, else the oracle in its place.
std::unique_ptr<crypto::Hash> hashUnderTest(const crypto::HashInfo& info)
{
    // create() may give nothing when no implementation of ours exists. A null return means neither
    // ours nor the oracle can compute this hash, and callers skip it.
    if (auto ours = info.create())
        return ours;
    if (zk_test::OracleDigest(info.slug).valid())
        return std::make_unique<OracleHash>(info.slug);
    return nullptr;
}

// What the string job must give, computed with the oracle: the first
// repetition hashes firstBytes, every further one the digest text.
std::string expectedRepeated(std::string_view slug, const std::string& firstBytes, bool utf16, int count)
{
    // With count 1 the loop does not run. For example, md5 of empty input with count 2 then hashes
    // its own 32-character text, or 64 bytes when it is re-encoded as UTF-16LE.
    std::string d = *zk_test::oracleHex(slug, firstBytes);
    for (int i = 2; i <= count; ++i)
        d = *zk_test::oracleHex(slug, utf16 ? zk_test::utf16le(d) : d);
    return d;
}

std::string bytesOf(std::initializer_list<int> b)
{
    std::string s;
    for (int x : b)
        s.push_back(static_cast<char>(x));
    return s;
}

// ---------------------------------------------------------------- code pages

// glibc's iconv is an independent table: every character of the BMP must map
// to the byte iconv decodes to it, and every other character to "?".
class CodePageVsIconv : public ::testing::TestWithParam<std::pair<CodePage, const char*>> {};

TEST_P(CodePageVsIconv, EveryBmpCharacter)
{
    const auto [page, iconvName] = GetParam();
    // The converter decodes from the named code page to UTF-16LE, so each byte's character can be
    // read off as one little-endian code unit.
    iconv_t cd = iconv_open("UTF-16LE", iconvName);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::map<char16_t, char> byteOf;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[4];
        char* inp = &in;
        char* outp = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        // Bytes that iconv cannot decode return (size_t)-1 and are left out. outLeft == 2 means
        // exactly one 2-byte code unit came out of the 4-byte buffer.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && outLeft == 2)
            byteOf[static_cast<char16_t>(static_cast<std::uint8_t>(out[0]) | static_cast<std::uint8_t>(out[1]) << 8)] =
                in;
        // Resetting the converter after every byte, failed or not, keeps one byte's state from
        // affecting the next. If two bytes decode to one character, the later byte wins.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    // A converter that opened but decodes almost nothing fails here, before thousands of '?'
    // mismatches.
    ASSERT_GE(byteOf.size(), 250u);

    QString all;
    std::string expected;
    // The loop covers every BMP code point from U+0001 on, except the surrogate block D800–DFFF,
    // which cannot stand alone. Anything missing from the reverse table must become '?'.
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        all.append(QChar(static_cast<char16_t>(c)));
        const auto it = byteOf.find(static_cast<char16_t>(c));
        expected.push_back(it != byteOf.end() ? it->second : '?');
    }
    // One call converts about 63 thousand characters, and the sizes must match, so each character
    // gives exactly one byte.
    const std::string got = core::toCodePage(all, page);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "character U+" << std::hex
                                       << static_cast<int>(all[static_cast<qsizetype>(i)].unicode());
}

INSTANTIATE_TEST_SUITE_P(Tables, CodePageVsIconv,
                         ::testing::Values(std::pair{CodePage::Windows1251, "CP1251"},
                                           std::pair{CodePage::Windows1252, "CP1252"}));

TEST(CodePage, CharactersOutsideTheBmpAndLoneSurrogatesBecomeOneQuestionMarkEach)
{
    // The text is 'a', U+1F600 as a surrogate pair, 'b', a lone high surrogate, 'c' and a lone low
    // surrogate. The pair gives one '?', not two, and each lone half gives one.
    const QString text = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                           "b") +
                         QChar(0xD800) + "c" + QChar(0xDC00);
    EXPECT_EQ(core::toCodePage(text, CodePage::Windows1251), "a?b?c?");
    EXPECT_EQ(core::toCodePage(QString(), CodePage::Windows1252), "");
}

TEST(CodePage, NamesAndDefault)
{
    // The full name, the CP form and bare digits are all accepted. An unknown page or an empty
    // name gives nullopt.
    EXPECT_EQ(core::codePageByName("windows-1251"), CodePage::Windows1251);
    EXPECT_EQ(core::codePageByName("CP1252"), CodePage::Windows1252);
    EXPECT_EQ(core::codePageByName("1252"), CodePage::Windows1252);
    EXPECT_EQ(core::codePageByName("koi8-r"), std::nullopt);
    EXPECT_EQ(core::codePageByName(""), std::nullopt);
#ifndef _WIN32
    EXPECT_EQ(core::defaultCodePage(), CodePage::Windows1251);
#endif
}

TEST(DigestText, TwoUppercaseDigitsPerByteHighNibbleFirst)
{
    const std::uint8_t d[] = {0x0A, 0xFF, 0x00, 0x5C, 0x91};
    // 0x0A becomes "0A" and 0x5C becomes "5C": the high nibble comes first, in upper case, and a
    // zero length gives an empty text.
    EXPECT_EQ(core::digestText(d, sizeof d), "0AFF005C91");
    EXPECT_EQ(core::digestText(d, 0), "");
}

// ------------------------------------------------------------ string hashing

struct StringCase {
    const char* name;
    const char* utf8;
    // eightBit is ignored in UTF-16 mode, which is why those cases leave it empty.
    std::string eightBit; // what the text becomes in the code page
    CodePage page;
    bool utf16;
    int count;
};

class StringJob : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringJob, MatchesTheOracleForEveryHash)
{
    const StringCase& c = GetParam();
    const QString text = QString::fromUtf8(c.utf8);
    std::string first = c.eightBit;
    // In UTF-16 mode the first repetition hashes the text's code units as raw bytes, two per
    // character.
    if (c.utf16)
        first.assign(reinterpret_cast<const char*>(text.utf16()), static_cast<std::size_t>(text.size()) * 2);
    int checked = 0;
    for (const auto& info : crypto::catalogue::hashes()) {
        auto hash = hashUnderTest(info);
        // Only hashes that both this suite and the oracle can compute are compared. The check
        // below then requires exactly 9, so a hash dropping out of either fails the case.
        if (!hash || !zk_test::OracleDigest(info.slug).valid())
            continue;
        // The brace list is text, count, UTF-16 mode and code page, in that order.
        const std::string got = StringHashJob(*hash, {text, c.count, c.utf16, c.page}).run();
        EXPECT_EQ(got, expectedRepeated(info.slug, first, c.utf16, c.count)) << info.slug;
        ++checked;
    }
    EXPECT_EQ(checked, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringJob,
    ::testing::Values(StringCase{"EmptyAnsi", "", "", CodePage::Windows1251, false, 1},
                      StringCase{"EmptyUtf16", "", "", CodePage::Windows1251, true, 1},
                      StringCase{"AsciiAnsi", "abc", "abc", CodePage::Windows1251, false, 1},
                      StringCase{"AsciiUtf16", "abc", "", CodePage::Windows1251, true, 1},
                      StringCase{"TwiceAnsi", "abc", "abc", CodePage::Windows1251, false, 2},
                      StringCase{"TwiceUtf16", "abc", "", CodePage::Windows1251, true, 2},
                      // "Привет, мир" in Windows-1251, byte by byte
                      StringCase{"Cyrillic1251", "Привет, мир",
                                 bytesOf({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x2C, 0x20, 0xEC, 0xE8, 0xF0}),
                                 CodePage::Windows1251, false, 3},
                      StringCase{"CyrillicIn1252", "Привет", "??????", CodePage::Windows1252, false, 1},
                      StringCase{"Latin1252", "café €", bytesOf({'c', 'a', 'f', 0xE9, ' ', 0x80}),
                                 CodePage::Windows1252, false, 1},
                      StringCase{"MissingIn1251", "日本 é", "?? ?", CodePage::Windows1251, false, 1},
                      StringCase{"CyrillicUtf16", "Привет", "", CodePage::Windows1251, true, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringJobEdges, EmptyTextGivesTheSameDigestInBothModes)
{
    auto hash = hashUnderTest(*crypto::catalogue::findHash("md5"));
    // The page is left out here and takes its default. With no characters, both modes hash zero
    // bytes and must agree.
    const std::string ansi = StringHashJob(*hash, {"", 1, false}).run();
    EXPECT_EQ(ansi, StringHashJob(*hash, {"", 1, true}).run());
    EXPECT_EQ(ansi, "D41D8CD98F00B204E9800998ECF8427E"); // RFC 1321, A.5
}

TEST(StringJobEdges, NoRepetitionGivesAnEmptyResultAndTouchesNoHash)
{
    RecordingHash hash;
    // Zero and negative counts, down to -100000000, give an empty text before any init, so the
    // count is checked before the loop.
    for (std::int64_t n : {0, -1, -100000000})
        EXPECT_EQ(StringHashJob(hash, {"abc", n, false}).run(), "");
    EXPECT_EQ(hash.inits, 0);
}

TEST(StringJobEdges, EachRepetitionFeedsTheDigestTextInOneUpdate)
{
    RecordingHash hash; // its digests are all zeros, so every text is "000...0"
    // Three inits for three repetitions, but sizes holds only the last one's single update: the
    // 32-character text of the zero digest. In UTF-16 mode the same text is 64 bytes.
    EXPECT_EQ(StringHashJob(hash, {"abc", 3, false}).run(), std::string(32, '0'));
    EXPECT_EQ(hash.inits, 3);
    EXPECT_EQ(hash.sizes, std::vector<std::size_t>{32});
    EXPECT_EQ(StringHashJob(hash, {"abc", 2, true}).run(), std::string(32, '0'));
    EXPECT_EQ(hash.sizes, std::vector<std::size_t>{64});
}

TEST(StringJobEdges, ProgressEndsAtTheCountAndNeverGoesBack)
{
    RecordingHash hash;
    std::vector<std::uint64_t> seen;
    core::JobCallbacks cb;
    // total is always the count. done may be reported less often than every step, but it must
    // never fall and must finish at exactly 300000.
    cb.progress = [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, 300000u);
        seen.push_back(done);
    };
    StringHashJob(hash, {"x", 300000, false}).run(cb);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 300000u);
}

TEST(StringJobEdges, CancellationStopsLongRunsEarly)
{
    RecordingHash hash;
    core::JobCallbacks cb;
    cb.cancelled = [] { return true; };
    // With cancel always true, fewer than 100000 of the 100000000 repetitions may start, so
    // cancellation is polled during the run, not only at its end.
    EXPECT_THROW(StringHashJob(hash, {"x", 100000000, false}).run(cb), crypto::CancelledError);
    EXPECT_LT(hash.inits, 100000);
}

// -------------------------------------------------------------- file hashing

// Gives at most `step` bytes per read, then fails after `failAt` bytes if set;
// `endless` never reaches the end.
class TestSource final : public crypto::ByteSource {
  public:
    TestSource(std::string data, std::size_t step) : data_(std::move(data)), step_(step) {}
    // The failure is checked before copying, so bytes up to failAt are delivered. An endless
    // source returns zeros without advancing and never returns 0. Otherwise reads are capped by
    // step and what remains: 10 bytes with step 4 give 4, 4, 2, then 0.
    std::size_t read(void* buffer, std::size_t size) override
    {
        if (failAt && pos_ >= *failAt)
            throw core::FileReadError(core::Reason::system(core::ReasonCode::SystemError, {}, EIO));
        if (endless) {
            std::memset(buffer, 0, std::min(size, step_));
            return std::min(size, step_);
        }
        const std::size_t n = std::min({size, step_, data_.size() - pos_});
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    std::optional<std::size_t> failAt;
    bool endless = false;

  private:
    std::string data_;
    std::size_t step_;
    std::size_t pos_ = 0;
};

TEST(FileJob, EveryHashSeesWholePiecesThenOneShortPossiblyEmptyOne)
{
    // Each hash must see full pieces, then one piece of size % P bytes, which is 0 when the size
    // is a multiple of P. Empty entries, and the 16·P case, are rebuilt by that rule: 40·P + 3
    // gives forty P's and a 3.
    constexpr std::size_t P = FileHashJob::kPieceBytes;
    const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
        {0, {0}},         {1, {1}},         {P, {P, 0}}, {P + 1, {P, 1}}, {16 * P, std::vector<std::size_t>(16, P)},
        {16 * P + 5, {}}, {40 * P + 3, {}},
    };
    for (const auto& [size, given] : cases) {
        std::vector<std::size_t> expected = given;
        if (expected.empty() || size == 16 * P) {
            expected.assign(size / P, P);
            expected.push_back(size % P);
        }
        // Reads of 1000 bytes and of 1 MiB must give the same pieces, so piece limits do not
        // follow read sizes. Three hashes on two threads must each see the same sequence.
        for (std::size_t step : {std::size_t{1000}, std::size_t{1} << 20}) {
            RecordingHash a, b, c;
            FileHashJob job({&a, &b, &c});
            job.setThreads(2);
            TestSource source(std::string(size, 'x'), step);
            const auto texts = job.run(source, size);
            ASSERT_EQ(texts.size(), 3u);
            EXPECT_EQ(texts[0], std::string(32, '0'));
            for (RecordingHash* h : {&a, &b, &c})
                EXPECT_EQ(h->sizes, expected) << "size " << size << ", reads of " << step;
        }
    }
}

class FileJobOnDisk : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FileJobOnDisk, AllHashesMatchTheOraclesWhateverTheThreadCount)
{
    const std::size_t size = GetParam();
    // Seeding with the size makes each file's random content the same on every run.
    std::mt19937 rng(static_cast<unsigned>(size) + 12345u);
    std::string data(size, '\0');
    for (char& ch : data)
        ch = static_cast<char>(rng());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("data.bin");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data.data(), static_cast<qint64>(data.size())), static_cast<qint64>(data.size()));
    }

    std::vector<std::unique_ptr<crypto::Hash>> owned;
    std::vector<crypto::Hash*> hashes;
    std::vector<std::string_view> slugs;
    for (const auto& info : crypto::catalogue::hashes())
        if (auto h = hashUnderTest(info)) {
            hashes.push_back(h.get());
            slugs.push_back(info.slug);
            owned.push_back(std::move(h));
        }
    ASSERT_GE(hashes.size(), 9u);

    std::vector<std::string> first;
    // Every thread count must give identical texts and a progress total equal to the file size.
    // done must never go back and must end at the size.
    for (unsigned threads : {1u, 2u, 3u, 16u}) {
        FileHashJob job(hashes);
        job.setThreads(threads);
        std::uint64_t lastDone = 0;
        core::JobCallbacks cb;
        cb.progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, size);
            EXPECT_GE(done, lastDone);
            lastDone = done;
        };
        const auto texts = job.runFile(path, cb);
        EXPECT_EQ(lastDone, size);
        ASSERT_EQ(texts.size(), hashes.size());
        if (first.empty())
            first = texts;
        EXPECT_EQ(texts, first) << threads << " threads";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The text has two hex characters per byte, so hashSize counts bits: 128 gives 32
            // characters.
            EXPECT_EQ(texts[i].size(), static_cast<std::size_t>(hashes[i]->hashSize()) / 4);
            // When the oracle lacks a hash, only the length and the agreement across thread counts
            // are checked.
            if (auto expected = zk_test::oracleHex(slugs[i], data)) {
                EXPECT_EQ(texts[i], *expected) << slugs[i] << ", " << threads << " threads";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileJobOnDisk, ::testing::Values(0, 16384, 16385, 3 * 1024 * 1024 + 7));

TEST(FileJob, AReadFailurePassesOnAndEndsTheWorkers)
{
    RecordingHash a, b;
    TestSource source(std::string(10 << 20, 'x'), 1 << 20);
    // A 10 MiB source read 1 MiB at a time fails once 5 MiB have gone. The job must rethrow the
    // same error type rather than hang or finish.
    source.failAt = 5 << 20;
    FileHashJob job({&a, &b});
    EXPECT_THROW(job.run(source), core::FileReadError);
}

TEST(FileJob, MissingFilesAndFoldersCannotBeRead)
{
    QTemporaryDir dir;
    RecordingHash h;
    FileHashJob job({&h});
    // Both a missing file and a folder throw FileReadError rather than giving an empty digest.
    EXPECT_THROW(job.runFile(dir.filePath("nothing-here")), core::FileReadError);
    EXPECT_THROW(job.runFile(dir.path()), core::FileReadError);
}

#ifdef Q_OS_UNIX
// A named pipe without a writer is refused at once, with the reason: nothing waits on it.
TEST(FileJob, NamedPipesAndDevicesAreRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    RecordingHash h;
    FileHashJob job({&h});
    // Opening the pipe would wait for a writer, and /dev/zero would never end. Both must throw at
    // once, with a message containing "not a regular file".
    for (const QString& path : {dir.filePath("pipe"), QStringLiteral("/dev/zero")}) {
        try {
            job.runFile(path);
            ADD_FAILURE() << "read " << path.toStdString();
        } catch (const core::FileReadError& e) {
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
    }
}
#endif

TEST(FileJob, CancellationStopsAnEndlessSource)
{
    RecordingHash a, b;
    TestSource source({}, 1 << 20);
    source.endless = true;
    std::atomic<int> polls{0};
    core::JobCallbacks cb;
    // The counter is atomic so that each poll counts once whichever thread makes it. The third
    // poll cancels, so the endless source cannot keep the job running.
    cb.cancelled = [&] { return ++polls >= 3; };
    FileHashJob job({&a, &b});
    EXPECT_THROW(job.run(source, 0, cb), crypto::CancelledError);
}

} // namespace
