// The encrypted file format: golden files from an independent reference,
// round trips over the chunk and block boundaries, key sizes, short reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "oracle_algorithms.h"
#include "vectors.h"
#include "zelkora/core/files/file_format.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace {

namespace zc = zelkora::core;
namespace zk = zelkora::crypto;
using zktest::Bytes;

// Collects every written byte in order, for comparing whole files.
struct VectorSink final : zk::ByteSink {
    Bytes data;
    void write(const void* buffer, std::size_t size) override
    {
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        data.insert(data.end(), b, b + size);
    }
};

// Hands out at most `step` bytes per read (a pipe, a terminal).
struct TricklingSource final : zk::ByteSource {
    // data is held by reference, so the caller's bytes must outlive the source.
    TricklingSource(const Bytes& d, std::uint32_t seed) : data(d), rng(seed) {}
    std::size_t read(void* buffer, std::size_t size) override
    {
        // Each read returns at most the bytes asked for, the bytes left and a random 1 to 5000,
        // seeded for repeatable runs.
        const std::size_t n = std::min({size, data.size() - pos, std::size_t{1} + rng() % 5000});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), n, static_cast<std::uint8_t*>(buffer));
        pos += n;
        return n;
    }
    const Bytes& data;
    std::size_t pos = 0;
    std::mt19937 rng;
};

// Deterministic bytes from a seed, so failures reproduce.
Bytes randomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// An empty draw leaves the engine to draw its own salt and IV.
Bytes encryptBytes(const zc::Algorithms& a, std::u16string_view pw, const Bytes& plain, const zc::HeaderDraw& draw = {})
{
    zk::MemorySource in(plain.data(), plain.size());
    VectorSink out;
    zc::encryptToFormat(a, pw, in, out, plain.size(), nullptr, draw);
    return out.data;
}

// A header draw that hands out these bytes (salt, then IV).
zc::HeaderDraw fixedHeader(const Bytes& bytes)
{
    // The lambda holds its own copy of bytes, so it stays valid after fixedHeader returns.
    return [bytes](std::uint8_t* header, std::size_t size) {
        std::memcpy(header, bytes.data(), std::min(size, bytes.size()));
    };
}

Bytes decryptBytes(const zc::Algorithms& a, std::u16string_view pw, const Bytes& file)
{
    zk::MemorySource in(file.data(), file.size());
    VectorSink out;
    zc::decryptFromFormat(a, pw, in, out, file.size());
    return out.data;
}

// Every implemented cipher, each with a few hashes so that every implemented
// hash is used at least once; plus the oracle-backed stand-ins.
std::vector<zc::Algorithms> implementedPairs()
{
    // A hash or cipher counts as implemented when create() gives a non-null result.
    std::vector<const zk::HashInfo*> hashes;
    for (const auto& h : zk::catalogue::hashes())
        if (h.create())
            hashes.push_back(&h);
    // The AES and RC4 pairs from oracle_algorithms come first and are always present, even when
    // nothing in the catalogue is implemented.
    std::vector<zc::Algorithms> pairs{{&zktest::oracleAesInfo(), &zktest::oracleSha256Info()},
                                      {&zktest::oracleRc4Info(), &zktest::oracleSha256Info()}};
    if (hashes.empty())
        return pairs;
    std::size_t next = 0;
    // Each implemented cipher gets two hashes in turn. With 10 hashes and 3 ciphers, next reaches
    // 6; with more slots than hashes, the modulo wraps around.
    for (const auto& c : zk::catalogue::ciphers()) {
        if (!c.create())
            continue;
        for (int k = 0; k < 2; ++k)
            pairs.push_back({&c, hashes[next++ % hashes.size()]});
    }
    // Hashes still unused pair with the first catalogue cipher at pairs[2], or with the oracle AES
    // when no catalogue cipher is implemented.
    for (; next < hashes.size(); ++next) // more hashes than cipher slots so far
        pairs.push_back({pairs.size() > 2 ? pairs[2].cipher : &zktest::oracleAesInfo(), hashes[next]});
    return pairs;
}

std::string pairName(const zc::Algorithms& a)
{
    return std::string(a.cipher->algorithm) + "/" + std::string(a.hash->algorithm);
}

// Non-ASCII characters in the password exercise the UTF-16 handling of the key derivation.
const std::u16string kPassword = u"Pa\u00dfw\u00f6rt \u20ac 42";

TEST(FileFormat, RoundTripsOverTheSizeTable)
{
    // Sizes sit around the 8- and 16-byte block lengths and the 8192-byte chunk length.
    const std::size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 8191, 8192, 8193, 100003};
    for (const auto& a : implementedPairs()) {
        SCOPED_TRACE(pairName(a));
        for (std::size_t n : sizes) {
            SCOPED_TRACE("size " + std::to_string(n));
            const Bytes plain = randomBytes(n, static_cast<std::uint32_t>(n));
            const Bytes file = encryptBytes(a, kPassword, plain);
            // The file is the header plus exactly n bytes, so no padding is added.
            ASSERT_EQ(file.size(), zc::headerBytes(*a.cipher) + n);
            ASSERT_EQ(decryptBytes(a, kPassword, file), plain);
        }
    }
}

// The header is an 8-byte salt followed by the cipher's IV: 8 bytes for RC4 with no IV, 16 for
// Blowfish, 24 for Rijndael. Each keyBits case equals the smaller of the hash's digest bits and
// the cipher's key limit.
TEST(FileFormat, HeaderSizes)
{
    namespace cat = zk::catalogue;
    EXPECT_EQ(zc::headerBytes(*cat::findCipher("rc4")), 8u);
    EXPECT_EQ(zc::headerBytes(*cat::findCipher("blowfish")), 16u);
    EXPECT_EQ(zc::headerBytes(*cat::findCipher("rijndael")), 24u);
    EXPECT_EQ(zc::keyBits(*cat::findCipher("rijndael"), *cat::findHash("sha1")), 160u);
    EXPECT_EQ(zc::keyBits(*cat::findCipher("blowfish"), *cat::findHash("sha512")), 448u);
    EXPECT_EQ(zc::keyBits(*cat::findCipher("rc4"), *cat::findHash("tiger")), 192u);
    EXPECT_EQ(zc::keyBits(*cat::findCipher("des"), *cat::findHash("md5")), 64u);
}

TEST(FileFormat, SameSourceTwiceGivesDifferentFiles)
{
    for (const auto& a : implementedPairs()) {
        SCOPED_TRACE(pairName(a));
        const Bytes plain = randomBytes(100, 1);
        const Bytes one = encryptBytes(a, kPassword, plain);
        const Bytes two = encryptBytes(a, kPassword, plain);
        EXPECT_NE(one, two);
        // The first 8 bytes are the salt, freshly drawn for every file.
        EXPECT_NE(Bytes(one.begin(), one.begin() + 8), Bytes(two.begin(), two.begin() + 8)) << "salt repeated";
        EXPECT_EQ(decryptBytes(a, kPassword, two), plain);
    }
}

// Golden files built by the reference (OpenSSL hashes, Crypto++/OpenSSL block
// transforms and RC4, chaining and tail rule written out in the test) must
// decrypt in the engine, and the engine given the same salt and IV must write
// them byte for byte.
TEST(FileFormat, GoldenFilesFromAnIndependentReference)
{
    struct Case {
        std::string_view cipher, hash;
    };
    const Case cases[] = {{"rijndael", "sha256"}, {"rijndael", "md5"}, {"blowfish", "sha512"}, {"blowfish", "md5"},
                          {"des", "sha1"},        {"3des", "sha256"},  {"cast128", "md5"},     {"idea", "sha1"},
                          {"rc2", "sha512"},      {"rc4", "sha256"},   {"rc4", "md5"},         {"twofish", "sha256"}};
    std::vector<zc::Algorithms> pairs{{&zktest::oracleAesInfo(), &zktest::oracleSha256Info()},
                                      {&zktest::oracleRc4Info(), &zktest::oracleSha256Info()}};
    // Unimplemented golden pairs are counted and reported as a note, not a failure.
    int skipped = 0;
    for (const Case& c : cases) {
        const auto* ci = zk::catalogue::findCipher(c.cipher);
        const auto* hi = zk::catalogue::findHash(c.hash);
        if (ci && hi && ci->create() && hi->create())
            pairs.push_back({ci, hi});
        else
            ++skipped;
    }
    const Bytes salt = zktest::hexBytes("0123456789abcdef");
    const Bytes iv = zktest::hexBytes("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    for (const auto& a : pairs) {
        SCOPED_TRACE(pairName(a));
        for (std::size_t n : {std::size_t{5}, std::size_t{3 * 8192 + 21}}) {
            SCOPED_TRACE("size " + std::to_string(n));
            const Bytes plain = randomBytes(n, 7);
            // The shared IV is cut to the cipher's IV length, which is empty for RC4.
            const Bytes ivUsed(iv.begin(), iv.begin() + static_cast<std::ptrdiff_t>(zc::ivBytes(*a.cipher)));
            const Bytes golden = zktest::referenceFile(*a.cipher, *a.hash, kPassword, salt, ivUsed, plain);
            ASSERT_FALSE(golden.empty());
            EXPECT_EQ(zktest::toHex(decryptBytes(a, kPassword, golden)), zktest::toHex(plain));

            // Salt then IV: the header layout that fixedHeader hands to the engine.
            Bytes header = salt;
            header.insert(header.end(), ivUsed.begin(), ivUsed.end());
            const Bytes ours = encryptBytes(a, kPassword, plain, fixedHeader(header));
            EXPECT_EQ(zktest::toHex(ours), zktest::toHex(golden));
        }
    }
    if (skipped)
        std::cout << "[   NOTE   ] " << skipped << " golden pairs wait for their algorithms\n";
}

// Pipes and terminals hand out short reads; the chunk boundaries must still fall
// every 8192 bytes of the body (RC4 restarts there, CBC takes its tail at the end only).
TEST(FileFormat, ShortReadsAreRefilled)
{
    // Encrypting with size 0 from a trickling source, with the same header, must give the bytes of
    // a whole read, and decrypting must give the plain text back.
    std::vector<zc::Algorithms> pairs = implementedPairs();
    const Bytes plain = randomBytes(5 * 8192 + 77, 3);
    for (const auto& a : pairs) {
        SCOPED_TRACE(pairName(a));
        const Bytes header = randomBytes(zc::headerBytes(*a.cipher), 4);
        const Bytes whole = encryptBytes(a, kPassword, plain, fixedHeader(header));
        TricklingSource trickle(plain, 11);
        VectorSink out;
        zc::encryptToFormat(a, kPassword, trickle, out, 0, nullptr, fixedHeader(header));
        ASSERT_EQ(out.data, whole);
        TricklingSource back(whole, 12);
        VectorSink plainOut;
        zc::decryptFromFormat(a, kPassword, back, plainOut, 0);
        ASSERT_EQ(plainOut.data, plain);
    }
}

// Large bodies go through the read-ahead/write-behind threads: same bytes as the
// plain loop, also when the source trickles.
TEST(FileFormat, OverlappedIoGivesTheSameBytes)
{
    // 5 MiB and 77 bytes reach the threaded path. ASSERT_TRUE on == avoids printing megabytes of
    // bytes when the check fails.
    const Bytes plain = randomBytes((5 << 20) + 77, 13);
    for (const auto& a :
         {zktest::anyAlgorithms(), zc::Algorithms{&zktest::oracleRc4Info(), &zktest::oracleSha256Info()}}) {
        SCOPED_TRACE(pairName(a));
        const Bytes header = randomBytes(zc::headerBytes(*a.cipher), 4);
        TricklingSource trickle(plain, 21);
        VectorSink plainLoop;
        zc::encryptToFormat(a, kPassword, trickle, plainLoop, 0, nullptr, fixedHeader(header));
        const Bytes overlapped = encryptBytes(a, kPassword, plain, fixedHeader(header));
        ASSERT_TRUE(overlapped == plainLoop.data);
        TricklingSource back(overlapped, 22);
        VectorSink out;
        EXPECT_EQ(zc::decryptFromFormat(a, kPassword, back, out, plain.size()), plain.size());
        ASSERT_TRUE(out.data == plain);
    }
}

// A failing sink (a full disk) stops the job with its error, in both loops.
TEST(FileFormat, FailingSinkFailsTheJob)
{
    // Accepts writes until room runs out, then throws the job error a full disk gives. 100000
    // bytes and 6 MiB cover both the plain and the threaded loop.
    struct FullDisk final : zk::ByteSink {
        std::size_t room;
        explicit FullDisk(std::size_t r) : room(r) {}
        void write(const void*, std::size_t size) override
        {
            if (size > room)
                throw zc::JobError(zc::Reason::system(zc::ReasonCode::CannotWrite, {"sink"}, ENOSPC));
            room -= size;
        }
    };
    const auto a = zktest::anyAlgorithms();
    for (std::size_t n : {std::size_t{100000}, std::size_t{6} << 20}) {
        const Bytes plain(n, 7);
        zk::MemorySource in(plain.data(), plain.size());
        FullDisk sink(n / 2);
        EXPECT_THROW(zc::encryptToFormat(a, kPassword, in, sink, n), zc::JobError) << n;
    }
}

TEST(FileFormat, ShorterThanHeaderFailsInWords)
{
    const auto a = zktest::anyAlgorithms();
    // One byte short of a header must fail with a message saying the file is shorter than one.
    const Bytes stub(zc::headerBytes(*a.cipher) - 1, 0x41);
    try {
        decryptBytes(a, kPassword, stub);
        FAIL() << "no error";
    } catch (const zc::JobError& e) {
        EXPECT_NE(std::string(e.what()).find("shorter than"), std::string::npos) << e.what();
    }
    // Exactly a header: an empty file.
    const Bytes header(zc::headerBytes(*a.cipher), 0x41);
    EXPECT_TRUE(decryptBytes(a, kPassword, header).empty());
}

TEST(FileFormat, WrongPasswordGivesNoiseOfTheRightLength)
{
    const auto a = zktest::anyAlgorithms();
    const Bytes plain = randomBytes(10000, 5);
    const Bytes file = encryptBytes(a, kPassword, plain);
    // 10000 bytes of body plus a 24-byte header.
    EXPECT_EQ(file.size(), 10024u);
    // A password differing only in the case of its first letter does not throw; it gives output of
    // the plain text's length that differs from it.
    const Bytes wrong = decryptBytes(a, u"pa\u00dfw\u00f6rt \u20ac 42", file);
    EXPECT_EQ(wrong.size(), plain.size());
    EXPECT_NE(wrong, plain);
}

// Records the last max and position; once cancelAfter is set, beforeChunk returns false after that
// many chunks, which stops the job.
struct RecordingProgress final : zk::StreamProgress {
    std::uint64_t max = 99, position = 0;
    int chunks = 0, cancelAfter = -1;
    void setMax(std::uint64_t m) override { max = m; }
    void setPosition(std::uint64_t p) override { position = p; }
    bool beforeChunk() override { return cancelAfter < 0 || chunks++ < cancelAfter; }
};

TEST(FileFormat, ProgressCountsChunksAndCancelStopsBetweenThem)
{
    const auto a = zktest::anyAlgorithms();
    // max is the size divided by 8192, rounded down, while the final position counts the chunks
    // processed. So 100 bytes gives max 0 and end 1, 8193 bytes gives 1 and 2, and 3 MiB gives 384
    // for both.
    for (auto [size, max, end] : {std::tuple{0, 0, 0}, {100, 0, 1}, {8192, 1, 1}, {8193, 1, 2}, {3 << 20, 384, 384}}) {
        const Bytes plain(static_cast<std::size_t>(size), 1);
        zk::MemorySource in(plain.data(), plain.size());
        VectorSink out;
        RecordingProgress p;
        zc::encryptToFormat(a, kPassword, in, out, plain.size(), &p);
        EXPECT_EQ(p.max, static_cast<std::uint64_t>(max)) << size;
        EXPECT_EQ(p.position, static_cast<std::uint64_t>(end)) << size;
    }
    const Bytes plain(3 << 20, 1);
    zk::MemorySource in(plain.data(), plain.size());
    VectorSink out;
    RecordingProgress p;
    // Cancelling before chunk 201 throws CancelledError, with the position left at 200.
    p.cancelAfter = 200;
    EXPECT_THROW(zc::encryptToFormat(a, kPassword, in, out, plain.size(), &p), zk::CancelledError);
    EXPECT_EQ(p.position, 200u);
}

} // namespace
