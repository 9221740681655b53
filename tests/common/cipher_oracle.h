#pragma once

// Differential checks of a block cipher against an independent implementation
// (a general crypto library linked by the tests only). The oracle supplies the
// one-block transforms; CBC over random lengths is checked against the
// oracle's blocks chained by hand, with our tail rule (the last r bytes are
// XORed with E(last ciphertext block), or E(IV) when there is no full block).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "test_seed.h"
#include "vectors.h"
#include "zelkora/crypto/catalogue.h"

namespace zktest {

struct BlockOracle {
    // Keys the oracle: the first keyBits bits of key.
    std::function<void(const std::vector<std::uint8_t>& key, std::uint32_t keyBits)> setKey;
    std::function<void(const std::uint8_t* in, std::uint8_t* out)> encrypt;
    std::function<void(const std::uint8_t* in, std::uint8_t* out)> decrypt;
};

// For every key size in keyBits: random keys and blocks through ECB both ways,
// then CBC encryption and decryption of random lengths (0 to 9 blocks plus a tail).
inline void checkAgainstOracle(const char* slug, const std::vector<std::uint32_t>& keyBits, BlockOracle oracle,
                               int rounds = 20)
{
    namespace zk = zelkora::crypto;
    const std::uint32_t seed = testSeed();
    SCOPED_TRACE(std::string(slug) + " seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto randomBytes = [&](std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v)
            b = static_cast<std::uint8_t>(rng());
        return v;
    };
    const auto* info = zk::catalogue::findCipher(slug);
    ASSERT_NE(info, nullptr);
    auto cipher = info->create();
    ASSERT_NE(cipher, nullptr);
    auto* block = dynamic_cast<zk::BlockCipher*>(cipher.get());
    ASSERT_NE(block, nullptr);
    const std::size_t n = block->blockBytes();
    for (std::uint32_t bits : keyBits) {
        SCOPED_TRACE("key bits " + std::to_string(bits));
        for (int round = 0; round < rounds; ++round) {
            const auto key = randomBytes((bits + 7) / 8);
            const auto iv = randomBytes(n);
            oracle.setKey(key, bits);
            block->init(key.data(), bits, iv.data());
            const auto p = randomBytes(n);
            std::vector<std::uint8_t> ours(n), theirs(n);
            block->encryptECB(p.data(), ours.data());
            oracle.encrypt(p.data(), theirs.data());
            ASSERT_EQ(toHex(ours), toHex(theirs)) << "ECB encrypt, key " << toHex(key) << ", block " << toHex(p);
            block->decryptECB(p.data(), ours.data());
            oracle.decrypt(p.data(), theirs.data());
            ASSERT_EQ(toHex(ours), toHex(theirs)) << "ECB decrypt, key " << toHex(key) << ", block " << toHex(p);

            const std::size_t size = (rng() % 10) * n + rng() % n;
            const auto plain = randomBytes(size);
            std::vector<std::uint8_t> expected(size);
            std::vector<std::uint8_t> cv = iv, t(n);
            std::size_t i = 0;
            for (; i + n <= size; i += n) {
                for (std::size_t j = 0; j < n; ++j)
                    t[j] = plain[i + j] ^ cv[j];
                oracle.encrypt(t.data(), cv.data());
                std::copy(cv.begin(), cv.end(), expected.begin() + static_cast<std::ptrdiff_t>(i));
            }
            if (i < size) {
                oracle.encrypt(cv.data(), t.data());
                for (std::size_t j = 0; i + j < size; ++j)
                    expected[i + j] = plain[i + j] ^ t[j];
            }
            block->setCipherMode(zk::CipherMode::CBC);
            block->reset();
            std::vector<std::uint8_t> out(size);
            block->encrypt(plain.data(), out.data(), size);
            ASSERT_EQ(toHex(out), toHex(expected)) << "CBC encrypt of " << size << " bytes";
            block->reset();
            block->decrypt(out.data(), out.data(), size);
            ASSERT_EQ(toHex(out), toHex(plain)) << "CBC decrypt of " << size << " bytes";
        }
    }
}

} // namespace zktest
