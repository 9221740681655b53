// RIPEMD-128, RIPEMD-160 and Tiger against Crypto++ (whose Tiger keeps the
// 1996 0x01 padding), and HAVAL's compression function against the published
// HAVAL-256/5 values (paper padding). The known answers of the product's own
// padding are in tests/data/vectors/hash/*.vec.
#include <gtest/gtest.h>

#include <cryptopp/ripemd.h>
#include <cryptopp/tiger.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cipher_oracle.h"
#include "hashes/haval.h"
#include "vectors.h"
#include "zelkora/crypto/catalogue.h"

namespace zk = zelkora::crypto;

namespace {

std::vector<std::uint8_t> digestOf(zk::Hash& hash, const std::vector<std::uint8_t>& data)
{
    hash.init();
    hash.update(data.data(), data.size());
    std::vector<std::uint8_t> out(hash.digestBytes());
    hash.finalize(out.data());
    return out;
}

// Feeds data in random pieces (empty ones included).
std::vector<std::uint8_t> digestInPieces(zk::Hash& hash, const std::vector<std::uint8_t>& data, std::mt19937& rng)
{
    hash.init();
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t piece = std::min<std::size_t>(data.size() - at, rng() % 3 == 0 ? rng() % 3 : rng() % 300);
        hash.update(data.data() + at, piece);
        at += piece;
    }
    hash.update(data.data(), 0);
    std::vector<std::uint8_t> out(hash.digestBytes());
    hash.finalize(out.data());
    return out;
}

// Lengths around every block boundary up to a few blocks, plus a few long ones.
std::vector<std::size_t> interestingLengths(std::size_t block, std::mt19937& rng)
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 4 * block + 1; ++n)
        lengths.push_back(n);
    for (int i = 0; i < 6; ++i)
        lengths.push_back(rng() % 70000);
    lengths.push_back(3 * 1024 * 1024 + 77);
    return lengths;
}

template <class Oracle> void checkHashAgainstOracle(const char* slug)
{
    const std::uint32_t seed = zktest::testSeed();
    SCOPED_TRACE(std::string(slug) + " seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto hash = zk::catalogue::findHash(slug)->create();
    ASSERT_NE(hash, nullptr);
    Oracle oracle;
    for (const std::size_t n : interestingLengths(64, rng)) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> expected(oracle.DigestSize());
        oracle.CalculateDigest(expected.data(), data.data(), data.size());
        ASSERT_EQ(zktest::toHex(digestInPieces(*hash, data, rng)), zktest::toHex(expected)) << n << " bytes";
    }
}

TEST(RipemdTigerHaval, Ripemd128AgreesWithCryptopp)
{
    checkHashAgainstOracle<CryptoPP::RIPEMD128>("ripemd128");
}
TEST(RipemdTigerHaval, Ripemd160AgreesWithCryptopp)
{
    checkHashAgainstOracle<CryptoPP::RIPEMD160>("ripemd160");
}
TEST(RipemdTigerHaval, TigerAgreesWithCryptopp)
{
    checkHashAgainstOracle<CryptoPP::Tiger>("tiger");
}

// With the paper's pad byte the same class gives the published HAVAL-256/5
// digests (HAVAL reference implementation test suite, as reproduced in the
// sphlib test vectors), so only the pad byte differs from the paper.
TEST(RipemdTigerHaval, HavalCompressionIsThePapers)
{
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "be417bb4dd5cfb76c7126f4f8eeb1553a449039307b1a3cd451dbfdc0fbbe330"},
        {"a", "de8fd5ee72a5e4265af0a756f4e1a1f65c9b2b2f47cf17ecf0d1b88679a3e22f"},
        {"HAVAL", "153d2c81cd3c24249ab7cd476934287af845af37f53f51f5c7e2be99ba28443f"},
        {"0123456789", "357e2032774abbf5f04d5f1dec665112ea03b23e6e00425d0df75ea155813126"},
        {"abcdefghijklmnopqrstuvwxyz", "c9c7d8afa159fd9e965cb83ff5ee6f58aeda352c0eff005548153a61551c38ee"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b45cb6e62f2b1320e4f8f1b0b273d45add47c321fd23999dcf403ac37636d963"},
    };
    zk::Haval paperPadding(0x01);
    for (const auto& c : cases) {
        const std::string m = c.message;
        EXPECT_EQ(zktest::toHex(digestOf(paperPadding, {m.begin(), m.end()})), c.digest) << '"' << m << '"';
    }
}

// No library computes HAVAL with the 0x80 pad byte: check the buffering
// around its 128-byte blocks (117 bytes fit one final block, 118 to 127 need
// two) by splitting the input at random.
TEST(RipemdTigerHaval, HavalPiecesEqualOneUpdate)
{
    const std::uint32_t seed = zktest::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    zk::Haval whole, pieces;
    for (const std::size_t n : interestingLengths(128, rng)) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        ASSERT_EQ(zktest::toHex(digestInPieces(pieces, data, rng)), zktest::toHex(digestOf(whole, data))) << n;
    }
}

} // namespace
