#include "ciphers/twofish.h"

#include <array>

#include "internal/bytes.h"
#include "internal/registry.h"

namespace zelkora::crypto {
namespace {

using internal::load32le;
using internal::rotl32;
using internal::rotr32;
using internal::store32le;

using Perm = std::array<std::uint8_t, 256>;
using Nibbles = std::array<std::uint8_t, 16>;

// The fixed permutations q0 and q1, built from their 4-bit tables t0..t3
// (Twofish paper, section 4.3.5).
constexpr Perm makeQ(const Nibbles& t0, const Nibbles& t1, const Nibbles& t2, const Nibbles& t3)
{
    auto ror4 = [](unsigned x) { return ((x >> 1) | (x << 3)) & 0xF; };
    Perm q{};
    for (unsigned x = 0; x < 256; ++x) {
        unsigned a = x >> 4, b = x & 0xF;
        unsigned a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 0xF;
        unsigned a2 = t0[a1], b2 = t1[b1];
        unsigned a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 0xF;
        unsigned a4 = t2[a3], b4 = t3[b3];
        q[x] = static_cast<std::uint8_t>(16 * b4 + a4);
    }
    return q;
}

// clang-format off
constexpr Perm kQ0 = makeQ({0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
                           {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
                           {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
                           {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA});
constexpr Perm kQ1 = makeQ({0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
                           {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
                           {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
                           {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA});

// MDS matrix (GF(2^8) mod x^8+x^6+x^5+x^3+1) and Reed-Solomon matrix (mod x^8+x^6+x^3+x^2+1).
constexpr std::uint8_t kMdsMatrix[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B},
    {0x5B, 0xEF, 0xEF, 0x01},
    {0xEF, 0x5B, 0x01, 0xEF},
    {0xEF, 0x01, 0xEF, 0x5B},
};
constexpr std::uint8_t kRsMatrix[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};
// clang-format on

static_assert(kQ0[0] == 0xA9 && kQ0[1] == 0x67 && kQ1[0] == 0x75 && kQ1[1] == 0xF3);

constexpr std::uint8_t gfMul(std::uint8_t a, std::uint8_t b, unsigned poly)
{
    unsigned r = 0, x = a;
    while (b) {
        if (b & 1)
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= poly;
        b >>= 1;
    }
    return static_cast<std::uint8_t>(r);
}

// kMds[i][y] = MDS column i times the last permutation of byte i (q1, q0, q1,
// q0) applied to y: the final stage of h, shared by every key.
constexpr std::array<std::array<std::uint32_t, 256>, 4> makeMdsTables()
{
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (std::size_t i = 0; i < 4; ++i)
        for (unsigned y = 0; y < 256; ++y) {
            const std::uint8_t v = (i % 2 == 0) ? kQ1[y] : kQ0[y];
            std::uint32_t w = 0;
            for (std::size_t row = 0; row < 4; ++row)
                w |= static_cast<std::uint32_t>(gfMul(kMdsMatrix[row][i], v, 0x169)) << (8 * row);
            t[i][y] = w;
        }
    return t;
}

constexpr auto kMds = makeMdsTables();

inline std::uint8_t byteOf(std::uint32_t w, int i)
{
    return static_cast<std::uint8_t>(w >> (8 * i));
}

// The chain of h before its last permutation, for byte position i of the
// input, with the k key words l[0..k-1] (l[0] applied last).
inline std::uint8_t hChain(std::uint8_t y, int i, const std::uint32_t* l, std::size_t k)
{
    if (k == 4)
        y = static_cast<std::uint8_t>(((i == 0 || i == 3) ? kQ1[y] : kQ0[y]) ^ byteOf(l[3], i));
    if (k >= 3)
        y = static_cast<std::uint8_t>(((i <= 1) ? kQ1[y] : kQ0[y]) ^ byteOf(l[2], i));
    static constexpr bool kFirstIsQ0[4] = {true, false, true, false};
    static constexpr bool kSecondIsQ0[4] = {true, true, false, false};
    y = static_cast<std::uint8_t>((kFirstIsQ0[i] ? kQ0[y] : kQ1[y]) ^ byteOf(l[1], i));
    y = static_cast<std::uint8_t>((kSecondIsQ0[i] ? kQ0[y] : kQ1[y]) ^ byteOf(l[0], i));
    return y;
}

std::uint32_t h(std::uint32_t x, const std::uint32_t* l, std::size_t k)
{
    std::uint32_t z = 0;
    for (int i = 0; i < 4; ++i)
        z ^= kMds[static_cast<std::size_t>(i)][hChain(byteOf(x, i), i, l, k)];
    return z;
}

} // namespace

void Twofish::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    std::uint8_t bytes[32] = {};
    std::memcpy(bytes, key, sizeBits / 8);
    // The variant follows the size in bits, not the whole bytes.
    const std::size_t k = sizeBits <= 128 ? 2 : sizeBits <= 192 ? 3 : 4;
    std::uint32_t me[4] = {}, mo[4] = {}, s[4] = {};
    for (std::size_t i = 0; i < k; ++i) {
        me[i] = load32le(bytes + 8 * i);
        mo[i] = load32le(bytes + 8 * i + 4);
        // S-box key words in reverse order: h takes s[0] = S(k-1) last.
        std::uint32_t w = 0;
        for (std::size_t row = 0; row < 4; ++row) {
            std::uint8_t acc = 0;
            for (std::size_t j = 0; j < 8; ++j)
                acc ^= gfMul(kRsMatrix[row][j], bytes[8 * i + j], 0x14D);
            w |= static_cast<std::uint32_t>(acc) << (8 * row);
        }
        s[k - 1 - i] = w;
    }
    constexpr std::uint32_t kRho = 0x01010101;
    for (std::uint32_t i = 0; i < 20; ++i) {
        const std::uint32_t a = h(2 * i * kRho, me, k);
        const std::uint32_t b = rotl32(h((2 * i + 1) * kRho, mo, k), 8);
        subKeys_[2 * i] = a + b;
        subKeys_[2 * i + 1] = rotl32(a + 2 * b, 9);
    }
    for (int i = 0; i < 4; ++i)
        for (unsigned x = 0; x < 256; ++x)
            sbox_[i][x] = kMds[static_cast<std::size_t>(i)][hChain(static_cast<std::uint8_t>(x), i, s, k)];
    internal::secureWipe(bytes, sizeof bytes);
    internal::secureWipe(me, sizeof me);
    internal::secureWipe(mo, sizeof mo);
    internal::secureWipe(s, sizeof s);
}

#define ZK_G0(x) (sbox_[0][(x)&0xFF] ^ sbox_[1][((x) >> 8) & 0xFF] ^ sbox_[2][((x) >> 16) & 0xFF] ^ sbox_[3][(x) >> 24])
#define ZK_G1(x) (sbox_[0][(x) >> 24] ^ sbox_[1][(x)&0xFF] ^ sbox_[2][((x) >> 8) & 0xFF] ^ sbox_[3][((x) >> 16) & 0xFF])

void Twofish::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    const std::uint32_t* k = subKeys_;
    std::uint32_t a = load32le(in) ^ k[0];
    std::uint32_t b = load32le(in + 4) ^ k[1];
    std::uint32_t c = load32le(in + 8) ^ k[2];
    std::uint32_t d = load32le(in + 12) ^ k[3];
    for (int r = 0; r < 8; ++r) {
        std::uint32_t t0 = ZK_G0(a), t1 = ZK_G1(b);
        c = rotr32(c ^ (t0 + t1 + k[4 * r + 8]), 1);
        d = rotl32(d, 1) ^ (t0 + 2 * t1 + k[4 * r + 9]);
        t0 = ZK_G0(c);
        t1 = ZK_G1(d);
        a = rotr32(a ^ (t0 + t1 + k[4 * r + 10]), 1);
        b = rotl32(b, 1) ^ (t0 + 2 * t1 + k[4 * r + 11]);
    }
    store32le(out, c ^ k[4]);
    store32le(out + 4, d ^ k[5]);
    store32le(out + 8, a ^ k[6]);
    store32le(out + 12, b ^ k[7]);
}

void Twofish::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    decryptGroup<1>(in, out);
}

// Several blocks per pass: their rounds are independent and fill each other's
// table-lookup latency.
template <int W> void Twofish::decryptGroup(const std::uint8_t* in, std::uint8_t* out) const
{
    const std::uint32_t* k = subKeys_;
    std::uint32_t a[W], b[W], c[W], d[W];
#pragma GCC unroll 4
    for (int j = 0; j < W; ++j) {
        c[j] = load32le(in + 16 * j) ^ k[4];
        d[j] = load32le(in + 16 * j + 4) ^ k[5];
        a[j] = load32le(in + 16 * j + 8) ^ k[6];
        b[j] = load32le(in + 16 * j + 12) ^ k[7];
    }
    for (int r = 7; r >= 0; --r) {
#pragma GCC unroll 4
        for (int j = 0; j < W; ++j) {
            const std::uint32_t t0 = ZK_G0(c[j]), t1 = ZK_G1(d[j]);
            a[j] = rotl32(a[j], 1) ^ (t0 + t1 + k[4 * r + 10]);
            b[j] = rotr32(b[j] ^ (t0 + 2 * t1 + k[4 * r + 11]), 1);
        }
#pragma GCC unroll 4
        for (int j = 0; j < W; ++j) {
            const std::uint32_t t0 = ZK_G0(a[j]), t1 = ZK_G1(b[j]);
            c[j] = rotl32(c[j], 1) ^ (t0 + t1 + k[4 * r + 8]);
            d[j] = rotr32(d[j] ^ (t0 + 2 * t1 + k[4 * r + 9]), 1);
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < W; ++j) {
        store32le(out + 16 * j, a[j] ^ k[0]);
        store32le(out + 16 * j + 4, b[j] ^ k[1]);
        store32le(out + 16 * j + 8, c[j] ^ k[2]);
        store32le(out + 16 * j + 12, d[j] ^ k[3]);
    }
}

template <int W> void Twofish::encryptGroup(const std::uint8_t* in, std::uint8_t* out) const
{
    const std::uint32_t* k = subKeys_;
    std::uint32_t a[W], b[W], c[W], d[W];
#pragma GCC unroll 4
    for (int j = 0; j < W; ++j) {
        a[j] = load32le(in + 16 * j) ^ k[0];
        b[j] = load32le(in + 16 * j + 4) ^ k[1];
        c[j] = load32le(in + 16 * j + 8) ^ k[2];
        d[j] = load32le(in + 16 * j + 12) ^ k[3];
    }
    for (int r = 0; r < 8; ++r) {
#pragma GCC unroll 4
        for (int j = 0; j < W; ++j) {
            const std::uint32_t t0 = ZK_G0(a[j]), t1 = ZK_G1(b[j]);
            c[j] = rotr32(c[j] ^ (t0 + t1 + k[4 * r + 8]), 1);
            d[j] = rotl32(d[j], 1) ^ (t0 + 2 * t1 + k[4 * r + 9]);
        }
#pragma GCC unroll 4
        for (int j = 0; j < W; ++j) {
            const std::uint32_t t0 = ZK_G0(c[j]), t1 = ZK_G1(d[j]);
            a[j] = rotr32(a[j] ^ (t0 + t1 + k[4 * r + 10]), 1);
            b[j] = rotl32(b[j], 1) ^ (t0 + 2 * t1 + k[4 * r + 11]);
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < W; ++j) {
        store32le(out + 16 * j, c[j] ^ k[4]);
        store32le(out + 16 * j + 4, d[j] ^ k[5]);
        store32le(out + 16 * j + 8, a[j] ^ k[6]);
        store32le(out + 16 * j + 12, b[j] ^ k[7]);
    }
}

void Twofish::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    constexpr int kGroup = 4;
    for (; blocks >= kGroup; blocks -= kGroup, in += 16 * kGroup, out += 16 * kGroup)
        encryptGroup<kGroup>(in, out);
    for (; blocks > 0; --blocks, in += 16, out += 16)
        encryptBlock(in, out);
}

void Twofish::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    constexpr int kGroup = 4;
    for (; blocks >= kGroup; blocks -= kGroup, in += 16 * kGroup, out += 16 * kGroup)
        decryptGroup<kGroup>(in, out);
    for (; blocks > 0; --blocks, in += 16, out += 16)
        decryptGroup<1>(in, out);
}

#undef ZK_G0
#undef ZK_G1

void Twofish::burnKey() noexcept
{
    internal::secureFill(subKeys_, 0xFF, sizeof subKeys_);
    internal::secureFill(sbox_, 0xFF, sizeof sbox_);
}

namespace internal {

std::unique_ptr<Cipher> makeTwofish()
{
    return std::make_unique<Twofish>();
}

// The iterated known-answer test of the Twofish paper: 49 encryptions, each
// keyed with the previous plaintexts, for 128-, 192- and 256-bit keys.
bool selfTestTwofish()
{
    struct Vector {
        std::uint32_t bits;
        const char* result;
    };
    static constexpr Vector kVectors[] = {
        {128, "\x5D\x9D\x4E\xEF\xFA\x91\x51\x57\x55\x24\xF1\x15\x81\x5A\x12\xE0"},
        {192, "\xE7\x54\x49\x21\x2B\xEE\xF9\xF4\xA3\x90\xBD\x86\x0A\x64\x09\x41"},
        {256, "\x37\xFE\x26\xFF\x1C\xF6\x61\x75\xF5\xDD\xF4\xC3\x3B\x97\xA2\x05"},
    };
    try {
        Twofish cipher;
        for (const auto& v : kVectors) {
            std::uint8_t key[32] = {}, block[16] = {};
            const std::size_t keyBytes = v.bits / 8;
            for (int step = 0; step < 49; ++step) {
                cipher.init(key, v.bits, nullptr);
                std::memmove(key + 16, key, keyBytes - 16);
                std::memcpy(key, block, 16);
                cipher.encryptECB(block, block);
                cipher.burn();
            }
            if (std::memcmp(block, v.result, 16) != 0)
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace internal
} // namespace zelkora::crypto
