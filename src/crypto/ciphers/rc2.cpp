#include "rc2.h"

#include <bit>
#include <memory>

#include "internal/bytes.h"
#include "internal/registry.h"
#include "internal/self_test.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace zelkora::crypto {

namespace {

// PITABLE, RFC 2268 section 2.
// clang-format off
constexpr std::uint8_t kPi[256] = {
    0xD9, 0x78, 0xF9, 0xC4, 0x19, 0xDD, 0xB5, 0xED, 0x28, 0xE9, 0xFD, 0x79, 0x4A, 0xA0, 0xD8, 0x9D,
    0xC6, 0x7E, 0x37, 0x83, 0x2B, 0x76, 0x53, 0x8E, 0x62, 0x4C, 0x64, 0x88, 0x44, 0x8B, 0xFB, 0xA2,
    0x17, 0x9A, 0x59, 0xF5, 0x87, 0xB3, 0x4F, 0x13, 0x61, 0x45, 0x6D, 0x8D, 0x09, 0x81, 0x7D, 0x32,
    0xBD, 0x8F, 0x40, 0xEB, 0x86, 0xB7, 0x7B, 0x0B, 0xF0, 0x95, 0x21, 0x22, 0x5C, 0x6B, 0x4E, 0x82,
    0x54, 0xD6, 0x65, 0x93, 0xCE, 0x60, 0xB2, 0x1C, 0x73, 0x56, 0xC0, 0x14, 0xA7, 0x8C, 0xF1, 0xDC,
    0x12, 0x75, 0xCA, 0x1F, 0x3B, 0xBE, 0xE4, 0xD1, 0x42, 0x3D, 0xD4, 0x30, 0xA3, 0x3C, 0xB6, 0x26,
    0x6F, 0xBF, 0x0E, 0xDA, 0x46, 0x69, 0x07, 0x57, 0x27, 0xF2, 0x1D, 0x9B, 0xBC, 0x94, 0x43, 0x03,
    0xF8, 0x11, 0xC7, 0xF6, 0x90, 0xEF, 0x3E, 0xE7, 0x06, 0xC3, 0xD5, 0x2F, 0xC8, 0x66, 0x1E, 0xD7,
    0x08, 0xE8, 0xEA, 0xDE, 0x80, 0x52, 0xEE, 0xF7, 0x84, 0xAA, 0x72, 0xAC, 0x35, 0x4D, 0x6A, 0x2A,
    0x96, 0x1A, 0xD2, 0x71, 0x5A, 0x15, 0x49, 0x74, 0x4B, 0x9F, 0xD0, 0x5E, 0x04, 0x18, 0xA4, 0xEC,
    0xC2, 0xE0, 0x41, 0x6E, 0x0F, 0x51, 0xCB, 0xCC, 0x24, 0x91, 0xAF, 0x50, 0xA1, 0xF4, 0x70, 0x39,
    0x99, 0x7C, 0x3A, 0x85, 0x23, 0xB8, 0xB4, 0x7A, 0xFC, 0x02, 0x36, 0x5B, 0x25, 0x55, 0x97, 0x31,
    0x2D, 0x5D, 0xFA, 0x98, 0xE3, 0x8A, 0x92, 0xAE, 0x05, 0xDF, 0x29, 0x10, 0x67, 0x6C, 0xBA, 0xC9,
    0xD3, 0x00, 0xE6, 0xCF, 0xE1, 0x9E, 0xA8, 0x2C, 0x63, 0x16, 0x01, 0x3F, 0x58, 0xE2, 0x89, 0xA9,
    0x0D, 0x38, 0x34, 0x1B, 0xAB, 0x33, 0xFF, 0xB0, 0xBB, 0x48, 0x0C, 0x5F, 0xB9, 0xB1, 0xCD, 0x2E,
    0xC5, 0xF3, 0xDB, 0x47, 0xE5, 0xA5, 0x9C, 0x77, 0x0A, 0xA6, 0x20, 0x68, 0xFE, 0x7F, 0xC1, 0xAD,
};
// clang-format on

struct Words {
    std::uint16_t r0, r1, r2, r3;
};

inline Words load(const std::uint8_t* in) noexcept
{
    return {static_cast<std::uint16_t>(in[0] | (in[1] << 8)), static_cast<std::uint16_t>(in[2] | (in[3] << 8)),
            static_cast<std::uint16_t>(in[4] | (in[5] << 8)), static_cast<std::uint16_t>(in[6] | (in[7] << 8))};
}

inline void store(std::uint8_t* out, const Words& w) noexcept
{
    const std::uint16_t r[4] = {w.r0, w.r1, w.r2, w.r3};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(r[i]);
        out[2 * i + 1] = static_cast<std::uint8_t>(r[i] >> 8);
    }
}

// (a & b) + (~a & c): the bits of b where a is set, of c elsewhere.
inline std::uint16_t select(std::uint16_t a, std::uint16_t b, std::uint16_t c) noexcept
{
    return static_cast<std::uint16_t>(((b ^ c) & a) ^ c);
}

inline std::uint16_t add(std::uint16_t a, std::uint16_t b, std::uint16_t c) noexcept
{
    return static_cast<std::uint16_t>(a + b + c);
}

inline std::uint16_t sub(std::uint16_t a, std::uint16_t b, std::uint16_t c) noexcept
{
    return static_cast<std::uint16_t>(a - b - c);
}

// RFC 2268, 3.2 and 3.3, and their inverses.
inline void mix(Words& w, const std::uint16_t* k) noexcept
{
    w.r0 = std::rotl(add(w.r0, k[0], select(w.r3, w.r2, w.r1)), 1);
    w.r1 = std::rotl(add(w.r1, k[1], select(w.r0, w.r3, w.r2)), 2);
    w.r2 = std::rotl(add(w.r2, k[2], select(w.r1, w.r0, w.r3)), 3);
    w.r3 = std::rotl(add(w.r3, k[3], select(w.r2, w.r1, w.r0)), 5);
}

inline void mash(Words& w, const std::uint16_t* k) noexcept
{
    w.r0 = static_cast<std::uint16_t>(w.r0 + k[w.r3 & 63]);
    w.r1 = static_cast<std::uint16_t>(w.r1 + k[w.r0 & 63]);
    w.r2 = static_cast<std::uint16_t>(w.r2 + k[w.r1 & 63]);
    w.r3 = static_cast<std::uint16_t>(w.r3 + k[w.r2 & 63]);
}

inline void rmix(Words& w, const std::uint16_t* k) noexcept
{
    w.r3 = sub(std::rotr(w.r3, 5), k[3], select(w.r2, w.r1, w.r0));
    w.r2 = sub(std::rotr(w.r2, 3), k[2], select(w.r1, w.r0, w.r3));
    w.r1 = sub(std::rotr(w.r1, 2), k[1], select(w.r0, w.r3, w.r2));
    w.r0 = sub(std::rotr(w.r0, 1), k[0], select(w.r3, w.r2, w.r1));
}

inline void rmash(Words& w, const std::uint16_t* k) noexcept
{
    w.r3 = static_cast<std::uint16_t>(w.r3 - k[w.r2 & 63]);
    w.r2 = static_cast<std::uint16_t>(w.r2 - k[w.r1 & 63]);
    w.r1 = static_cast<std::uint16_t>(w.r1 - k[w.r0 & 63]);
    w.r0 = static_cast<std::uint16_t>(w.r0 - k[w.r3 & 63]);
}

inline void encryptWords(Words& w, const std::uint16_t* k) noexcept
{
    for (int i = 0; i < 5; ++i)
        mix(w, k + 4 * i);
    mash(w, k);
    for (int i = 5; i < 11; ++i)
        mix(w, k + 4 * i);
    mash(w, k);
    for (int i = 11; i < 16; ++i)
        mix(w, k + 4 * i);
}

inline void decryptWords(Words& w, const std::uint16_t* k) noexcept
{
    for (int i = 15; i >= 11; --i)
        rmix(w, k + 4 * i);
    rmash(w, k);
    for (int i = 10; i >= 5; --i)
        rmix(w, k + 4 * i);
    rmash(w, k);
    for (int i = 4; i >= 0; --i)
        rmix(w, k + 4 * i);
}

} // namespace

const CipherInfo& Rc2::info() const
{
    return catalogue::cipherById(1);
}

void Rc2::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    // RFC 2268 section 2 with the effective key length fixed at 1024 bits:
    // the reduction then replaces L[0] only. Files depend on this.
    const std::size_t t = sizeBits / 8;
    if (t == 0)
        throw CipherError(kMsgInvalidKeySize); // a 4-bit key holds no whole byte to expand
    std::uint8_t l[128];
    std::memcpy(l, key, t);
    for (std::size_t i = t; i < 128; ++i)
        l[i] = kPi[static_cast<std::uint8_t>(l[i - 1] + l[i - t])];
    l[0] = kPi[l[0]];
    for (int i = 0; i < 64; ++i)
        k_[i] = static_cast<std::uint16_t>(l[2 * i] | (l[2 * i + 1] << 8));
    internal::secureWipe(l, sizeof l);
}

void Rc2::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    Words w = load(in);
    encryptWords(w, k_);
    store(out, w);
}

void Rc2::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    Words w = load(in);
    decryptWords(w, k_);
    store(out, w);
}

void Rc2::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    for (; blocks >= 2; blocks -= 2, in += 16, out += 16) {
        Words a = load(in), b = load(in + 8);
        encryptWords(a, k_);
        encryptWords(b, k_);
        store(out, a);
        store(out + 8, b);
    }
    if (blocks)
        encryptBlock(in, out);
}

void Rc2::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    // Two independent blocks per pass: each word update is a serial chain.
    for (; blocks >= 2; blocks -= 2, in += 16, out += 16) {
        Words a = load(in), b = load(in + 8);
        for (int i = 15; i >= 11; --i) {
            rmix(a, k_ + 4 * i);
            rmix(b, k_ + 4 * i);
        }
        rmash(a, k_);
        rmash(b, k_);
        for (int i = 10; i >= 5; --i) {
            rmix(a, k_ + 4 * i);
            rmix(b, k_ + 4 * i);
        }
        rmash(a, k_);
        rmash(b, k_);
        for (int i = 4; i >= 0; --i) {
            rmix(a, k_ + 4 * i);
            rmix(b, k_ + 4 * i);
        }
        store(out, a);
        store(out + 8, b);
    }
    if (blocks)
        decryptBlock(in, out);
}

// The CBC chain stays in registers: no round trip through memory per block.
void Rc2::encryptCBC(const void* inp, void* outp, std::size_t size)
{
    requireInitialized();
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    std::uint8_t* cv = chainingValue().data();
    if (std::size_t blocks = size / 8) {
        Words w = load(cv);
        for (; blocks > 0; --blocks, in += 8, out += 8) {
            const Words p = load(in);
            w = {static_cast<std::uint16_t>(w.r0 ^ p.r0), static_cast<std::uint16_t>(w.r1 ^ p.r1),
                 static_cast<std::uint16_t>(w.r2 ^ p.r2), static_cast<std::uint16_t>(w.r3 ^ p.r3)};
            encryptWords(w, k_);
            store(out, w);
        }
        store(cv, w);
    }
    tail(in, out, size % 8);
}

void Rc2::burnKey() noexcept
{
    internal::secureWipe(k_, sizeof k_);
}

namespace internal {

std::unique_ptr<Cipher> makeRc2()
{
    return std::make_unique<Rc2>();
}

bool selfTestRc2()
{
    // RFC 2268 at an effective key length of 1024 bits; ciphertexts from
    // OpenSSL's RC2_set_key(..., 1024) and Crypto++'s RC2 (default 1024).
    static constexpr std::uint8_t kKey1[16] = {0x88, 0xBC, 0xA9, 0x0E, 0x90, 0x87, 0x5A, 0x7F,
                                               0x0F, 0x79, 0xC3, 0x84, 0x62, 0x7B, 0xAF, 0xB2};
    static constexpr std::uint8_t kPlain1[8] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    static constexpr std::uint8_t kCipher1[8] = {0xDB, 0x66, 0x01, 0x5B, 0x97, 0x95, 0x4A, 0x43};
    static constexpr std::uint8_t kKey2[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                               0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    static constexpr std::uint8_t kPlain2[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    static constexpr std::uint8_t kCipher2[8] = {0x19, 0x41, 0xC8, 0x40, 0x8F, 0x6C, 0xEF, 0x7A};
    // All four comparisons are made.
    return blockKnownAnswers<Rc2>({{kKey1, 128, kPlain1, kCipher1}, {kKey2, 128, kPlain2, kCipher2}},
                                  {.everyComparison = true});
}

} // namespace internal

} // namespace zelkora::crypto
