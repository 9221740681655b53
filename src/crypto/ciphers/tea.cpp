#include "ciphers/tea.h"

#include "internal/bytes.h"
#include "internal/registry.h"

namespace zelkora::crypto {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9;
constexpr std::uint32_t kRounds = 32;
constexpr std::uint32_t kDecryptSum = kDelta * kRounds; // 0xC6EF3720

inline std::uint32_t mix(std::uint32_t v, std::uint32_t a, std::uint32_t b, std::uint32_t sum)
{
    return (v << 4) + (a ^ v) + ((v >> 5) ^ sum) + b;
}

} // namespace

void Tea::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    std::uint8_t bytes[16] = {};
    std::memcpy(bytes, key, sizeBits / 8);
    for (int i = 0; i < 4; ++i)
        key_[i] = internal::load32be(bytes + 4 * i);
    internal::secureWipe(bytes, sizeof bytes);
}

void Tea::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t x = internal::load32be(in);
    std::uint32_t y = internal::load32be(in + 4);
    const std::uint32_t k0 = key_[0], k1 = key_[1], k2 = key_[2], k3 = key_[3];
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < kRounds; ++i) {
        sum += kDelta;
        x += mix(y, k0, k1, sum);
        y += mix(x, k2, k3, sum);
    }
    internal::store32be(out, x);
    internal::store32be(out + 4, y);
}

void Tea::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    decryptBlocks(in, out, 1);
}

// Four independent blocks per pass keep the adders busy; the chain of one
// block is strictly serial.
void Tea::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    const std::uint32_t k0 = key_[0], k1 = key_[1], k2 = key_[2], k3 = key_[3];
    constexpr std::size_t W = 4;
    for (; blocks >= W; blocks -= W, in += 8 * W, out += 8 * W) {
        std::uint32_t x[W], y[W];
        for (std::size_t j = 0; j < W; ++j) {
            x[j] = internal::load32be(in + 8 * j);
            y[j] = internal::load32be(in + 8 * j + 4);
        }
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < kRounds; ++i) {
            sum += kDelta;
            for (std::size_t j = 0; j < W; ++j) {
                x[j] += mix(y[j], k0, k1, sum);
                y[j] += mix(x[j], k2, k3, sum);
            }
        }
        for (std::size_t j = 0; j < W; ++j) {
            internal::store32be(out + 8 * j, x[j]);
            internal::store32be(out + 8 * j + 4, y[j]);
        }
    }
    for (; blocks > 0; --blocks, in += 8, out += 8)
        encryptBlock(in, out);
}

void Tea::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    const std::uint32_t k0 = key_[0], k1 = key_[1], k2 = key_[2], k3 = key_[3];
    constexpr std::size_t W = 4;
    for (; blocks >= W; blocks -= W, in += 8 * W, out += 8 * W) {
        std::uint32_t x[W], y[W];
        for (std::size_t j = 0; j < W; ++j) {
            x[j] = internal::load32be(in + 8 * j);
            y[j] = internal::load32be(in + 8 * j + 4);
        }
        std::uint32_t sum = kDecryptSum;
        for (std::uint32_t i = 0; i < kRounds; ++i) {
            for (std::size_t j = 0; j < W; ++j) {
                y[j] -= mix(x[j], k2, k3, sum);
                x[j] -= mix(y[j], k0, k1, sum);
            }
            sum -= kDelta;
        }
        for (std::size_t j = 0; j < W; ++j) {
            internal::store32be(out + 8 * j, x[j]);
            internal::store32be(out + 8 * j + 4, y[j]);
        }
    }
    for (; blocks > 0; --blocks, in += 8, out += 8) {
        std::uint32_t x = internal::load32be(in);
        std::uint32_t y = internal::load32be(in + 4);
        std::uint32_t sum = kDecryptSum;
        for (std::uint32_t i = 0; i < kRounds; ++i) {
            y -= mix(x, k2, k3, sum);
            x -= mix(y, k0, k1, sum);
            sum -= kDelta;
        }
        internal::store32be(out, x);
        internal::store32be(out + 4, y);
    }
}

void Tea::burnKey() noexcept
{
    internal::secureWipe(key_, sizeof key_);
}

namespace internal {

std::unique_ptr<Cipher> makeTea()
{
    return std::make_unique<Tea>();
}

// No known-answer ciphertext: encryption must change the block and
// decryption must restore it.
bool selfTestTea()
{
    static constexpr std::uint8_t kKey[16] = {0x2B, 0xD6, 0x45, 0x9F, 0x82, 0xC5, 0xB3, 0x00,
                                              0x95, 0x2C, 0x49, 0x10, 0x48, 0x81, 0xFF, 0x48};
    static constexpr std::uint8_t kPlain[8] = {0xEA, 0x02, 0x47, 0x14, 0xAD, 0x5C, 0x4D, 0x84};
    try {
        Tea cipher;
        cipher.init(kKey, 128, nullptr);
        std::uint8_t buf[8];
        cipher.encryptECB(kPlain, buf);
        bool ok = std::memcmp(buf, kPlain, 8) != 0;
        if (ok) {
            cipher.decryptECB(buf, buf);
            ok = std::memcmp(buf, kPlain, 8) == 0;
        }
        cipher.burn();
        return ok;
    } catch (...) {
        return false;
    }
}

} // namespace internal
} // namespace zelkora::crypto
