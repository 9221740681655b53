// Differential tests: our hashes against OpenSSL and Crypto++ on random
// messages of many lengths (every length to 300 bytes, the padding edges, a
// few MB), ours fed in random pieces. Run with the CPU's fast paths and again
// with the portable code. A failure prints its seed (see test_seed.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/provider.h>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md4.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>
#include <cryptopp/tiger.h>

#include "internal/cpu.h"
#include "test_seed.h"
#include "vectors.h"
#include "zelkora/crypto/catalogue.h"

namespace zk = zelkora::crypto;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Oracle = std::function<Bytes(const Bytes&)>;

// OpenSSL, through a library context of its own so that loading the legacy
// provider (MD4, and RIPEMD-160 in early 3.0 releases) leaves the process's
// default context alone.
Oracle openssl(const char* name)
{
    static OSSL_LIB_CTX* ctx = [] {
        OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
        OSSL_PROVIDER_load(c, "default");
        OSSL_PROVIDER_load(c, "legacy");
        return c;
    }();
    EVP_MD* md = EVP_MD_fetch(ctx, name, nullptr);
    if (!md)
        return nullptr;
    return [md](const Bytes& msg) {
        Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
        unsigned len = 0;
        EVP_Digest(msg.data(), msg.size(), out.data(), &len, md, nullptr);
        out.resize(len);
        return out;
    };
}

template <class H> Oracle cryptopp()
{
    return [](const Bytes& msg) {
        H h;
        Bytes out(H::DIGESTSIZE);
        h.CalculateDigest(out.data(), msg.data(), msg.size());
        return out;
    };
}

struct OracleSet {
    Oracle openssl;
    Oracle cryptopp;
};

const std::map<std::string, OracleSet>& oracles()
{
    static const std::map<std::string, OracleSet> all{
        {"md4", {openssl("MD4"), cryptopp<CryptoPP::Weak::MD4>()}},
        {"md5", {openssl("MD5"), cryptopp<CryptoPP::Weak::MD5>()}},
        {"sha1", {openssl("SHA1"), cryptopp<CryptoPP::SHA1>()}},
        {"sha256", {openssl("SHA256"), cryptopp<CryptoPP::SHA256>()}},
        {"sha384", {openssl("SHA384"), cryptopp<CryptoPP::SHA384>()}},
        {"sha512", {openssl("SHA512"), cryptopp<CryptoPP::SHA512>()}},
        {"ripemd128", {nullptr, cryptopp<CryptoPP::RIPEMD128>()}},
        {"ripemd160", {openssl("RIPEMD160"), cryptopp<CryptoPP::RIPEMD160>()}},
        // Crypto++'s Tiger is the authors' 1996 definition (pad byte 0x01).
        {"tiger", {nullptr, cryptopp<CryptoPP::Tiger>()}},
    };
    return all;
}

struct Case {
    const zk::HashInfo* info;
    bool portable;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const auto& h : zk::catalogue::hashes())
        if (h.create() && oracles().count(std::string(h.slug)))
            for (bool portable : {false, true})
                out.push_back({&h, portable});
    return out;
}

class HashOracle : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { zk::internal::forcePortable(GetParam().portable); }
    void TearDown() override { zk::internal::forcePortable(false); }
};

// Ours, fed in random pieces of up to maxPiece bytes.
Bytes oursInPieces(zk::Hash& h, const Bytes& msg, std::mt19937& rng, std::size_t maxPiece)
{
    h.init();
    std::size_t pos = 0;
    while (pos < msg.size()) {
        const std::size_t piece = std::min<std::size_t>(msg.size() - pos, rng() % (maxPiece + 1));
        h.update(msg.data() + pos, piece);
        pos += piece;
    }
    Bytes d(h.digestBytes());
    h.finalize(d.data());
    return d;
}

TEST_P(HashOracle, AgreesOnRandomMessages)
{
    const auto& info = *GetParam().info;
    const auto& oracle = oracles().at(std::string(info.slug));
    ASSERT_TRUE(oracle.cryptopp);
    const unsigned seed = zktest::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto h = info.create();

    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    // Padding edges of 64- and 128-byte blocks again, then larger sizes.
    for (std::size_t n :
         {55, 56, 57, 111, 112, 113, 119, 120, 121, 127, 128, 129, 1000, 4095, 4096, 8191, 8192, 8193, 65537})
        lengths.push_back(n);

    for (std::size_t n : lengths) {
        Bytes msg(n);
        for (auto& b : msg)
            b = static_cast<std::uint8_t>(rng());
        const Bytes ours = oursInPieces(*h, msg, rng, 150);
        ASSERT_EQ(zktest::toHex(ours), zktest::toHex(oracle.cryptopp(msg))) << "Crypto++, length " << n;
        if (oracle.openssl) {
            ASSERT_EQ(zktest::toHex(ours), zktest::toHex(oracle.openssl(msg))) << "OpenSSL, length " << n;
        }
    }

    // A few MB in pieces up to 100 kB (whole blocks go straight to the
    // compression function in multi-block calls).
    Bytes big(3 * 1000 * 1000 + 17);
    for (auto& b : big)
        b = static_cast<std::uint8_t>(rng());
    const Bytes ours = oursInPieces(*h, big, rng, 100000);
    EXPECT_EQ(zktest::toHex(ours), zktest::toHex(oracle.cryptopp(big))) << "Crypto++, 3 MB";
    if (oracle.openssl) {
        EXPECT_EQ(zktest::toHex(ours), zktest::toHex(oracle.openssl(big))) << "OpenSSL, 3 MB";
    }
}

INSTANTIATE_TEST_SUITE_P(All, HashOracle, ::testing::ValuesIn(cases()), [](const auto& p) {
    return std::string(p.param.info->slug) + (p.param.portable ? "_portable" : "_native");
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HashOracle);

// The oracles themselves agree with a published answer (FIPS 180 / RFC 1320),
// so a disagreement above points at us.
TEST(HashOracleSelf, OraclesKnowTheExamples)
{
    const Bytes abc{'a', 'b', 'c'};
    EXPECT_EQ(zktest::toHex(oracles().at("md4").cryptopp(abc)), "a448017aaf21d8525fc10ae87aa6729d");
    if (oracles().at("md4").openssl) {
        EXPECT_EQ(zktest::toHex(oracles().at("md4").openssl(abc)), "a448017aaf21d8525fc10ae87aa6729d");
    }
    EXPECT_EQ(zktest::toHex(oracles().at("sha256").openssl(abc)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
