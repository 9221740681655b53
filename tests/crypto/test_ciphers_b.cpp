// ICE family, MARS, MISTY1, RC2 and RC4: self-tests, key set-up rules,
// differential checks against independent libraries, and RC4's per-call
// restart of its indices.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <botan/block_cipher.h>
#include <cryptopp/mars.h>
#include <cryptopp/rc2.h>
#include <openssl/rc4.h>

#include <cstring>
#include <random>
#include <vector>

#include "cipher_oracle.h"
#include "ciphers/mars.h"
#include "vectors.h"
#include "zelkora/crypto/base64.h"
#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"
#include "zelkora/crypto/stream.h"

namespace zk = zelkora::crypto;
using zktest::hexBytes;
using zktest::toHex;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::unique_ptr<zk::Cipher> make(const char* slug)
{
    const auto* info = zk::catalogue::findCipher(slug);
    if (!info)
        return nullptr;
    return info->create();
}

std::unique_ptr<zk::BlockCipher> makeBlock(const char* slug)
{
    auto c = make(slug);
    return std::unique_ptr<zk::BlockCipher>(dynamic_cast<zk::BlockCipher*>(c.release()));
}

Bytes randomBytes(std::mt19937& rng, std::size_t n)
{
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

Bytes ecb(zk::BlockCipher& c, const Bytes& key, std::uint32_t bits, const Bytes& block)
{
    c.init(key.data(), bits, nullptr);
    Bytes out(block.size());
    c.encryptECB(block.data(), out.data());
    return out;
}

constexpr const char* kSlugs[] = {"ice", "thinice", "ice2", "mars", "misty1", "rc2", "rc4"};
constexpr const char* kBlockSlugs[] = {"ice", "thinice", "ice2", "mars", "misty1", "rc2"};

// ---------------------------------------------------------------- all seven

TEST(CiphersB, SelfTestsPassAndInstancesStartUnkeyed)
{
    for (const char* slug : kSlugs) {
        SCOPED_TRACE(slug);
        const auto* info = zk::catalogue::findCipher(slug);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->selfTest());
        auto c = info->create();
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->initialized());
        EXPECT_EQ(&c->info(), info);
    }
}

TEST(CiphersB, UseAfterBurnIsRefusedWithNothingChanged)
{
    for (const char* slug : kBlockSlugs) {
        SCOPED_TRACE(slug);
        auto c = makeBlock(slug);
        const Bytes key(16, 0x5A);
        c->init(key.data(), 64, nullptr);
        c->burn();
        Bytes in(c->blockBytes(), 1), out(c->blockBytes(), 7);
        try {
            c->encryptECB(in.data(), out.data());
            FAIL() << "encryptECB after burn";
        } catch (const zk::BlockCipherError& e) {
            EXPECT_STREQ(e.what(), "Cipher not initialized");
        }
        EXPECT_THROW(c->decryptECB(in.data(), out.data()), zk::BlockCipherError);
        EXPECT_EQ(out, Bytes(c->blockBytes(), 7));
    }
}

// The interleaved decryptBlocks paths against one-block decryption, over
// lengths that cover every remainder of the interleave and the CBC tail.
TEST(CiphersB, CbcDecryptionMatchesBlockByBlockChaining)
{
    std::mt19937 rng(zktest::testSeed());
    SCOPED_TRACE("seed " + std::to_string(zktest::testSeed()));
    for (const char* slug : kBlockSlugs) {
        SCOPED_TRACE(slug);
        auto c = makeBlock(slug);
        const std::size_t n = c->blockBytes();
        const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, n);
        c->init(key.data(), 128 > static_cast<std::uint32_t>(c->maxKeySize()) ? 64 : 128, iv.data());
        for (std::size_t size : {std::size_t{0}, n - 1, n, 2 * n, 3 * n + 1, 5 * n, 7 * n + 3, 64 * n + 5, 200 * n}) {
            const Bytes plain = randomBytes(rng, size);
            Bytes enc(size);
            c->reset();
            c->encryptCBC(plain.data(), enc.data(), size);
            // Reference: D block by block, then the tail rule E(last C).
            Bytes expected(size), cv = iv, t(n);
            std::size_t i = 0;
            for (; i + n <= size; i += n) {
                c->decryptECB(enc.data() + i, t.data());
                for (std::size_t j = 0; j < n; ++j)
                    expected[i + j] = static_cast<std::uint8_t>(t[j] ^ cv[j]);
                std::copy(enc.begin() + static_cast<std::ptrdiff_t>(i),
                          enc.begin() + static_cast<std::ptrdiff_t>(i + n), cv.begin());
            }
            if (i < size) {
                c->encryptECB(cv.data(), t.data());
                for (std::size_t j = 0; i + j < size; ++j)
                    expected[i + j] = static_cast<std::uint8_t>(enc[i + j] ^ t[j]);
            }
            EXPECT_EQ(toHex(expected), toHex(plain)) << size << " bytes (reference)";
            c->reset();
            c->decryptCBC(enc.data(), enc.data(), size); // in place
            EXPECT_EQ(toHex(enc), toHex(plain)) << size << " bytes";
        }
    }
}

// ---------------------------------------------------------------- ICE

TEST(Ice, ShortKeysArePaddedWithZeroBytes)
{
    const Bytes block = hexBytes("0123456789abcdef");
    struct Case {
        const char* slug;
        const char* shortKey;
        std::uint32_t shortBits;
        const char* fullKey;
        std::uint32_t fullBits;
    };
    const Case cases[] = {
        {"ice", "deadbeef", 32, "deadbeef00000000", 64},
        {"thinice", "deadbeef01", 44, "deadbeef01000000", 64}, // a 4-bit remainder is ignored
        {"ice2", "0011223344556677", 64, "00112233445566770000000000000000", 128},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.slug);
        auto c = makeBlock(k.slug);
        EXPECT_EQ(toHex(ecb(*c, hexBytes(k.shortKey), k.shortBits, block)),
                  toHex(ecb(*c, hexBytes(k.fullKey), k.fullBits, block)));
    }
    // The second half of an ICE-2 key matters (subkeys 8 to 23 come from it).
    auto c = makeBlock("ice2");
    EXPECT_NE(toHex(ecb(*c, hexBytes("00112233445566770000000000000000"), 128, block)),
              toHex(ecb(*c, hexBytes("00112233445566770000000000000001"), 128, block)));
}

// ---------------------------------------------------------------- MISTY1

TEST(Misty1, AgreesWithBotan)
{
    auto botan = Botan::BlockCipher::create_or_throw("MISTY1");
    zktest::BlockOracle oracle{
        [&](const Bytes& key, std::uint32_t) { botan->set_key(key.data(), key.size()); },
        [&](const std::uint8_t* in, std::uint8_t* out) { botan->encrypt(in, out); },
        [&](const std::uint8_t* in, std::uint8_t* out) { botan->decrypt(in, out); },
    };
    zktest::checkAgainstOracle("misty1", {128}, oracle);
}

TEST(Misty1, ShortKeyIsPaddedWithZeroBytes)
{
    auto c = makeBlock("misty1");
    const Bytes block = hexBytes("0123456789abcdef");
    EXPECT_EQ(toHex(ecb(*c, hexBytes("0011223344556677"), 64, block)),
              toHex(ecb(*c, hexBytes("00112233445566770000000000000000"), 128, block)));
    EXPECT_EQ(toHex(ecb(*c, hexBytes("00112233445566778899aabbccddeeff"), 124, block)),
              toHex(ecb(*c, hexBytes("00112233445566778899aabbccddee00"), 128, block)));
}

// ---------------------------------------------------------------- RC2

TEST(Rc2, AgreesWithCryptoppAt1024EffectiveBits)
{
    std::unique_ptr<CryptoPP::RC2::Encryption> enc;
    std::unique_ptr<CryptoPP::RC2::Decryption> dec;
    zktest::BlockOracle oracle{
        [&](const Bytes& key, std::uint32_t bits) {
            enc = std::make_unique<CryptoPP::RC2::Encryption>(key.data(), bits / 8, 1024);
            dec = std::make_unique<CryptoPP::RC2::Decryption>(key.data(), bits / 8, 1024);
        },
        [&](const std::uint8_t* in, std::uint8_t* out) { enc->ProcessBlock(in, out); },
        [&](const std::uint8_t* in, std::uint8_t* out) { dec->ProcessBlock(in, out); },
    };
    zktest::checkAgainstOracle("rc2", {8, 40, 64, 128, 160, 256, 512, 1016, 1024}, oracle, 8);
}

TEST(Rc2, KeySizeEdges)
{
    auto c = makeBlock("rc2");
    const Bytes block = hexBytes("0123456789abcdef");
    const Bytes key = hexBytes("000102030405060708090a0b0c0d0e0f10");
    // A 4-bit remainder is ignored: 132 bits behave like the first 16 bytes.
    EXPECT_EQ(toHex(ecb(*c, key, 132, block)), toHex(ecb(*c, key, 128, block)));
    // A 4-bit key holds no whole byte: refused, not keyed.
    try {
        c->init(key.data(), 4, nullptr);
        FAIL() << "4-bit key accepted";
    } catch (const zk::CipherError& e) {
        EXPECT_STREQ(e.what(), "Invalid key size");
    }
    EXPECT_FALSE(c->initialized());
}

// ---------------------------------------------------------------- MARS

// The mask written out bit by bit: a bit is kept when it lies in a run of ten
// or more equal bits, equals both neighbours (the neighbour above bit 31
// counting as 0) and is not bit 0 or 1.
std::uint32_t referenceMask(std::uint32_t w)
{
    auto bit = [&](int i) -> unsigned { return (i < 0 || i > 31) ? 0u : (w >> i) & 1u; };
    std::uint32_t inRun = 0;
    for (int start = 0; start + 9 <= 31; ++start) {
        bool equal = true;
        for (int i = start + 1; i <= start + 9; ++i)
            equal = equal && bit(i) == bit(start);
        if (equal)
            for (int i = start; i <= start + 9; ++i)
                inRun |= std::uint32_t{1} << i;
    }
    std::uint32_t m = 0;
    for (int i = 2; i <= 31; ++i)
        if (((inRun >> i) & 1u) && bit(i) == bit(i - 1) && bit(i) == bit(i + 1))
            m |= std::uint32_t{1} << i;
    return m;
}

TEST(Mars, FixupMask)
{
    EXPECT_EQ(zk::Mars::fixupMask(3), 0xFFFFFFF8u);        // 30 zero bits at the top: bit 31 set, bits 0-2 clear
    EXPECT_EQ(zk::Mars::fixupMask(0xFFC00003u) >> 31, 0u); // ten ones at the top: bit 31 clear
    EXPECT_EQ(zk::Mars::fixupMask(0xFFFFFFFFu), 0x7FFFFFFCu);
    EXPECT_EQ(zk::Mars::fixupMask(0xAAAAAAABu), 0u);
    std::mt19937 rng(zktest::testSeed());
    for (int i = 0; i < 20000; ++i) {
        // Random words with long runs: random run lengths of random bits.
        std::uint32_t w = 0;
        for (int pos = 0; pos < 32;) {
            const int len = 1 + static_cast<int>(rng() % 14);
            if (rng() & 1)
                for (int b = pos; b < pos + len && b < 32; ++b)
                    w |= std::uint32_t{1} << b;
            pos += len;
        }
        w |= 3;
        ASSERT_EQ(zk::Mars::fixupMask(w), referenceMask(w)) << std::hex << w;
    }
}

// Crypto++'s MARS has the final key schedule, but the data path (mixing, core
// and E-function over 40 expanded words) is the same: feed its expanded key
// to our data path.
struct CryptoppMarsKey : CryptoPP::MARS::Encryption {
    using CryptoPP::MARS::Encryption::Encryption;
    const CryptoPP::word32* expanded() const { return m_k; }
};

TEST(Mars, DataPathAgreesWithCryptopp)
{
    std::mt19937 rng(zktest::testSeed());
    SCOPED_TRACE("seed " + std::to_string(zktest::testSeed()));
    zk::Mars ours;
    for (std::size_t keyBytes : {16, 24, 32, 40, 56}) {
        for (int round = 0; round < 20; ++round) {
            const Bytes key = randomBytes(rng, keyBytes);
            CryptoppMarsKey enc(key.data(), key.size());
            CryptoPP::MARS::Decryption dec(key.data(), key.size());
            ours.init(key.data(), 128, nullptr);
            ours.loadExpandedKey(enc.expanded());
            const Bytes p = randomBytes(rng, 16);
            Bytes a(16), b(16);
            ours.encryptECB(p.data(), a.data());
            enc.ProcessBlock(p.data(), b.data());
            ASSERT_EQ(toHex(a), toHex(b)) << "encrypt, key " << toHex(key);
            ours.decryptECB(p.data(), a.data());
            dec.ProcessBlock(p.data(), b.data());
            ASSERT_EQ(toHex(a), toHex(b)) << "decrypt, key " << toHex(key);
            // The interleaved CBC decryption over several blocks.
            const Bytes data = randomBytes(rng, 16 * 7 + 5);
            Bytes e(data.size()), d(data.size());
            ours.reset();
            ours.encryptCBC(data.data(), e.data(), e.size());
            ours.reset();
            ours.decryptCBC(e.data(), d.data(), d.size());
            ASSERT_EQ(d, data);
        }
    }
}

TEST(Mars, OnlyWholeKeyWordsCount)
{
    auto c = makeBlock("mars");
    const Bytes block = hexBytes("000102030405060708090a0b0c0d0e0f");
    const Bytes key = hexBytes("00112233445566778899aabbccddeeff0123456789abcdef");
    const auto k128 = toHex(ecb(*c, key, 128, block));
    EXPECT_EQ(toHex(ecb(*c, key, 136, block)), k128);
    EXPECT_EQ(toHex(ecb(*c, key, 156, block)), k128);
    EXPECT_NE(toHex(ecb(*c, key, 160, block)), k128);
    // 64 and 96 bits: n = 2 and 3, used as they are.
    EXPECT_NE(toHex(ecb(*c, key, 64, block)), toHex(ecb(*c, key, 96, block)));
    // Under 32 bits there is no key word: refused.
    for (std::uint32_t bits : {4u, 28u}) {
        try {
            c->init(key.data(), bits, nullptr);
            FAIL() << bits << "-bit key accepted";
        } catch (const zk::CipherError& e) {
            EXPECT_STREQ(e.what(), "Invalid key size");
        }
        EXPECT_FALSE(c->initialized());
    }
}

// ---------------------------------------------------------------- RC4

Bytes rc4Once(zk::Cipher& c, const Bytes& key, const Bytes& data)
{
    c.init(key.data(), static_cast<std::uint32_t>(key.size() * 8), nullptr);
    Bytes out(data.size());
    c.encrypt(data.data(), out.data(), out.size());
    return out;
}

TEST(Rc4, Rfc6229KeystreamsInOneCall)
{
    // RFC 6229, section 2: keys 0x0102..., keystream at the given offsets.
    struct Case {
        const char* key;
        std::size_t offset;
        const char* stream;
    };
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405", 1008, "45129048e6a0ed0b56b490338f078da5"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718", 0, "0595e57fe5f0bb3c706edac8a4b2db11"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    };
    auto c = make("rc4");
    for (const auto& k : cases) {
        const Bytes zeros(k.offset + 16, 0);
        const Bytes out = rc4Once(*c, hexBytes(k.key), zeros);
        EXPECT_EQ(toHex(Bytes(out.begin() + static_cast<std::ptrdiff_t>(k.offset), out.end())), k.stream)
            << k.key << " at " << k.offset;
    }
}

// OpenSSL's RC4_KEY is a plain struct: clearing x and y between calls gives
// an independent model of the per-call restart.
struct OpensslRc4 {
    RC4_KEY key;
    OpensslRc4(const Bytes& k) { RC4_set_key(&key, static_cast<int>(k.size()), k.data()); }
    Bytes call(const Bytes& in)
    {
        key.x = 0;
        key.y = 0;
        Bytes out(in.size());
        RC4(&key, in.size(), in.data(), out.data());
        return out;
    }
};

TEST(Rc4, SingleCallAgreesWithOpenssl)
{
    std::mt19937 rng(zktest::testSeed());
    SCOPED_TRACE("seed " + std::to_string(zktest::testSeed()));
    auto c = make("rc4");
    for (int round = 0; round < 40; ++round) {
        const Bytes key = randomBytes(rng, 1 + rng() % 256);
        const Bytes data = randomBytes(rng, rng() % 20000);
        OpensslRc4 ref(key);
        ASSERT_EQ(toHex(rc4Once(*c, key, data)), toHex(ref.call(data))) << key.size() << "-byte key";
    }
}

// A fixed key (the 40-bit key of RFC 6229) whose continuous keystream has
// j != 0 after 8192 bytes: there a missing restart would show. (i is 0 after
// any multiple of 256 bytes, so a key with j == 0 could not tell.)
TEST(Rc4, IndicesRestartOnEveryCall)
{
    auto c = make("rc4");
    const Bytes key = hexBytes("0102030405");
    Bytes data(16384);
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<std::uint8_t>(k * 7 + 1);

    RC4_KEY continuous;
    RC4_set_key(&continuous, static_cast<int>(key.size()), key.data());
    Bytes whole(data.size());
    RC4(&continuous, 8192, data.data(), whole.data());
    ASSERT_EQ(continuous.x, static_cast<RC4_INT>(0));
    ASSERT_NE(continuous.y, static_cast<RC4_INT>(0)) << "this key cannot show a missing restart";
    RC4(&continuous, 8192, data.data() + 8192, whole.data() + 8192);
    EXPECT_EQ(toHex(rc4Once(*c, key, data)), toHex(whole));

    c->reset();
    Bytes chunked(data.size());
    c->encrypt(data.data(), chunked.data(), 8192);
    c->encrypt(data.data() + 8192, chunked.data() + 8192, 8192);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 8192, chunked.begin()));
    EXPECT_FALSE(std::equal(whole.begin() + 8192, whole.end(), chunked.begin() + 8192));

    OpensslRc4 ref(key);
    Bytes expected = ref.call(Bytes(data.begin(), data.begin() + 8192));
    const Bytes second = ref.call(Bytes(data.begin() + 8192, data.end()));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(toHex(chunked), toHex(expected));

    // The same cut restores the data; another cut does not.
    c->reset();
    Bytes back(data.size());
    c->decrypt(chunked.data(), back.data(), 8192);
    c->decrypt(chunked.data() + 8192, back.data() + 8192, 8192);
    EXPECT_EQ(back, data);
    c->reset();
    c->decrypt(chunked.data(), back.data(), back.size());
    EXPECT_NE(back, data);

    // 10 bytes in one call differ from 5 + 5.
    const Bytes ten(10, 0);
    const Bytes one = rc4Once(*c, key, ten);
    c->reset();
    Bytes two(10);
    c->encrypt(ten.data(), two.data(), 5);
    c->encrypt(ten.data() + 5, two.data() + 5, 5);
    EXPECT_NE(one, two);
}

TEST(Rc4, EncryptStreamRestartsEveryChunk)
{
    std::mt19937 rng(zktest::testSeed());
    auto c = make("rc4");
    const Bytes key = randomBytes(rng, 16);
    for (std::size_t size : {std::size_t{8193}, std::size_t{3 * 8192 + 100}}) {
        const Bytes data = randomBytes(rng, size);
        OpensslRc4 ref(key);
        Bytes expected;
        for (std::size_t pos = 0; pos < size; pos += 8192) {
            const Bytes part = ref.call(Bytes(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                              data.begin() + static_cast<std::ptrdiff_t>(std::min(size, pos + 8192))));
            expected.insert(expected.end(), part.begin(), part.end());
        }
        struct Sink : zk::ByteSink {
            Bytes bytes;
            void write(const void* p, std::size_t n) override
            {
                bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
            }
        };
        c->init(key.data(), 128, nullptr);
        zk::MemorySource src(data.data(), data.size());
        Sink enc;
        EXPECT_EQ(c->encryptStream(src, enc, size), size);
        EXPECT_EQ(toHex(enc.bytes), toHex(expected)) << size;
        c->reset();
        zk::MemorySource back(enc.bytes.data(), enc.bytes.size());
        Sink dec;
        c->decryptStream(back, dec, size);
        EXPECT_EQ(dec.bytes, data) << size;
    }
}

TEST(Rc4, KeyingResetAndBurn)
{
    auto c = make("rc4");
    const Bytes data(64, 0x11);
    // Unkeyed: CipherError (not a block cipher error), output untouched.
    Bytes out(64, 0x77);
    try {
        c->encrypt(data.data(), out.data(), out.size());
        FAIL() << "unkeyed encrypt";
    } catch (const zk::BlockCipherError&) {
        FAIL() << "RC4 raised the block cipher error";
    } catch (const zk::CipherError& e) {
        EXPECT_STREQ(e.what(), "Cipher not initialized");
    }
    EXPECT_EQ(out, Bytes(64, 0x77));
    EXPECT_THROW(c->decrypt(data.data(), out.data(), out.size()), zk::CipherError);

    // The key is used cyclically: 16 bytes and the same 16 bytes twice agree.
    const Bytes k16 = hexBytes("000102030405060708090a0b0c0d0e0f");
    Bytes k32 = k16;
    k32.insert(k32.end(), k16.begin(), k16.end());
    EXPECT_EQ(rc4Once(*c, k16, data), rc4Once(*c, k32, data));
    // A 4-bit remainder is ignored.
    const Bytes first = rc4Once(*c, k16, data);
    c->init(k32.data(), 132, nullptr);
    Bytes odd(64);
    c->encrypt(data.data(), odd.data(), odd.size());
    EXPECT_EQ(odd, first);

    // Reset repeats the keystream; the IV argument plays no part.
    const Bytes iv(16, 0xEE);
    c->init(k16.data(), 128, iv.data());
    Bytes a(64), b(64);
    c->encrypt(data.data(), a.data(), a.size());
    c->reset();
    c->encrypt(data.data(), b.data(), b.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, first);

    // Bad sizes: "Invalid key size", left unkeyed.
    for (std::uint32_t bits : {0u, 4u, 130u, 2052u}) {
        c->init(k16.data(), 128, nullptr);
        try {
            c->init(k32.data(), bits, nullptr);
            FAIL() << bits;
        } catch (const zk::CipherError& e) {
            EXPECT_STREQ(e.what(), "Invalid key size");
        }
        EXPECT_FALSE(c->initialized()) << bits;
    }
    const Bytes big(256, 0xA5);
    EXPECT_NO_THROW(c->init(big.data(), 2048, nullptr));

    c->burn();
    EXPECT_FALSE(c->initialized());
    EXPECT_THROW(c->encrypt(data.data(), out.data(), out.size()), zk::CipherError);
}

TEST(Rc4, StringOperationsAreOneCallThroughBase64)
{
    auto c = make("rc4");
    const Bytes key = hexBytes("0102030405");
    c->init(key.data(), 40, nullptr);
    const std::string text = "Hello, RC4";
    const std::string b64 = c->encryptString(text);
    const Bytes raw = rc4Once(*c, key, Bytes(text.begin(), text.end()));
    EXPECT_EQ(b64, zk::base64::encodeString(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())));
    c->reset();
    EXPECT_EQ(c->decryptString(b64), text);
    c->reset();
    const std::u16string wide = u"Привет";
    const std::u16string wideB64 = c->encryptString(wide);
    c->reset();
    EXPECT_EQ(c->decryptString(wideB64), wide);
}

} // namespace
