// HMAC-SHA-256 and HKDF-SHA-256 against their RFC vectors (tests/data/vectors/mac),
// and against OpenSSL for inputs fed in pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "test_seed.h"
#include "vectors.h"
#include "zelkora/crypto/hmac.h"

namespace zk = zelkora::crypto;

TEST(HmacSha256, Rfc4231Vectors)
{
    const auto records = zktest::readVectors("mac/hmac_sha256.vec");
    ASSERT_EQ(records.size(), 7u);
    for (const auto& r : records) {
        const auto key = zktest::hexBytes(r.at("key"));
        const auto data = zktest::hexBytes(r.at("data"));
        const std::string want = r.at("tag");
        std::uint8_t tag[32];
        zk::hmacSha256(key, data, tag);
        EXPECT_EQ(zktest::toHex(tag, 32).substr(0, want.size()), want) << r.where();
    }
}

TEST(HmacSha256, PiecewiseUpdatesAndRestartsMatchOpenSsl)
{
    std::mt19937 rng(zktest::testSeed());
    for (std::size_t keyLen : {0u, 1u, 32u, 63u, 64u, 65u, 200u}) {
        std::vector<std::uint8_t> key(keyLen), data(1000);
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        zk::HmacSha256 mac(key);
        for (int round = 0; round < 2; ++round) { // the second round checks that finalize restarts
            std::size_t done = 0;
            while (done < data.size()) {
                const std::size_t n = std::min<std::size_t>(rng() % 130, data.size() - done);
                mac.update(data.data() + done, n);
                done += n;
            }
            std::uint8_t ours[32];
            mac.finalize(ours);
            unsigned char theirs[32];
            unsigned int len = 0;
            HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), theirs, &len);
            EXPECT_EQ(zktest::toHex(ours, 32), zktest::toHex(theirs, 32)) << "key length " << keyLen;
        }
    }
}

// Two messages at once, in equal pieces: each tag must be OpenSSL's, for
// lengths around SHA-256's block and padding boundaries (the 64-byte pad
// block comes first), and a message under way through update() is left alone.
TEST(HmacSha256, PairsMatchOpenSsl)
{
    std::mt19937 rng(zktest::testSeed());
    auto randomBytes = [&rng](std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v)
            b = static_cast<std::uint8_t>(rng());
        return v;
    };
    auto openSsl = [](const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& data) {
        // OpenSSL's one-shot HMAC refuses a null pointer, even for no bytes.
        static const std::uint8_t none = 0;
        unsigned char tag[32];
        unsigned int len = 0;
        EXPECT_NE(HMAC(EVP_sha256(), key.empty() ? &none : key.data(), static_cast<int>(key.size()),
                       data.empty() ? &none : data.data(), data.size(), tag, &len),
                  nullptr);
        return zktest::toHex(tag, 32);
    };
    for (std::size_t keyLen : {0u, 32u, 65u}) {
        const auto key = randomBytes(keyLen);
        zk::HmacSha256 mac(key);
        const auto pending = randomBytes(100);
        mac.update(pending);
        for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 65619u}) {
            SCOPED_TRACE("key length " + std::to_string(keyLen) + ", " + std::to_string(size) + " bytes, seed " +
                         std::to_string(zktest::testSeed()));
            const auto a = randomBytes(size);
            const auto b = randomBytes(size);
            std::vector<std::span<const std::uint8_t>> pa, pb;
            for (std::size_t done = 0; done < size || pa.empty();) {
                const std::size_t n = std::min<std::size_t>(rng() % 150, size - done);
                pa.emplace_back(a.data() + done, n);
                pb.emplace_back(b.data() + done, n);
                done += n;
            }
            std::uint8_t ta[32], tb[32];
            mac.tagPair(pa, pb, ta, tb);
            EXPECT_EQ(zktest::toHex(ta, 32), openSsl(key, a));
            EXPECT_EQ(zktest::toHex(tb, 32), openSsl(key, b));
        }
        std::uint8_t tag[32];
        mac.finalize(tag);
        EXPECT_EQ(zktest::toHex(tag, 32), openSsl(key, pending)) << "the message under way";
    }
    const std::uint8_t bytes[3] = {1, 2, 3};
    const std::span<const std::uint8_t> one[] = {std::span(bytes, 1)};
    const std::span<const std::uint8_t> two[] = {std::span(bytes, 2)};
    const std::span<const std::uint8_t> oneOne[] = {std::span(bytes, 1), std::span(bytes, 1)};
    std::uint8_t ta[32], tb[32];
    zk::HmacSha256 mac(std::span(bytes, 3));
    EXPECT_THROW(mac.tagPair(one, two, ta, tb), std::invalid_argument);
    EXPECT_THROW(mac.tagPair(two, oneOne, ta, tb), std::invalid_argument);
    zk::HmacSha256 unkeyed;
    EXPECT_THROW(unkeyed.tagPair(one, one, ta, tb), std::logic_error);
}

TEST(HkdfSha256, Rfc5869Vectors)
{
    const auto records = zktest::readVectors("mac/hkdf_sha256.vec");
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : records) {
        const auto ikm = zktest::hexBytes(r.at("ikm"));
        const auto salt = zktest::hexBytes(r.at("salt"));
        const auto info = zktest::hexBytes(r.at("info"));
        std::uint8_t prk[32];
        zk::hkdfExtract(salt, ikm, prk);
        EXPECT_EQ(zktest::toHex(prk, 32), r.at("prk")) << r.where();
        std::vector<std::uint8_t> okm(r.at("okm").size() / 2);
        zk::hkdfExpand(std::span<const std::uint8_t>(prk, 32), info, okm);
        EXPECT_EQ(zktest::toHex(okm), r.at("okm")) << r.where();
    }
}

TEST(HkdfSha256, OutputLimit)
{
    std::uint8_t prk[32] = {};
    std::vector<std::uint8_t> okm(255 * 32 + 1);
    EXPECT_THROW(zk::hkdfExpand(prk, {}, okm), std::invalid_argument);
    okm.resize(255 * 32);
    EXPECT_NO_THROW(zk::hkdfExpand(prk, {}, okm));
}

TEST(EqualTags, ComparesEveryByte)
{
    std::uint8_t a[32] = {}, b[32] = {};
    EXPECT_TRUE(zk::equalTags(a, b, 32));
    for (std::size_t i = 0; i < 32; ++i) {
        b[i] = 0x80;
        EXPECT_FALSE(zk::equalTags(a, b, 32)) << i;
        b[i] = 0;
    }
}
