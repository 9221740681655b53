#include "ciphers/des.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZK_DES_AVX512 1
// The vector helpers are always inlined, so passing vectors by value never
// reaches a call boundary whose ABI would differ.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "internal/bytes.h"
#include "internal/cpu.h"
#include "internal/registry.h"
#include "internal/self_test.h"

namespace zelkora::crypto {
namespace {

using internal::load32be;
using internal::rotl32;
using internal::rotr32;
using internal::store32be;

// clang-format off
// FIPS 46-3: the S-boxes (row = outer bits, column = inner bits).
constexpr std::uint8_t kSBox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};
// The permutation P, the choices PC-1 and PC-2 and the key shifts (bit 1 = most significant).
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                                 2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};
constexpr std::uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
                                   10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
                                   14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};
constexpr std::uint8_t kPc2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
                                   23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
                                   41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                   44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// clang-format on

// Combined S-box and P tables: kSp[k][v] is P applied to the output of
// S(k+1) on the 6-bit input v, in the representation of a block half used by
// the rounds (rotated left by one bit).
constexpr std::array<std::array<std::uint32_t, 64>, 8> makeSp()
{
    std::array<std::array<std::uint32_t, 64>, 8> sp{};
    for (int k = 0; k < 8; ++k) {
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 15;
            const std::uint32_t s = kSBox[k][row * 16 + col];
            // The 4 output bits sit at positions 4k+1..4k+4 of the 32-bit S output (bit 1 = MSB).
            const std::uint32_t sOut = s << (28 - 4 * k);
            std::uint32_t p = 0;
            for (int i = 0; i < 32; ++i) {
                if (sOut & (0x80000000u >> (kP[i] - 1)))
                    p |= 0x80000000u >> i;
            }
            sp[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] = (p << 1) | (p >> 31);
        }
    }
    return sp;
}

constexpr auto kSp = makeSp();

// One swap of bit groups between two words (an involution).
inline void swapBits(std::uint32_t& a, std::uint32_t& b, int shift, std::uint32_t mask) noexcept
{
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// One round: the halves are held rotated left by one bit, so the 6-bit
// groups of the expansion are byte-aligned in rotr(r, 4) (S1, S3, S5, S7)
// and in r itself (S2, S4, S6, S8).
inline std::uint32_t feistel(std::uint32_t r, const std::uint32_t* k) noexcept
{
    const std::uint32_t u = rotr32(r, 4) ^ k[0];
    const std::uint32_t v = r ^ k[1];
    const std::uint32_t a = kSp[6][u & 0x3F] ^ kSp[4][(u >> 8) & 0x3F];
    const std::uint32_t b = kSp[2][(u >> 16) & 0x3F] ^ kSp[0][(u >> 24) & 0x3F];
    const std::uint32_t c = kSp[7][v & 0x3F] ^ kSp[5][(v >> 8) & 0x3F];
    const std::uint32_t d = kSp[3][(v >> 16) & 0x3F] ^ kSp[1][(v >> 24) & 0x3F];
    return (a ^ b) ^ (c ^ d);
}

// The sixteen rounds, forward (subkeys 1 to 16) or backward, ending with the swap.
template <bool Forward>
inline void sixteenRounds(const std::uint32_t* k, std::uint32_t& left, std::uint32_t& right) noexcept
{
    std::uint32_t l = left, r = right;
    if constexpr (Forward) {
#pragma GCC unroll 8
        for (int i = 0; i < 32; i += 4) {
            l ^= feistel(r, k + i);
            r ^= feistel(l, k + i + 2);
        }
    } else {
#pragma GCC unroll 8
        for (int i = 30; i > 0; i -= 4) {
            l ^= feistel(r, k + i);
            r ^= feistel(l, k + i - 2);
        }
    }
    left = r;
    right = l;
}

[[gnu::always_inline]] inline void ipInline(std::uint32_t& l, std::uint32_t& r) noexcept
{
    swapBits(l, r, 4, 0x0F0F0F0F);
    swapBits(l, r, 16, 0x0000FFFF);
    swapBits(r, l, 2, 0x33333333);
    swapBits(r, l, 8, 0x00FF00FF);
    r = rotl32(r, 1);
    const std::uint32_t t = (l ^ r) & 0xAAAAAAAA;
    l ^= t;
    r ^= t;
    l = rotl32(l, 1);
}

[[gnu::always_inline]] inline void fpInline(std::uint32_t& l, std::uint32_t& r) noexcept
{
    l = rotr32(l, 1);
    const std::uint32_t t = (l ^ r) & 0xAAAAAAAA;
    l ^= t;
    r ^= t;
    r = rotr32(r, 1);
    swapBits(r, l, 8, 0x00FF00FF);
    swapBits(r, l, 2, 0x33333333);
    swapBits(l, r, 16, 0x0000FFFF);
    swapBits(l, r, 4, 0x0F0F0F0F);
}

} // namespace

namespace des_detail {

void keySchedule(const std::uint8_t key[8], std::uint32_t schedule[32]) noexcept
{
    auto keyBit = [&](int n) -> std::uint32_t { return (key[(n - 1) >> 3] >> (7 - ((n - 1) & 7))) & 1; };
    std::uint32_t c = 0, d = 0; // 28-bit halves, bit 1 of each half = bit 27 of the word
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | keyBit(kPc1[i]);
        d = (d << 1) | keyBit(kPc1[28 + i]);
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        std::uint32_t group[8] = {};
        for (int i = 0; i < 48; ++i) {
            const int n = kPc2[i]; // 1..56 over C then D
            const std::uint32_t bit = n <= 28 ? (c >> (28 - n)) & 1 : (d >> (56 - n)) & 1;
            group[i / 6] = (group[i / 6] << 1) | bit;
        }
        schedule[2 * round] = (group[0] << 24) | (group[2] << 16) | (group[4] << 8) | group[6];
        schedule[2 * round + 1] = (group[1] << 24) | (group[3] << 16) | (group[5] << 8) | group[7];
        internal::secureWipe(group, sizeof group);
    }
    internal::secureWipe(&c, sizeof c);
    internal::secureWipe(&d, sizeof d);
}

void initialPermutation(std::uint32_t& l, std::uint32_t& r) noexcept
{
    ipInline(l, r);
}
void finalPermutation(std::uint32_t& l, std::uint32_t& r) noexcept
{
    fpInline(l, r);
}

void rounds(const std::uint32_t* k, std::uint32_t& l, std::uint32_t& r, bool forward) noexcept
{
    if (forward)
        sixteenRounds<true>(k, l, r);
    else
        sixteenRounds<false>(k, l, r);
}

void crypt(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, bool forward) noexcept
{
    std::uint32_t l = load32be(in), r = load32be(in + 4);
    initialPermutation(l, r);
    rounds(schedule, l, r, forward);
    finalPermutation(l, r);
    store32be(out, l);
    store32be(out + 4, r);
}

} // namespace des_detail

namespace {

// W independent blocks through the same schedule, interleaved round by round.
template <int W, bool Forward>
[[gnu::always_inline]] inline void roundsW(const std::uint32_t* k, std::uint32_t (&l)[W],
                                           std::uint32_t (&r)[W]) noexcept
{
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n) {
        const std::uint32_t* k1 = Forward ? k + 4 * n : k + 30 - 4 * n;
        const std::uint32_t* k2 = Forward ? k1 + 2 : k1 - 2;
#pragma GCC unroll 4
        for (int j = 0; j < W; ++j)
            l[j] ^= feistel(r[j], k1);
#pragma GCC unroll 4
        for (int j = 0; j < W; ++j)
            r[j] ^= feistel(l[j], k2);
    }
    for (int j = 0; j < W; ++j)
        std::swap(l[j], r[j]);
}

template <int W, class Step>
std::size_t manyAtATime(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, Step step)
{
    std::size_t done = 0;
    for (; blocks - done >= W; done += W, in += 8 * W, out += 8 * W) {
        std::uint32_t l[W], r[W];
        for (int j = 0; j < W; ++j) {
            l[j] = load32be(in + 8 * j);
            r[j] = load32be(in + 8 * j + 4);
            ipInline(l[j], r[j]);
        }
        step(l, r);
        for (int j = 0; j < W; ++j) {
            fpInline(l[j], r[j]);
            store32be(out + 8 * j, l[j]);
            store32be(out + 8 * j + 4, r[j]);
        }
    }
    return done;
}

// Three blocks in flight: two leave the load ports idle, four gain nothing more.
constexpr int kLanes = 3;

#ifdef ZK_DES_AVX512
// Sixteen blocks side by side, one per 32-bit lane, for AVX-512: each S-box
// and P lookup of a round serves all sixteen. The initial and final
// permutations stay scalar.
#define ZK_AVX512 __attribute__((target("avx512f")))
#define ZK_AVX512_INLINE [[gnu::always_inline]] inline ZK_AVX512
using V16 = std::uint32_t __attribute__((vector_size(64)));

// One combined S-box and P lookup of sixteen 6-bit indices (the low six bits
// of each lane): the 64-entry table is four registers, two two-register
// permutes pick from its halves and bit 5 chooses between them.
ZK_AVX512_INLINE V16 sp16(int box, V16 index)
{
    const auto* t = reinterpret_cast<const __m512i*>(kSp[static_cast<std::size_t>(box)].data());
    const auto i = reinterpret_cast<__m512i>(index);
    const __m512i lo = _mm512_permutex2var_epi32(_mm512_loadu_si512(t), i, _mm512_loadu_si512(t + 1));
    const __m512i hi = _mm512_permutex2var_epi32(_mm512_loadu_si512(t + 2), i, _mm512_loadu_si512(t + 3));
    const __mmask16 upper = _mm512_test_epi32_mask(i, reinterpret_cast<__m512i>(V16{} + 32u));
    return reinterpret_cast<V16>(_mm512_mask_blend_epi32(upper, lo, hi));
}

ZK_AVX512_INLINE V16 feistel16(V16 r, const std::uint32_t* k)
{
    const V16 u = ((r >> 4) | (r << 28)) ^ k[0];
    const V16 v = r ^ k[1];
    return (sp16(6, u) ^ sp16(4, u >> 8)) ^ (sp16(2, u >> 16) ^ sp16(0, u >> 24)) ^
           ((sp16(7, v) ^ sp16(5, v >> 8)) ^ (sp16(3, v >> 16) ^ sp16(1, v >> 24)));
}

template <bool Forward> ZK_AVX512_INLINE void rounds16(const std::uint32_t* k, V16& l, V16& r)
{
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n) {
        const std::uint32_t* k1 = Forward ? k + 4 * n : k + 30 - 4 * n;
        const std::uint32_t* k2 = Forward ? k1 + 2 : k1 - 2;
        l ^= feistel16(r, k1);
        r ^= feistel16(l, k2);
    }
    std::swap(l, r);
}

// Whole groups of sixteen blocks; returns how many blocks were done. Each
// entry of `passes` is one key schedule and its direction.
template <int Passes>
ZK_AVX512 std::size_t crypt16(const std::uint32_t* const (&schedules)[Passes], const bool (&forward)[Passes],
                              const std::uint8_t* in, std::uint8_t* out, std::size_t blocks)
{
    std::size_t done = 0;
    for (; blocks - done >= 16; done += 16, in += 128, out += 128) {
        alignas(64) std::uint32_t lw[16], rw[16];
        for (int j = 0; j < 16; ++j) {
            lw[j] = load32be(in + 8 * j);
            rw[j] = load32be(in + 8 * j + 4);
            ipInline(lw[j], rw[j]);
        }
        V16 l, r;
        std::memcpy(&l, lw, sizeof l);
        std::memcpy(&r, rw, sizeof r);
        for (int p = 0; p < Passes; ++p) {
            if (forward[p])
                rounds16<true>(schedules[p], l, r);
            else
                rounds16<false>(schedules[p], l, r);
        }
        std::memcpy(lw, &l, sizeof l);
        std::memcpy(rw, &r, sizeof r);
        for (int j = 0; j < 16; ++j) {
            fpInline(lw[j], rw[j]);
            store32be(out + 8 * j, lw[j]);
            store32be(out + 8 * j + 4, rw[j]);
        }
    }
    return done;
}

#undef ZK_AVX512_INLINE
#undef ZK_AVX512
#endif

// Hands whole groups of sixteen blocks to the AVX-512 code when the CPU has it
// and moves in, out and blocks past them.
template <int Passes>
void sixteenAtATime(const std::uint32_t* const (&schedules)[Passes], const bool (&forward)[Passes],
                    const std::uint8_t*& in, std::uint8_t*& out, std::size_t& blocks)
{
#ifdef ZK_DES_AVX512
    if (internal::cpu().avx512f) {
        const std::size_t n = crypt16<Passes>(schedules, forward, in, out, blocks);
        in += 8 * n;
        out += 8 * n;
        blocks -= n;
    }
#else
    static_cast<void>(schedules);
    static_cast<void>(forward);
    static_cast<void>(in);
    static_cast<void>(out);
    static_cast<void>(blocks);
#endif
}

} // namespace

// ---- DES ---------------------------------------------------------------

template <class Derived>
template <class Rounds>
void DesBase<Derived>::cbcEncryptPermuted(const void* inp, void* outp, std::size_t size, Rounds rounds)
{
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    std::uint8_t* cv = this->chainingValue().data();
    if (std::size_t blocks = size / 8) {
        std::uint32_t l = internal::load32be(cv), r = internal::load32be(cv + 4);
        ipInline(l, r);
        for (; blocks > 0; --blocks, in += 8, out += 8) {
            std::uint32_t pl = internal::load32be(in), pr = internal::load32be(in + 4);
            ipInline(pl, pr);
            l ^= pl;
            r ^= pr;
            rounds(l, r);
            std::uint32_t cl = l, cr = r;
            fpInline(cl, cr);
            internal::store32be(out, cl);
            internal::store32be(out + 4, cr);
        }
        fpInline(l, r);
        internal::store32be(cv, l);
        internal::store32be(cv + 4, r);
    }
    this->tail(in, out, size % 8);
}

void Des::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    std::uint8_t buffer[8] = {};
    std::memcpy(buffer, key, sizeBits / 8);
    desKeySchedule(buffer, keyData_);
    internal::secureWipe(buffer, sizeof buffer);
}

void Des::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    desEncryptBlock(keyData_, in, out);
}
void Des::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    desDecryptBlock(keyData_, in, out);
}

void Des::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    const std::uint32_t* const schedules[1] = {keyData_};
    const bool forward[1] = {true};
    sixteenAtATime(schedules, forward, in, out, blocks);
    const std::size_t done =
        manyAtATime<kLanes>(in, out, blocks, [this](auto& l, auto& r) { roundsW<kLanes, true>(keyData_, l, r); });
    for (std::size_t i = done; i < blocks; ++i)
        encryptBlock(in + 8 * i, out + 8 * i);
}

void Des::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    const std::uint32_t* const schedules[1] = {keyData_};
    const bool forward[1] = {false};
    sixteenAtATime(schedules, forward, in, out, blocks);
    const std::size_t done =
        manyAtATime<kLanes>(in, out, blocks, [this](auto& l, auto& r) { roundsW<kLanes, false>(keyData_, l, r); });
    for (std::size_t i = done; i < blocks; ++i)
        decryptBlock(in + 8 * i, out + 8 * i);
}

void Des::encryptCBC(const void* in, void* out, std::size_t size)
{
    requireInitialized();
    cbcEncryptPermuted(in, out, size,
                       [this](std::uint32_t& l, std::uint32_t& r) { sixteenRounds<true>(keyData_, l, r); });
}

void Des::burnKey() noexcept
{
    internal::secureWipe(keyData_, sizeof keyData_);
}

// ---- Triple DES --------------------------------------------------------

void TripleDes::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    std::uint8_t buffer[24] = {};
    std::memcpy(buffer, key, sizeBits / 8);
    desKeySchedule(buffer, keyData_[0]);
    desKeySchedule(buffer + 8, keyData_[1]);
    if (sizeBits <= 128)
        std::memcpy(keyData_[2], keyData_[0], sizeof keyData_[0]);
    else
        desKeySchedule(buffer + 16, keyData_[2]);
    internal::secureWipe(buffer, sizeof buffer);
}

// FP followed by IP is the identity, so the halves stay in round form
// between the three passes.
void TripleDes::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t l = load32be(in), r = load32be(in + 4);
    ipInline(l, r);
    sixteenRounds<true>(keyData_[0], l, r);
    sixteenRounds<false>(keyData_[1], l, r);
    sixteenRounds<true>(keyData_[2], l, r);
    fpInline(l, r);
    store32be(out, l);
    store32be(out + 4, r);
}

void TripleDes::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t l = load32be(in), r = load32be(in + 4);
    ipInline(l, r);
    sixteenRounds<false>(keyData_[2], l, r);
    sixteenRounds<true>(keyData_[1], l, r);
    sixteenRounds<false>(keyData_[0], l, r);
    fpInline(l, r);
    store32be(out, l);
    store32be(out + 4, r);
}

void TripleDes::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    const std::uint32_t* const schedules[3] = {keyData_[0], keyData_[1], keyData_[2]};
    const bool forward[3] = {true, false, true};
    sixteenAtATime(schedules, forward, in, out, blocks);
    const std::size_t done = manyAtATime<kLanes>(in, out, blocks, [this](auto& l, auto& r) {
        roundsW<kLanes, true>(keyData_[0], l, r);
        roundsW<kLanes, false>(keyData_[1], l, r);
        roundsW<kLanes, true>(keyData_[2], l, r);
    });
    for (std::size_t i = done; i < blocks; ++i)
        encryptBlock(in + 8 * i, out + 8 * i);
}

void TripleDes::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    const std::uint32_t* const schedules[3] = {keyData_[2], keyData_[1], keyData_[0]};
    const bool forward[3] = {false, true, false};
    sixteenAtATime(schedules, forward, in, out, blocks);
    const std::size_t done = manyAtATime<kLanes>(in, out, blocks, [this](auto& l, auto& r) {
        roundsW<kLanes, false>(keyData_[2], l, r);
        roundsW<kLanes, true>(keyData_[1], l, r);
        roundsW<kLanes, false>(keyData_[0], l, r);
    });
    for (std::size_t i = done; i < blocks; ++i)
        decryptBlock(in + 8 * i, out + 8 * i);
}

void TripleDes::encryptCBC(const void* in, void* out, std::size_t size)
{
    requireInitialized();
    cbcEncryptPermuted(in, out, size, [this](std::uint32_t& l, std::uint32_t& r) {
        sixteenRounds<true>(keyData_[0], l, r);
        sixteenRounds<false>(keyData_[1], l, r);
        sixteenRounds<true>(keyData_[2], l, r);
    });
}

void TripleDes::burnKey() noexcept
{
    internal::secureWipe(keyData_, sizeof keyData_);
}

// ---- self-tests ----------------------------------------------------------

namespace internal {

std::unique_ptr<Cipher> makeDes()
{
    return std::make_unique<Des>();
}
std::unique_ptr<Cipher> makeTripleDes()
{
    return std::make_unique<TripleDes>();
}

// FIPS 46-3 known answers: the classic worked example and a NIST SP 800-17
// variable-plaintext vector.
bool selfTestDes()
{
    static constexpr std::uint8_t kKey1[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    static constexpr std::uint8_t kPlain1[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    static constexpr std::uint8_t kCipher1[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
    static constexpr std::uint8_t kKey2[8] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    static constexpr std::uint8_t kPlain2[8] = {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    static constexpr std::uint8_t kCipher2[8] = {0x95, 0xF8, 0xA5, 0xE5, 0xDD, 0x31, 0xD9, 0x00};
    return blockKnownAnswers<Des>({{kKey1, 64, kPlain1, kCipher1}, {kKey2, 64, kPlain2, kCipher2}});
}

// NIST SP 800-67 Rev. 1, example of TDEA with three keys.
bool selfTestTripleDes()
{
    static constexpr std::uint8_t kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x23, 0x45, 0x67, 0x89,
                                              0xAB, 0xCD, 0xEF, 0x01, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
    static constexpr std::uint8_t kPlain[8] = {0x54, 0x68, 0x65, 0x20, 0x71, 0x75, 0x66, 0x63};
    static constexpr std::uint8_t kCipher[8] = {0xA8, 0x26, 0xFD, 0x8C, 0xE5, 0x3B, 0x85, 0x5F};
    return blockKnownAnswers<TripleDes>({{kKey, 192, kPlain, kCipher}});
}

} // namespace internal
} // namespace zelkora::crypto
