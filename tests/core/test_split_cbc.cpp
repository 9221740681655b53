// CBC decryption of one body on several threads: the same bytes, progress steps
// and cancellation as on one thread, for every block cipher and for body sizes
// around the points where a buffer is cut into pieces.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_seed.h"
#include "zelkora/core/files/file_format.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace {

namespace zc = zelkora::core;
namespace zk = zelkora::crypto;
using Bytes = std::vector<std::uint8_t>;

struct VectorSink final : zk::ByteSink {
    Bytes data;
    void write(const void* buffer, std::size_t size) override
    {
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        data.insert(data.end(), b, b + size);
    }
};

// Records every progress step; cancels before chunk `cancelAt` (1-based) when set.
struct StepProgress final : zk::StreamProgress {
    std::vector<std::uint64_t> positions;
    std::uint64_t max = 0;
    std::uint64_t chunks = 0;
    std::uint64_t cancelAt = 0;
    void setMax(std::uint64_t m) override { max = m; }
    void setPosition(std::uint64_t p) override { positions.push_back(p); }
    bool beforeChunk() override { return cancelAt == 0 || ++chunks < cancelAt; }
};

std::uint32_t seed()
{
    return zktest::testSeed();
}

Bytes randomBytes(std::size_t n, std::mt19937& rng)
{
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

Bytes encrypt(const zc::Algorithms& a, const Bytes& plain)
{
    zk::MemorySource in(plain.data(), plain.size());
    VectorSink out;
    zc::encryptToFormat(a, u"split", in, out, plain.size());
    return out.data;
}

Bytes decrypt(const zc::Algorithms& a, const Bytes& file, unsigned threads, StepProgress* progress = nullptr)
{
    zk::MemorySource in(file.data(), file.size());
    VectorSink out;
    zc::decryptFromFormat(a, u"split", in, out, file.size() - zc::headerBytes(*a.cipher), progress, threads);
    return out.data;
}

constexpr std::size_t kChunk = zc::kChunkBytes;

TEST(SplitCbc, EveryBlockCipherGivesTheOneThreadBytes)
{
    std::mt19937 rng(seed());
    // The smallest split body (two pieces), a tail in a piece of its own, piece
    // counts that do not divide among the threads, and a last chunk of one block.
    const std::size_t sizes[] = {zc::kSplitCbcMinBytes, zc::kSplitCbcMinBytes + 1, 9 * kChunk + 15, 17 * kChunk - 1,
                                 11 * kChunk + 8};
    const auto* hash = zk::catalogue::findHash("sha256");
    for (const auto& info : zk::catalogue::ciphers()) {
        if (info.blockSize == 0)
            continue;
        const zc::Algorithms a{&info, hash};
        for (std::size_t size : sizes) {
            const Bytes plain = randomBytes(size, rng);
            const Bytes file = encrypt(a, plain);
            StepProgress one;
            EXPECT_EQ(decrypt(a, file, 1, &one), plain) << info.slug << " " << size << " one thread";
            for (unsigned threads : {2u, 3u}) {
                StepProgress several;
                EXPECT_EQ(decrypt(a, file, threads, &several), plain) << info.slug << " " << size << " " << threads;
                EXPECT_EQ(several.positions, one.positions) << info.slug << " " << size << " " << threads;
                EXPECT_EQ(several.max, one.max);
            }
        }
    }
}

TEST(SplitCbc, SeveralBuffersAndTheOverlappedPath)
{
    std::mt19937 rng(seed());
    // One buffer and a short second one; more than two buffers (read ahead
    // and written behind on helper threads) ending in a tail.
    const std::size_t sizes[] = {zc::kIoBufferBytes + 3 * kChunk + 7, 2 * zc::kIoBufferBytes + 5 * kChunk + 3};
    for (const char* slug : {"rijndael", "blowfish"}) {
        const zc::Algorithms a{zk::catalogue::findCipher(slug), zk::catalogue::findHash("md5")};
        for (std::size_t size : sizes) {
            const Bytes plain = randomBytes(size, rng);
            const Bytes file = encrypt(a, plain);
            for (unsigned threads : {2u, 8u})
                EXPECT_EQ(decrypt(a, file, threads), plain) << slug << " " << size << " " << threads;
        }
    }
}

TEST(SplitCbc, CancelStopsBetweenChunksAndWritesNothingOfTheBuffer)
{
    const zc::Algorithms a{zk::catalogue::findCipher("3des"), zk::catalogue::findHash("sha1")};
    std::mt19937 rng(seed());
    const Bytes plain = randomBytes(40 * kChunk, rng);
    const Bytes file = encrypt(a, plain);
    for (std::uint64_t at : {1u, 3u, 25u, 40u}) {
        StepProgress p;
        p.cancelAt = at;
        zk::MemorySource in(file.data(), file.size());
        VectorSink out;
        EXPECT_THROW(zc::decryptFromFormat(a, u"split", in, out, plain.size(), &p, 2), zk::CancelledError) << at;
        EXPECT_TRUE(out.data.empty()) << at;
        ASSERT_FALSE(p.positions.empty());
        EXPECT_EQ(p.positions.back(), at - 1) << "chunks reported before the cancel";
    }
}

} // namespace
