// RC5-32/12 and RC6-32/20 against Crypto++. Its RC5 takes any whole number of
// bytes up to 255, so RC5 covers the key schedule both ciphers share over key
// lengths from 4 to 2040 bits (4 bits hold no whole byte: the papers' empty
// key); its RC6 takes 16, 24 or 32 bytes only. The papers' vectors are in
// tests/data/vectors/block/rc5.vec and rc6.vec.
#include <gtest/gtest.h>

#include <cryptopp/algparam.h>
#include <cryptopp/argnames.h>
#include <cryptopp/modes.h>
#include <cryptopp/rc5.h>
#include <cryptopp/rc6.h>

#include <memory>
#include <random>
#include <type_traits>

#include "cipher_oracle.h"
#include "internal/cpu.h"
#include "vectors.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace zk = zelkora::crypto;

namespace {

// Crypto++'s RC5 defaults to 16 rounds; ours has the paper's 12.
template <class C> constexpr int kRounds = std::is_same_v<C, CryptoPP::RC5> ? 12 : 20;

template <class C>
zktest::BlockOracle cryptoppOracle(std::shared_ptr<typename C::Encryption> enc,
                                   std::shared_ptr<typename C::Decryption> dec)
{
    return {[enc, dec](const std::vector<std::uint8_t>& key, std::uint32_t bits) {
                enc->SetKeyWithRounds(key.data(), bits / 8, kRounds<C>);
                dec->SetKeyWithRounds(key.data(), bits / 8, kRounds<C>);
            },
            [enc](const std::uint8_t* in, std::uint8_t* out) { enc->ProcessBlock(in, out); },
            [dec](const std::uint8_t* in, std::uint8_t* out) { dec->ProcessBlock(in, out); }};
}

template <class C> void checkCipher(const char* slug, const std::vector<std::uint32_t>& keyBits)
{
    auto enc = std::make_shared<typename C::Encryption>();
    auto dec = std::make_shared<typename C::Decryption>();
    zktest::checkAgainstOracle(slug, keyBits, cryptoppOracle<C>(enc, dec), 8);
}

TEST(Rc5Rc6, Rc5AgreesWithCryptopp)
{
    checkCipher<CryptoPP::RC5>("rc5", {4, 8, 12, 32, 40, 64, 100, 128, 132, 136, 192, 256, 1024, 2036, 2040});
}

TEST(Rc5Rc6, Rc6AgreesWithCryptopp)
{
    checkCipher<CryptoPP::RC6>("rc6", {128, 132, 192, 256});
}

// CBC decryption of many blocks takes the vector path where the CPU has one
// (16 blocks at a time) and the portable path otherwise; both must undo
// Crypto++'s CBC encryption, whatever the number of blocks.
template <class C> void checkLongCbcDecryption(const char* slug, bool portable)
{
    const std::uint32_t seed = zktest::testSeed();
    SCOPED_TRACE(std::string(slug) + (portable ? " portable" : " fast path") + ", seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    zk::internal::forcePortable(portable);
    auto cipher = zk::catalogue::findCipher(slug)->create();
    auto* block = dynamic_cast<zk::BlockCipher*>(cipher.get());
    ASSERT_NE(block, nullptr);
    const std::size_t n = block->blockBytes();
    for (const std::size_t blocks : {15, 16, 17, 31, 33, 64, 65, 100, 513}) {
        std::vector<std::uint8_t> key(16 + 8 * (rng() % 3)), iv(n), plain(blocks * n), expected(blocks * n);
        for (auto* v : {&key, &iv, &plain})
            for (auto& b : *v)
                b = static_cast<std::uint8_t>(rng());
        typename CryptoPP::CBC_Mode<C>::Encryption oracle;
        const CryptoPP::ConstByteArrayParameter ivParameter(static_cast<const CryptoPP::byte*>(iv.data()), iv.size());
        const auto parameters =
            CryptoPP::MakeParameters(CryptoPP::Name::Rounds(), kRounds<C>)(CryptoPP::Name::IV(), ivParameter);
        oracle.SetKey(key.data(), key.size(), parameters);
        oracle.ProcessData(expected.data(), plain.data(), plain.size());
        block->init(key.data(), static_cast<std::uint32_t>(key.size() * 8), iv.data());
        std::vector<std::uint8_t> out(expected);
        block->setCipherMode(zk::CipherMode::CBC);
        block->decrypt(out.data(), out.data(), out.size());
        ASSERT_EQ(zktest::toHex(out), zktest::toHex(plain)) << blocks << " blocks";
        std::vector<std::uint8_t> cv(n);
        block->getIV(cv.data());
        EXPECT_TRUE(std::equal(cv.begin(), cv.end(), expected.end() - static_cast<std::ptrdiff_t>(n)));
    }
    zk::internal::forcePortable(false);
}

TEST(Rc5Rc6, LongCbcDecryptionOnEveryPath)
{
    for (const bool portable : {false, true}) {
        checkLongCbcDecryption<CryptoPP::RC5>("rc5", portable);
        checkLongCbcDecryption<CryptoPP::RC6>("rc6", portable);
    }
}

// A 2048-bit key (64 key words) is beyond Crypto++'s 255 bytes: it must be
// accepted, differ from the 2040-bit key with the same first 255 bytes, and
// round-trip; 2052 bits is refused.
TEST(Rc5Rc6, LargestKey)
{
    for (const char* slug : {"rc5", "rc6"}) {
        SCOPED_TRACE(slug);
        auto cipher = zk::catalogue::findCipher(slug)->create();
        auto* block = dynamic_cast<zk::BlockCipher*>(cipher.get());
        std::vector<std::uint8_t> key(257, 0x5C), plain(block->blockBytes(), 0x11), a(plain.size()), b(plain.size());
        block->init(key.data(), 2048, nullptr);
        block->encryptECB(plain.data(), a.data());
        block->decryptECB(a.data(), b.data());
        EXPECT_EQ(b, plain);
        block->init(key.data(), 2040, nullptr);
        block->encryptECB(plain.data(), b.data());
        EXPECT_NE(a, b);
        EXPECT_THROW(block->init(key.data(), 2052, nullptr), zk::CipherError);
        EXPECT_FALSE(block->initialized());
        EXPECT_THROW(block->encryptECB(plain.data(), a.data()), zk::BlockCipherError);
    }
}

} // namespace
