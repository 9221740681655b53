#include "ciphers/twofish.h"

#include <array>

#include "ciphers/cbc_words.h"
#include "internal/bytes.h"
#include "internal/cpu.h"
#include "internal/registry.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZK_TWOFISH_AVX512 1
#endif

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

// w holds the block's four little-endian words and receives the result's.
[[gnu::always_inline]] inline void Twofish::encryptWords(std::uint32_t (&w)[4]) const noexcept
{
    const std::uint32_t* k = subKeys_;
    std::uint32_t a = w[0] ^ k[0], b = w[1] ^ k[1], c = w[2] ^ k[2], d = w[3] ^ k[3];
    for (int r = 0; r < 8; ++r) {
        std::uint32_t t0 = ZK_G0(a), t1 = ZK_G1(b);
        c = rotr32(c ^ (t0 + t1 + k[4 * r + 8]), 1);
        d = rotl32(d, 1) ^ (t0 + 2 * t1 + k[4 * r + 9]);
        t0 = ZK_G0(c);
        t1 = ZK_G1(d);
        a = rotr32(a ^ (t0 + t1 + k[4 * r + 10]), 1);
        b = rotl32(b, 1) ^ (t0 + 2 * t1 + k[4 * r + 11]);
    }
    w[0] = c ^ k[4];
    w[1] = d ^ k[5];
    w[2] = a ^ k[6];
    w[3] = b ^ k[7];
}

void Twofish::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t w[4] = {load32le(in), load32le(in + 4), load32le(in + 8), load32le(in + 12)};
    encryptWords(w);
    for (int i = 0; i < 4; ++i)
        store32le(out + 4 * i, w[i]);
}

void Twofish::encryptCBC(const void* inp, void* outp, std::size_t size)
{
    requireInitialized();
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    internal::cbcEncryptWords128le(in, out, size / 16, chainingValue().data(),
                                   [this](std::uint32_t(&w)[4]) { encryptWords(w); });
    tail(in, out, size % 16);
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

namespace {

#ifdef ZK_TWOFISH_AVX512
// Sixteen blocks side by side, one per 32-bit lane, for AVX-512: every table
// look-up of a round is one gather for all sixteen.
#define ZK_AVX512 __attribute__((target("avx512f")))
#define ZK_AVX512_INLINE [[gnu::always_inline]] inline ZK_AVX512

// Every lane (the masked forms: GCC 12 warns about the undefined pass-through
// value of the unmasked ones).
constexpr __mmask16 kAll = 0xFFFF;
constexpr __mmask8 kAll8 = 0xFF;

ZK_AVX512_INLINE __m512i gather(__m512i index, const std::uint32_t* table)
{
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), kAll, index, table, 4);
}

ZK_AVX512_INLINE __m512i broadcast(const std::uint32_t* k, int i)
{
    return _mm512_set1_epi32(static_cast<int>(k[i]));
}

// g of sixteen words: the four key-dependent tables, indexed by the four bytes.
// g1(x) is g0 of x rotated left by eight bits.
ZK_AVX512_INLINE __m512i g16(const std::uint32_t (*s)[256], __m512i x)
{
    const __m512i low = _mm512_set1_epi32(0xFF);
    const __m512i t0 = gather(_mm512_and_si512(x, low), s[0]);
    const __m512i t1 = gather(_mm512_and_si512(_mm512_maskz_srli_epi32(kAll, x, 8), low), s[1]);
    const __m512i t2 = gather(_mm512_and_si512(_mm512_maskz_srli_epi32(kAll, x, 16), low), s[2]);
    const __m512i t3 = gather(_mm512_maskz_srli_epi32(kAll, x, 24), s[3]);
    return _mm512_ternarylogic_epi32(t0, t1, _mm512_xor_si512(t2, t3), 0x96);
}

// Four registers of four blocks each become the four words of sixteen blocks,
// and back: the same 4 x 4 transpose in every 128-bit lane both ways.
ZK_AVX512_INLINE void transpose(__m512i& w0, __m512i& w1, __m512i& w2, __m512i& w3)
{
    const __m512i t0 = _mm512_maskz_unpacklo_epi32(kAll, w0, w1), t1 = _mm512_maskz_unpackhi_epi32(kAll, w0, w1);
    const __m512i t2 = _mm512_maskz_unpacklo_epi32(kAll, w2, w3), t3 = _mm512_maskz_unpackhi_epi32(kAll, w2, w3);
    w0 = _mm512_maskz_unpacklo_epi64(kAll8, t0, t2);
    w1 = _mm512_maskz_unpackhi_epi64(kAll8, t0, t2);
    w2 = _mm512_maskz_unpacklo_epi64(kAll8, t1, t3);
    w3 = _mm512_maskz_unpackhi_epi64(kAll8, t1, t3);
}

// One half round: p and q pass through g and the pseudo-Hadamard transform
// into r and s with round keys k[0] and k[1], forwards or backwards.
template <bool Decrypt>
ZK_AVX512_INLINE void halfRound16(const std::uint32_t (*s)[256], const std::uint32_t* k, __m512i p, __m512i q,
                                  __m512i& r, __m512i& t)
{
    const __m512i t0 = g16(s, p);
    const __m512i t1 = g16(s, _mm512_maskz_rol_epi32(kAll, q, 8));
    const __m512i f0 = _mm512_add_epi32(_mm512_add_epi32(t0, t1), broadcast(k, 0));
    const __m512i f1 = _mm512_add_epi32(_mm512_add_epi32(t0, _mm512_add_epi32(t1, t1)), broadcast(k, 1));
    if (Decrypt) {
        r = _mm512_xor_si512(_mm512_maskz_rol_epi32(kAll, r, 1), f0);
        t = _mm512_maskz_ror_epi32(kAll, _mm512_xor_si512(t, f1), 1);
    } else {
        r = _mm512_maskz_ror_epi32(kAll, _mm512_xor_si512(r, f0), 1);
        t = _mm512_xor_si512(_mm512_maskz_rol_epi32(kAll, t, 1), f1);
    }
}

// Whole groups of 16 x G blocks, G sets of registers in flight (two fill the
// gathers' latency, three gain nothing more); returns how many blocks were done.
template <bool Decrypt, int G>
ZK_AVX512 std::size_t cryptWide(const std::uint32_t* k, const std::uint32_t (*s)[256], const std::uint8_t* in,
                                std::uint8_t* out, std::size_t blocks)
{
    std::size_t done = 0;
    for (; blocks - done >= 16 * G; done += 16 * G, in += 256 * G, out += 256 * G) {
        __m512i w[G][4];
        for (int g = 0; g < G; ++g) {
            for (int i = 0; i < 4; ++i)
                w[g][i] = _mm512_loadu_si512(in + 256 * g + 64 * i);
            transpose(w[g][0], w[g][1], w[g][2], w[g][3]);
        }
        __m512i a[G], b[G], c[G], d[G];
        for (int g = 0; g < G; ++g) {
            // The ciphertext holds c, d, a, b.
            (Decrypt ? c : a)[g] = _mm512_xor_si512(w[g][0], broadcast(k, Decrypt ? 4 : 0));
            (Decrypt ? d : b)[g] = _mm512_xor_si512(w[g][1], broadcast(k, Decrypt ? 5 : 1));
            (Decrypt ? a : c)[g] = _mm512_xor_si512(w[g][2], broadcast(k, Decrypt ? 6 : 2));
            (Decrypt ? b : d)[g] = _mm512_xor_si512(w[g][3], broadcast(k, Decrypt ? 7 : 3));
        }
#pragma GCC unroll 8
        for (int n = 0; n < 8; ++n) {
            const int r = Decrypt ? 7 - n : n;
            if (Decrypt) {
                for (int g = 0; g < G; ++g)
                    halfRound16<true>(s, k + 4 * r + 10, c[g], d[g], a[g], b[g]);
                for (int g = 0; g < G; ++g)
                    halfRound16<true>(s, k + 4 * r + 8, a[g], b[g], c[g], d[g]);
            } else {
                for (int g = 0; g < G; ++g)
                    halfRound16<false>(s, k + 4 * r + 8, a[g], b[g], c[g], d[g]);
                for (int g = 0; g < G; ++g)
                    halfRound16<false>(s, k + 4 * r + 10, c[g], d[g], a[g], b[g]);
            }
        }
        for (int g = 0; g < G; ++g) {
            w[g][0] = _mm512_xor_si512((Decrypt ? a : c)[g], broadcast(k, Decrypt ? 0 : 4));
            w[g][1] = _mm512_xor_si512((Decrypt ? b : d)[g], broadcast(k, Decrypt ? 1 : 5));
            w[g][2] = _mm512_xor_si512((Decrypt ? c : a)[g], broadcast(k, Decrypt ? 2 : 6));
            w[g][3] = _mm512_xor_si512((Decrypt ? d : b)[g], broadcast(k, Decrypt ? 3 : 7));
            transpose(w[g][0], w[g][1], w[g][2], w[g][3]);
            for (int i = 0; i < 4; ++i)
                _mm512_storeu_si512(out + 256 * g + 64 * i, w[g][i]);
        }
    }
    return done;
}

#undef ZK_AVX512_INLINE
#undef ZK_AVX512
#endif

// Hands whole groups of sixteen blocks to the AVX-512 code where gathers are
// fast (32 at a time while there are) and moves in, out and blocks past them.
template <bool Decrypt>
void sixteenAtATime([[maybe_unused]] const std::uint32_t* k, [[maybe_unused]] const std::uint32_t (*s)[256],
                    [[maybe_unused]] const std::uint8_t*& in, [[maybe_unused]] std::uint8_t*& out,
                    [[maybe_unused]] std::size_t& blocks)
{
#ifdef ZK_TWOFISH_AVX512
    if (internal::cpu().fastGather) {
        std::size_t n = cryptWide<Decrypt, 2>(k, s, in, out, blocks);
        n += cryptWide<Decrypt, 1>(k, s, in + 16 * n, out + 16 * n, blocks - n);
        in += 16 * n;
        out += 16 * n;
        blocks -= n;
    }
#endif
}

} // namespace

void Twofish::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    sixteenAtATime<false>(subKeys_, sbox_, in, out, blocks);
    constexpr int kGroup = 4;
    for (; blocks >= kGroup; blocks -= kGroup, in += 16 * kGroup, out += 16 * kGroup)
        encryptGroup<kGroup>(in, out);
    for (; blocks > 0; --blocks, in += 16, out += 16)
        encryptBlock(in, out);
}

void Twofish::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    sixteenAtATime<true>(subKeys_, sbox_, in, out, blocks);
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
