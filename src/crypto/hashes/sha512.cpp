/*
 * Computes SHA-384 and SHA-512 for the Sha512Base family, keeping eight 64-bit chaining words in
 * state_ and advancing them one 128-byte block at a time in compress. Each compress call picks one
 * of three block functions: the vectorized body built for AVX-512VL, the same body built for AVX2
 * with BMI, or an unrolled portable version. Sha384 and Sha512 differ only in the initial value
 * that resetState copies in and in their catalogue entry, while writeDigest emits as many leading
 * state words as the digest length needs. Factory and known-answer self-test functions expose both
 * variants, and every path wipes its message-derived buffers before returning.
 */
#include "hashes/sha512.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "internal/bytes.h"
#include "internal/cpu.h"
#include "internal/registry.h"
#include "internal/self_test.h"
#include "zelkora/crypto/catalogue.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
// Set only for x86-64 under GCC or Clang, because the fast path relies on their vector extensions,
// target attributes and the SSE2 intrinsics header.
#define ZK_SHA512_FAST 1
#endif

namespace zelkora::crypto {
namespace {

using internal::load64be;
using internal::rotr64;
using internal::store64be;

// FIPS 180-4, 5.3.4 and 5.3.5.
constexpr std::uint64_t kSha384Iv[8] = {
    0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
    0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4,
};
constexpr std::uint64_t kSha512Iv[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// FIPS 180-4, 4.2.3.
// clang-format off
constexpr std::uint64_t kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};
// clang-format on

constexpr internal::MdPadding kPadding{128, 0x80, true, 16, nullptr, 0};

// Being 112 bytes long, this message leaves no room in its 128-byte block for the 0x80 byte and
// the 16-byte length (112 + 1 + 16 = 129), so padding spills into a second block and exercises
// multi-block compression.
constexpr std::string_view kTwoBlock112 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
    "nopqrstu";

} // namespace

// FIPS 180-4, 6.4.2: 80 steps over a 16-word rolling schedule; sixteen steps
// on the loaded block, then sixteen steps with the schedule run four times.
#define ZK_SHA512_SIGMA0(x) (rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39))
#define ZK_SHA512_SIGMA1(x) (rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41))
// The message-schedule functions: unlike the step functions above them, each ends in a plain right
// shift rather than a rotate.
#define ZK_SHA512_S0(x) (rotr64(x, 1) ^ rotr64(x, 8) ^ ((x) >> 7))
#define ZK_SHA512_S1(x) (rotr64(x, 19) ^ rotr64(x, 61) ^ ((x) >> 6))
// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), where b ^ c is the previous step's
// a ^ b: the two alternate between x and y.
#define ZK_SHA512_ROUND(a, b, c, d, e, f, g, h, k, wi, x, y)                                                           \
    do {                                                                                                               \
        const std::uint64_t t = h + (k) + (wi) + ((g) ^ ((e) & ((f) ^ (g)))) + ZK_SHA512_SIGMA1(e);                    \
        d += t;                                                                                                        \
        x = (a) ^ (b);                                                                                                 \
        h = t + ZK_SHA512_SIGMA0(a) + ((b) ^ (x & y));                                                                 \
    } while (0)
// One of the first sixteen steps: word i is read big-endian and kept in w[i] so that NEXT can
// later overwrite it in place.
#define ZK_SHA512_LOAD(a, b, c, d, e, f, g, h, i, x, y)                                                                \
    w[i] = load64be(p + 8 * (i));                                                                                      \
    ZK_SHA512_ROUND(a, b, c, d, e, f, g, h, kSha512K[i], w[i], x, y)
// w is a ring of the last sixteen words, so for step t = i + 16n, w[i] still holds W[t-16].
// (i+14)&15, (i+9)&15 and (i+1)&15 give W[t-2], W[t-7] and W[t-15]. For example, at t = 16 these
// are w[14], w[9] and w[1], added into w[0].
#define ZK_SHA512_NEXT(a, b, c, d, e, f, g, h, i, x, y)                                                                \
    w[i] += ZK_SHA512_S1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + ZK_SHA512_S0(w[((i) + 1) & 15]);                    \
    ZK_SHA512_ROUND(a, b, c, d, e, f, g, h, k[i], w[i], x, y)

namespace {

#ifdef ZK_SHA512_FAST
// Sigma0 and sigma1 of two schedule words at once, written with the compiler's
// vector types so that each target the block function is built for picks its
// own instructions: shifts and ORs with SSE2 or AVX2, a rotate and a
// three-input XOR with AVX-512VL.
typedef std::uint64_t U64x2 __attribute__((vector_size(16)));

// Each rotate is written as a pair of shifts, e.g. rotr 1 as (x >> 1) | (x << 63), and the two
// 64-bit lanes are computed independently.
[[gnu::always_inline]] inline __m128i sigma0x2(__m128i v)
{
    const U64x2 x = reinterpret_cast<U64x2>(v);
    return reinterpret_cast<__m128i>(((x >> 1) | (x << 63)) ^ ((x >> 8) | (x << 56)) ^ (x >> 7));
}

// Here rotr 61 is written as (x >> 61) | (x << 3).
[[gnu::always_inline]] inline __m128i sigma1x2(__m128i v)
{
    const U64x2 x = reinterpret_cast<U64x2>(v);
    return reinterpret_cast<__m128i>(((x >> 19) | (x << 45)) ^ ((x >> 61) | (x << 3)) ^ (x >> 6));
}

// The high word of lo and the low word of hi.
inline __m128i middle(__m128i lo, __m128i hi)
{
    // Shuffle selector 1 takes element 1 of lo into the low lane and element 0 of hi into the high
    // lane: lo = {W0, W1} and hi = {W2, W3} give {W1, W2}. This is needed because W[t-15] and
    // W[t-7] sit at odd offsets and straddle two registers.
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(lo), _mm_castsi128_pd(hi), 1));
}
#endif

// Portable code: sixteen steps on the loaded block, then sixteen steps with the
// rolling 16-word schedule, four times.
void sha512Portable(std::uint64_t* state, const std::uint8_t* p, std::size_t count)
{
    // Holds message-derived words across all blocks, so it is wiped once the loop ends.
    std::uint64_t w[16];
    // count counts whole 128-byte blocks; a count of zero leaves state untouched.
    for (; count > 0; --count, p += 128) {
        std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        // y starts as b ^ c so that the first step's Maj sees a "previous a ^ b". Each step writes
        // its a ^ b into x, and the next call swaps the two names.
        std::uint64_t x, y = b ^ c;
        // clang-format off
        ZK_SHA512_LOAD(a, b, c, d, e, f, g, h, 0, x, y);
        // Instead of moving values, each step passes the eight variables shifted by one. The
        // variable that received the new a (h here) plays a in the next step.
        ZK_SHA512_LOAD(h, a, b, c, d, e, f, g, 1, y, x);
        ZK_SHA512_LOAD(g, h, a, b, c, d, e, f, 2, x, y);
        ZK_SHA512_LOAD(f, g, h, a, b, c, d, e, 3, y, x);
        ZK_SHA512_LOAD(e, f, g, h, a, b, c, d, 4, x, y);
        ZK_SHA512_LOAD(d, e, f, g, h, a, b, c, 5, y, x);
        ZK_SHA512_LOAD(c, d, e, f, g, h, a, b, 6, x, y);
        ZK_SHA512_LOAD(b, c, d, e, f, g, h, a, 7, y, x);
        ZK_SHA512_LOAD(a, b, c, d, e, f, g, h, 8, x, y);
        ZK_SHA512_LOAD(h, a, b, c, d, e, f, g, 9, y, x);
        ZK_SHA512_LOAD(g, h, a, b, c, d, e, f, 10, x, y);
        ZK_SHA512_LOAD(f, g, h, a, b, c, d, e, 11, y, x);
        ZK_SHA512_LOAD(e, f, g, h, a, b, c, d, 12, x, y);
        ZK_SHA512_LOAD(d, e, f, g, h, a, b, c, 13, y, x);
        ZK_SHA512_LOAD(c, d, e, f, g, h, a, b, 14, x, y);
        ZK_SHA512_LOAD(b, c, d, e, f, g, h, a, 15, y, x);
        // clang-format on
        for (const std::uint64_t* k = kSha512K + 16; k != kSha512K + 80; k += 16) {
            // clang-format off
            ZK_SHA512_NEXT(a, b, c, d, e, f, g, h, 0, x, y);
            ZK_SHA512_NEXT(h, a, b, c, d, e, f, g, 1, y, x);
            ZK_SHA512_NEXT(g, h, a, b, c, d, e, f, 2, x, y);
            ZK_SHA512_NEXT(f, g, h, a, b, c, d, e, 3, y, x);
            ZK_SHA512_NEXT(e, f, g, h, a, b, c, d, 4, x, y);
            ZK_SHA512_NEXT(d, e, f, g, h, a, b, c, 5, y, x);
            ZK_SHA512_NEXT(c, d, e, f, g, h, a, b, 6, x, y);
            ZK_SHA512_NEXT(b, c, d, e, f, g, h, a, 7, y, x);
            ZK_SHA512_NEXT(a, b, c, d, e, f, g, h, 8, x, y);
            ZK_SHA512_NEXT(h, a, b, c, d, e, f, g, 9, y, x);
            ZK_SHA512_NEXT(g, h, a, b, c, d, e, f, 10, x, y);
            ZK_SHA512_NEXT(f, g, h, a, b, c, d, e, 11, y, x);
            ZK_SHA512_NEXT(e, f, g, h, a, b, c, d, 12, x, y);
            ZK_SHA512_NEXT(d, e, f, g, h, a, b, c, 13, y, x);
            ZK_SHA512_NEXT(c, d, e, f, g, h, a, b, 14, x, y);
            ZK_SHA512_NEXT(b, c, d, e, f, g, h, a, 15, y, x);
            // clang-format on
        }
        // Sixteen steps per group is a multiple of eight, so after each group the names a to h are
        // back in their starting roles and line up with state[0] to state[7].
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    internal::secureWipe(w, sizeof w);
}

#ifdef ZK_SHA512_FAST
// x86 with BMI2 (rorx: a rotate that keeps its source) and SSE2: the schedule
// runs two words per register, W + K for the next sixteen steps computed
// between the steps that use the current sixteen.
[[gnu::always_inline]] inline void sha512FastBlocks(std::uint64_t* state, const std::uint8_t* p, std::size_t count)
{
    // wk holds W + K for the sixteen steps being run and nk receives W + K for the following
    // sixteen; the two swap roles after each pass. Because K is already folded in, every ROUND
    // below passes 0 as its constant.
    alignas(16) std::uint64_t wk[16];
    alignas(16) std::uint64_t nk[16];
    typedef std::uint8_t U8x16 __attribute__((vector_size(16)));
    // Reverses the bytes within each 8-byte lane to turn big-endian words into native ones. Only
    // the GCC branch reads it, hence maybe_unused.
    [[maybe_unused]] const U8x16 byteSwap64 = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};
    for (; count > 0; --count, p += 128) {
        __m128i m[8];
#pragma GCC unroll 8
        // Each register m[i] holds the pair W[2i], W[2i+1], and wk receives W + K for steps 0 to
        // 15.
        for (int i = 0; i < 8; ++i) {
            const auto bytes = reinterpret_cast<U8x16>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
#if defined(__clang__)
            m[i] = reinterpret_cast<__m128i>(
                __builtin_shufflevector(bytes, bytes, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
#else
            m[i] = reinterpret_cast<__m128i>(__builtin_shuffle(bytes, byteSwap64));
#endif
            _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * i),
                            _mm_add_epi64(m[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha512K + 2 * i))));
        }
        std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        // The same x/y alternation for Maj as in the portable code.
        std::uint64_t x, y = b ^ c;
        std::uint64_t* cur = wk;
        std::uint64_t* next = nk;
        // The next sixteen schedule words are computed two at a time between
        // the steps that use the current ones; W[t] = s1(W[t-2]) + W[t-7] +
        // s0(W[t-15]) + W[t-16]. W + K of the next sixteen goes to the other buffer.
#define ZK_SHA512_SCHEDULE(i)                                                                                          \
    do {                                                                                                               \
        m[i] = _mm_add_epi64(                                                                                          \
            _mm_add_epi64(m[i], sigma1x2(m[((i) + 7) & 7])),                                                           \
            _mm_add_epi64(middle(m[((i) + 4) & 7], m[((i) + 5) & 7]), sigma0x2(middle(m[i], m[((i) + 1) & 7]))));      \
        _mm_store_si128(reinterpret_cast<__m128i*>(next + 2 * (i)),                                                    \
                        _mm_add_epi64(m[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 2 * (i)))));          \
    } while (0)
        // The four passes run steps 0 to 63 from cur. During each pass, SCHEDULE fills next with W
        // + K for the sixteen steps after it, using k as that slice of constants.
        for (const std::uint64_t* k = kSha512K + 16; k != kSha512K + 80; k += 16) {
            // clang-format off
            ZK_SHA512_ROUND(a, b, c, d, e, f, g, h, 0, cur[0], x, y);
            ZK_SHA512_ROUND(h, a, b, c, d, e, f, g, 0, cur[1], y, x);
            // The eight registers form a ring of the last sixteen words. For new words t and t+1,
            // m[i] holds W[t-16] and W[t-15], and m[i-1] holds W[t-2] and W[t-1], already updated
            // in this pass. So the calls must stay in index order 0 to 7, each after the steps
            // that consume cur entries it doesn't touch.
            ZK_SHA512_SCHEDULE(0);
            ZK_SHA512_ROUND(g, h, a, b, c, d, e, f, 0, cur[2], x, y);
            ZK_SHA512_ROUND(f, g, h, a, b, c, d, e, 0, cur[3], y, x);
            ZK_SHA512_SCHEDULE(1);
            ZK_SHA512_ROUND(e, f, g, h, a, b, c, d, 0, cur[4], x, y);
            ZK_SHA512_ROUND(d, e, f, g, h, a, b, c, 0, cur[5], y, x);
            ZK_SHA512_SCHEDULE(2);
            ZK_SHA512_ROUND(c, d, e, f, g, h, a, b, 0, cur[6], x, y);
            ZK_SHA512_ROUND(b, c, d, e, f, g, h, a, 0, cur[7], y, x);
            ZK_SHA512_SCHEDULE(3);
            ZK_SHA512_ROUND(a, b, c, d, e, f, g, h, 0, cur[8], x, y);
            ZK_SHA512_ROUND(h, a, b, c, d, e, f, g, 0, cur[9], y, x);
            ZK_SHA512_SCHEDULE(4);
            ZK_SHA512_ROUND(g, h, a, b, c, d, e, f, 0, cur[10], x, y);
            ZK_SHA512_ROUND(f, g, h, a, b, c, d, e, 0, cur[11], y, x);
            ZK_SHA512_SCHEDULE(5);
            ZK_SHA512_ROUND(e, f, g, h, a, b, c, d, 0, cur[12], x, y);
            ZK_SHA512_ROUND(d, e, f, g, h, a, b, c, 0, cur[13], y, x);
            ZK_SHA512_SCHEDULE(6);
            ZK_SHA512_ROUND(c, d, e, f, g, h, a, b, 0, cur[14], x, y);
            ZK_SHA512_ROUND(b, c, d, e, f, g, h, a, 0, cur[15], y, x);
            ZK_SHA512_SCHEDULE(7);
            // clang-format on
            std::swap(cur, next);
        }
        // clang-format off
        ZK_SHA512_ROUND(a, b, c, d, e, f, g, h, 0, cur[0], x, y);
        // Steps 64 to 79 run from the buffer the last pass filled, and no further schedule words
        // are needed.
        ZK_SHA512_ROUND(h, a, b, c, d, e, f, g, 0, cur[1], y, x);
        ZK_SHA512_ROUND(g, h, a, b, c, d, e, f, 0, cur[2], x, y);
        ZK_SHA512_ROUND(f, g, h, a, b, c, d, e, 0, cur[3], y, x);
        ZK_SHA512_ROUND(e, f, g, h, a, b, c, d, 0, cur[4], x, y);
        ZK_SHA512_ROUND(d, e, f, g, h, a, b, c, 0, cur[5], y, x);
        ZK_SHA512_ROUND(c, d, e, f, g, h, a, b, 0, cur[6], x, y);
        ZK_SHA512_ROUND(b, c, d, e, f, g, h, a, 0, cur[7], y, x);
        ZK_SHA512_ROUND(a, b, c, d, e, f, g, h, 0, cur[8], x, y);
        ZK_SHA512_ROUND(h, a, b, c, d, e, f, g, 0, cur[9], y, x);
        ZK_SHA512_ROUND(g, h, a, b, c, d, e, f, 0, cur[10], x, y);
        ZK_SHA512_ROUND(f, g, h, a, b, c, d, e, 0, cur[11], y, x);
        ZK_SHA512_ROUND(e, f, g, h, a, b, c, d, 0, cur[12], x, y);
        ZK_SHA512_ROUND(d, e, f, g, h, a, b, c, 0, cur[13], y, x);
        ZK_SHA512_ROUND(c, d, e, f, g, h, a, b, 0, cur[14], x, y);
        ZK_SHA512_ROUND(b, c, d, e, f, g, h, a, 0, cur[15], y, x);
        // clang-format on
#undef ZK_SHA512_SCHEDULE
        // Sixteen steps per group again realigns a to h with state[0] to state[7] before the
        // feed-forward.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    // Both buffers hold message-derived W + K, so both are wiped; the m registers are left as they
    // are.
    internal::secureWipe(wk, sizeof wk);
    internal::secureWipe(nk, sizeof nk);
}

// The same block function built twice: for AVX2 with BMI1 and BMI2 (ANDN,
// RORX), and for AVX-512VL, whose rotates and three-input XOR shorten the
// schedule.
__attribute__((target("avx2,bmi,bmi2"))) void sha512Fast(std::uint64_t* state, const std::uint8_t* p, std::size_t count)
{
    // The target attribute lets the always-inline body compile with AVX2 and BMI instructions in
    // this function only. It must be reached only after useFast has returned true.
    sha512FastBlocks(state, p, count);
}

// Must be reached only after useAvx512 has returned true.
__attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl"))) void sha512Avx512(std::uint64_t* state, const std::uint8_t* p,
                                                                            std::size_t count)
{
    sha512FastBlocks(state, p, count);
}

// Forcing the portable paths clears every flag.
bool useFast()
{
    const auto& f = internal::cpu();
    // All three flags are needed because the fast build is compiled for AVX2, BMI1 and BMI2
    // together.
    return f.avx2 && f.bmi1 && f.bmi2;
}
bool useAvx512()
{
    // Requires the AVX2/BMI flags as well, since the AVX-512 build's target list includes them.
    return useFast() && internal::cpu().avx512f && internal::cpu().avx512vl;
}
#endif

} // namespace

// The CPU flags are re-read on every call, so clearing them takes effect on the next block. The
// AVX-512 check comes first because its conditions include those of the AVX2 path.
void Sha512Base::compress(const std::uint8_t* p, std::size_t count)
{
#ifdef ZK_SHA512_FAST
    if (useAvx512())
        return sha512Avx512(state_, p, count);
    if (useFast())
        return sha512Fast(state_, p, count);
#endif
    sha512Portable(state_, p, count);
}

#undef ZK_SHA512_SIGMA0
#undef ZK_SHA512_SIGMA1
#undef ZK_SHA512_S0
#undef ZK_SHA512_S1
#undef ZK_SHA512_ROUND
#undef ZK_SHA512_LOAD
#undef ZK_SHA512_NEXT

// The padding rules come from kPadding, and the initial value comes from each subclass's
// resetState.
Sha512Base::Sha512Base() : MdHash(kPadding) {}

// SHA-384 keeps all eight words and outputs the first six.
void Sha512Base::writeDigest(std::uint8_t* digest) const
{
    // A 48-byte digest gives 6 words and a 64-byte digest gives 8, each stored big-endian.
    const std::size_t words = digestBytes() / 8;
    for (std::size_t i = 0; i < words; ++i)
        store64be(digest + 8 * i, state_[i]);
}

void Sha512Base::wipeState() noexcept
{
    // Clears all eight words, including the two that SHA-384 never outputs.
    internal::secureWipe(state_, sizeof state_);
}

const HashInfo& Sha384::info() const
{
    return catalogue::hashById(29);
}

void Sha384::resetState()
{
    // Copies all 64 bytes of the SHA-384 initial value, in the order a to h that compress expects.
    std::memcpy(state_, kSha384Iv, sizeof state_);
}

const HashInfo& Sha512::info() const
{
    return catalogue::hashById(30);
}

void Sha512::resetState()
{
    std::memcpy(state_, kSha512Iv, sizeof state_);
}

namespace internal {

// The caller owns the returned object; it starts in whatever state the Sha384 constructor leaves.
std::unique_ptr<Hash> makeSha384()
{
    return std::make_unique<Sha384>();
}

// Returns the bool from hashKnownAnswers over two message/hex-digest pairs, each digest 96 hex
// characters (48 bytes).
bool selfTestSha384()
{
    // The FIPS 180 examples "abc" and the 112-byte two-block message.
    return hashKnownAnswers<Sha384>(
        {{"abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
         {kTwoBlock112,
          "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"}});
}

std::unique_ptr<Hash> makeSha512()
{
    return std::make_unique<Sha512>();
}

// The same check for SHA-512, with 128-hex-character (64-byte) digests for the same two messages.
bool selfTestSha512()
{
    return hashKnownAnswers<Sha512>(
        {{"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
                 "feebbd454d4423643ce80e2a9ac94fa54ca49f"},
         {kTwoBlock112, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4"
                        "b5433ac7d329eeb6dd26545e96e55b874be909"}});
}

} // namespace internal
} // namespace zelkora::crypto
