// Every fast path against the portable code. Each path runs alone (the CPU
// features it needs and nothing newer) over random data of many lengths, and
// must give the bytes the portable code gives. A path this CPU cannot run is
// reported as skipped, so the test log shows which fast paths were exercised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "cipher_oracle.h"
#include "internal/cpu.h"
#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/hash.h"
#include "zelkora/crypto/hmac.h"

namespace zk = zelkora::crypto;
using zk::internal::CpuFeatures;

namespace {

struct FastPath {
    const char* name;
    const char* slug; // cipher or hash
    CpuFeatures needs;
};

constexpr CpuFeatures kAesni{.sse41 = true, .aesni = true};
constexpr CpuFeatures kVaes{.sse41 = true, .aesni = true, .avx2 = true, .vaes = true};
constexpr CpuFeatures kAvx2{.avx2 = true};
constexpr CpuFeatures kAvx512{.avx2 = true, .avx512f = true, .avx512vl = true};
constexpr CpuFeatures kGather{.avx2 = true, .avx512f = true, .avx512vl = true, .fastGather = true};
constexpr CpuFeatures kShaNi{.sse41 = true, .ssse3 = true, .shani = true};
constexpr CpuFeatures kBmi2Avx2{.avx2 = true, .bmi1 = true, .bmi2 = true};
constexpr CpuFeatures kBmi2Avx512{.avx2 = true, .avx512f = true, .avx512vl = true, .bmi1 = true, .bmi2 = true};

const FastPath kPaths[] = {
    {"rijndael_aesni", "rijndael", kAesni},
    {"rijndael_vaes", "rijndael", kVaes},
    {"serpent_avx2", "serpent", kAvx2},
    {"serpent_avx512", "serpent", kAvx512},
    {"rc5_avx2", "rc5", kAvx2},
    {"rc6_avx2", "rc6", kAvx2},
    {"des_avx512", "des", kAvx512},
    {"3des_avx512", "3des", kAvx512},
    {"twofish_avx512_gather", "twofish", kGather},
    {"sha1_shani", "sha1", kShaNi},
    {"sha256_shani", "sha256", kShaNi},
    {"hmac_sha256_pair_shani", "hmac-sha256-pair", kShaNi},
    {"sha384_bmi2", "sha384", kBmi2Avx2},
    {"sha512_bmi2", "sha512", kBmi2Avx2},
    {"sha384_avx512", "sha384", kBmi2Avx512},
    {"sha512_avx512", "sha512", kBmi2Avx512},
};

bool cpuHas(const CpuFeatures& need)
{
    zk::internal::forcePortable(false);
    const CpuFeatures& f = zk::internal::cpu();
    return (!need.sse41 || f.sse41) && (!need.ssse3 || f.ssse3) && (!need.aesni || f.aesni) &&
           (!need.shani || f.shani) && (!need.avx2 || f.avx2) && (!need.vaes || f.vaes) &&
           (!need.avx512f || f.avx512f) && (!need.avx512vl || f.avx512vl) && (!need.bmi1 || f.bmi1) &&
           (!need.bmi2 || f.bmi2) && (!need.fastGather || f.fastGather);
}

std::vector<std::uint8_t> randomBytes(std::mt19937& rng, std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// CBC both ways over lengths around the widths the fast paths work in (up to
// 70 blocks and a tail), in place and out of place, cut into two calls at a
// block boundary so the chaining value has to carry. Returns all outputs.
std::vector<std::uint8_t> blockCipherRun(const char* slug, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    const auto* info = zk::catalogue::findCipher(slug);
    auto cipher = info->create();
    auto* block = dynamic_cast<zk::BlockCipher*>(cipher.get());
    const std::size_t n = block->blockBytes();
    std::vector<std::uint8_t> all;
    for (std::uint32_t bits : {64u, 128u, 256u}) {
        const auto key = randomBytes(rng, 32);
        const auto iv = randomBytes(rng, n);
        block->init(key.data(), std::min(bits, static_cast<std::uint32_t>(info->maxKeySize)), iv.data());
        for (std::size_t blocks : {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 64, 70}) {
            const std::size_t size = blocks * n + rng() % n;
            const std::size_t cut = blocks == 0 ? 0 : (rng() % blocks) * n;
            const auto plain = randomBytes(rng, size);
            std::vector<std::uint8_t> enc(size), dec(plain);
            block->reset();
            block->encrypt(plain.data(), enc.data(), cut);
            block->encrypt(plain.data() + cut, enc.data() + cut, size - cut);
            all.insert(all.end(), enc.begin(), enc.end());
            // In place, then out of place.
            dec = enc;
            block->reset();
            block->decrypt(dec.data(), dec.data(), cut);
            block->decrypt(dec.data() + cut, dec.data() + cut, size - cut);
            EXPECT_EQ(dec, plain) << slug << " in place, " << size << " bytes, cut " << cut;
            std::vector<std::uint8_t> dec2(size);
            block->reset();
            block->decrypt(enc.data(), dec2.data(), size);
            EXPECT_EQ(dec2, plain) << slug << " out of place, " << size << " bytes";
            std::uint8_t cv[16];
            block->getIV(cv);
            all.insert(all.end(), cv, cv + n);
            // CTR from the same IV, in two calls cut at a block boundary.
            block->setCipherMode(zk::CipherMode::CTR);
            block->reset();
            block->encrypt(plain.data(), enc.data(), cut);
            block->encrypt(plain.data() + cut, enc.data() + cut, size - cut);
            block->setCipherMode(zk::CipherMode::CBC);
            all.insert(all.end(), enc.begin(), enc.end());
        }
    }
    return all;
}

// Digests of random messages fed in random pieces.
std::vector<std::uint8_t> hashRun(const char* slug, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto hash = zk::catalogue::findHash(slug)->create();
    std::vector<std::uint8_t> all;
    for (std::size_t size : {0, 1, 55, 56, 63, 64, 111, 112, 127, 128, 129, 1000, 8192, 100000}) {
        const auto msg = randomBytes(rng, size);
        hash->init();
        for (std::size_t done = 0; done < size;) {
            const std::size_t piece = std::min<std::size_t>(size - done, 1 + rng() % 3000);
            hash->update(msg.data() + done, piece);
            done += piece;
        }
        std::vector<std::uint8_t> d(hash->digestBytes());
        hash->finalize(d.data());
        all.insert(all.end(), d.begin(), d.end());
    }
    return all;
}

// HMAC-SHA-256 tags of two messages at once (two SHA-256 states side by side)
// over lengths around the block boundaries, up to a sealed file's chunk.
std::vector<std::uint8_t> hmacPairRun(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    zk::HmacSha256 mac(randomBytes(rng, 32));
    std::vector<std::uint8_t> all;
    for (std::size_t size : {0, 1, 55, 56, 63, 64, 65, 127, 128, 129, 1000, 65536 + 83}) {
        const auto a = randomBytes(rng, size);
        const auto b = randomBytes(rng, size);
        const std::size_t cut = rng() % (size + 1);
        const std::span<const std::uint8_t> pa[] = {{a.data(), cut}, {a.data() + cut, size - cut}};
        const std::span<const std::uint8_t> pb[] = {{b.data(), cut}, {b.data() + cut, size - cut}};
        std::uint8_t tags[64];
        mac.tagPair(pa, pb, tags, tags + 32);
        all.insert(all.end(), tags, tags + 64);
    }
    return all;
}

std::vector<std::uint8_t> run(const char* slug, std::uint32_t seed)
{
    if (std::string(slug) == "hmac-sha256-pair")
        return hmacPairRun(seed);
    return zk::catalogue::findCipher(slug) ? blockCipherRun(slug, seed) : hashRun(slug, seed);
}

class FastPaths : public ::testing::TestWithParam<FastPath> {
  protected:
    void TearDown() override { zk::internal::forcePortable(false); }
};

TEST_P(FastPaths, AgreeWithPortableCode)
{
    const FastPath& path = GetParam();
    if (!cpuHas(path.needs)) {
        std::printf("fast path %s: skipped (this CPU lacks it)\n", path.name);
        GTEST_SKIP() << "this CPU cannot run " << path.name;
    }
    const std::uint32_t seed = zktest::testSeed();
    SCOPED_TRACE(std::string(path.name) + ", seed " + std::to_string(seed));
    zk::internal::forcePortable(true);
    const auto portable = run(path.slug, seed);
    zk::internal::restrictFeatures(path.needs);
    const auto fast = run(path.slug, seed);
    EXPECT_EQ(zktest::toHex(fast), zktest::toHex(portable));
    std::printf("fast path %s: ran\n", path.name);
}

// CTR encrypts runs of counter blocks at once (through a cipher's multi-block
// transform where it has one); it must give what one block at a time gives:
// keystream block j is E(IV + j), big-endian, modulo 2^(block bits). Lengths
// around the runs' and the fast paths' widths, counters about to carry and
// wrap, the fast paths on and off.
TEST(CtrRuns, EqualOneBlockAtATime)
{
    const std::uint32_t seed = zktest::testSeed();
    std::mt19937 rng(seed);
    for (bool portable : {true, false}) {
        zk::internal::forcePortable(portable);
        for (const auto& info : zk::catalogue::ciphers()) {
            if (info.blockSize == 0)
                continue;
            SCOPED_TRACE(std::string(info.slug) + (portable ? ", portable" : ", fast paths") + ", seed " +
                         std::to_string(seed));
            const std::size_t n = static_cast<std::size_t>(info.blockSize) / 8;
            auto cipher = info.create();
            auto* block = dynamic_cast<zk::BlockCipher*>(cipher.get());
            const auto key = randomBytes(rng, 32);
            block->init(key.data(), std::min(256u, static_cast<std::uint32_t>(info.maxKeySize)));
            block->setCipherMode(zk::CipherMode::CTR);
            std::vector<std::uint8_t> nearCarry = randomBytes(rng, n);
            nearCarry[n - 1] = 0xF0;
            std::vector<std::uint8_t> nearWrap(n, 0xFF);
            nearWrap[n - 1] = 0xF5;
            for (const auto& iv : {randomBytes(rng, n), nearCarry, nearWrap}) {
                for (std::size_t blocks : {0, 1, 7, 8, 9, 15, 16, 17, 33, 63, 64, 65, 127, 128, 129, 300}) {
                    for (std::size_t tail : {std::size_t{0}, 1 + rng() % (n - 1)}) {
                        const std::size_t size = blocks * n + tail;
                        const auto plain = randomBytes(rng, size);
                        std::vector<std::uint8_t> expected(size);
                        std::vector<std::uint8_t> counter = iv;
                        std::uint8_t stream[16];
                        for (std::size_t at = 0; at < size; at += n) {
                            block->encryptECB(counter.data(), stream);
                            for (std::size_t i = at; i < std::min(size, at + n); ++i)
                                expected[i] = static_cast<std::uint8_t>(plain[i] ^ stream[i - at]);
                            for (std::size_t j = n; j-- > 0;)
                                if (++counter[j] != 0)
                                    break;
                        }
                        const std::size_t cut = blocks == 0 ? 0 : (rng() % blocks) * n;
                        std::vector<std::uint8_t> got = plain;
                        block->setIV(iv.data());
                        block->encrypt(got.data(), got.data(), cut);
                        block->encrypt(got.data() + cut, got.data() + cut, size - cut);
                        ASSERT_EQ(zktest::toHex(got), zktest::toHex(expected))
                            << size << " bytes from IV " << zktest::toHex(iv) << ", cut " << cut;
                        std::vector<std::uint8_t> next(n);
                        block->getIV(next.data());
                        ASSERT_EQ(zktest::toHex(next), zktest::toHex(counter)) << "counter after " << size << " bytes";
                    }
                }
            }
        }
    }
    zk::internal::forcePortable(false);
}

INSTANTIATE_TEST_SUITE_P(Cpu, FastPaths, ::testing::ValuesIn(kPaths), [](const auto& p) { return p.param.name; });

// Paths that need no CPU feature but decrypt several blocks side by side
// (CBC decryption hands them batches of 64 blocks): against one-block
// decryption, for random keys of each round count and block counts around
// the widths the paths work in and the batch size.
TEST(InterleavedPaths, DecryptLikeOneBlock)
{
    struct Case {
        const char* slug;
        std::vector<std::uint32_t> keyBits;
    };
    const Case cases[] = {
        {"cast128", {40, 80, 88, 128}}, // 12 rounds up to 80 bits, 16 above
    };
    std::mt19937 rng(zktest::testSeed());
    for (const Case& c : cases) {
        auto cipher = zk::catalogue::findCipher(c.slug)->create();
        auto& block = dynamic_cast<zk::BlockCipher&>(*cipher);
        const std::size_t n = block.blockBytes();
        for (std::uint32_t bits : c.keyBits) {
            const auto key = randomBytes(rng, bits / 8);
            const auto iv = randomBytes(rng, n);
            block.init(key.data(), bits, iv.data());
            for (std::size_t blocks :
                 {1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 25, 63, 64, 65, 71, 72, 73, 127, 128, 129, 200}) {
                SCOPED_TRACE(std::string(c.slug) + ", " + std::to_string(bits) + "-bit key, " + std::to_string(blocks) +
                             " blocks, seed " + std::to_string(zktest::testSeed()));
                const auto enc = randomBytes(rng, blocks * n);
                std::vector<std::uint8_t> many = enc;
                block.reset();
                block.decryptCBC(many.data(), many.data(), many.size());
                std::vector<std::uint8_t> one(enc.size());
                for (std::size_t i = 0; i < enc.size(); i += n) {
                    block.decryptECB(enc.data() + i, one.data() + i);
                    const std::uint8_t* prev = i == 0 ? iv.data() : enc.data() + i - n;
                    for (std::size_t j = 0; j < n; ++j)
                        one[i + j] ^= prev[j];
                }
                EXPECT_EQ(zktest::toHex(many), zktest::toHex(one));
            }
        }
    }
}

} // namespace
