#include "hashes/sha1_sha256.h"

#include <cstring>
#include <string_view>

#include "internal/bytes.h"
#include "internal/cpu.h"
#include "internal/registry.h"
#include "internal/self_test.h"
#include "zelkora/crypto/catalogue.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZK_SHA_NI 1
#endif

namespace zelkora::crypto {
namespace {

using internal::load32be;
using internal::rotl32;
using internal::rotr32;
using internal::store32be;

constexpr internal::MdPadding kPadding{64, 0x80, true, 8, nullptr, 0};

// FIPS 180-4, 5.3.1 and 5.3.3.
constexpr std::uint32_t kSha1Iv[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
constexpr std::uint32_t kSha256Iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// FIPS 180-4, 4.2.2.
// clang-format off
alignas(16) constexpr std::uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
// clang-format on

// ---------------------------------------------------------------- portable code

// FIPS 180-4, 6.1.2: 80 steps over a 16-word rolling schedule.
#define ZK_SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define ZK_SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define ZK_SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define ZK_SHA1_F4(b, c, d) ((b) ^ (c) ^ (d))
#define ZK_SHA1_K1 0x5a827999u
#define ZK_SHA1_K2 0x6ed9eba1u
#define ZK_SHA1_K3 0x8f1bbcdcu
#define ZK_SHA1_K4 0xca62c1d6u
#define ZK_SHA1_W(i)                                                                                                   \
    ((i) < 16 ? (w[(i)&15] = load32be(p + 4 * ((i)&15)))                                                               \
              : (w[(i)&15] = rotl32(w[((i)-3) & 15] ^ w[((i)-8) & 15] ^ w[((i)-14) & 15] ^ w[(i)&15], 1)))
#define ZK_SHA1_STEP(f, a, b, c, d, e, i)                                                                              \
    e += rotl32(a, 5) + ZK_SHA1_##f(b, c, d) + ZK_SHA1_K##f + ZK_SHA1_W(i);                                            \
    b = rotl32(b, 30)
#define ZK_SHA1_KF1 ZK_SHA1_K1
#define ZK_SHA1_KF2 ZK_SHA1_K2
#define ZK_SHA1_KF3 ZK_SHA1_K3
#define ZK_SHA1_KF4 ZK_SHA1_K4

void sha1Portable(std::uint32_t* state, const std::uint8_t* p, std::size_t count)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    std::uint32_t w[16];
    for (; count > 0; --count, p += 64) {
        const std::uint32_t aa = a, bb = b, cc = c, dd = d, ee = e;
        // clang-format off
        ZK_SHA1_STEP(F1, a, b, c, d, e, 0);
        ZK_SHA1_STEP(F1, e, a, b, c, d, 1);
        ZK_SHA1_STEP(F1, d, e, a, b, c, 2);
        ZK_SHA1_STEP(F1, c, d, e, a, b, 3);
        ZK_SHA1_STEP(F1, b, c, d, e, a, 4);
        ZK_SHA1_STEP(F1, a, b, c, d, e, 5);
        ZK_SHA1_STEP(F1, e, a, b, c, d, 6);
        ZK_SHA1_STEP(F1, d, e, a, b, c, 7);
        ZK_SHA1_STEP(F1, c, d, e, a, b, 8);
        ZK_SHA1_STEP(F1, b, c, d, e, a, 9);
        ZK_SHA1_STEP(F1, a, b, c, d, e, 10);
        ZK_SHA1_STEP(F1, e, a, b, c, d, 11);
        ZK_SHA1_STEP(F1, d, e, a, b, c, 12);
        ZK_SHA1_STEP(F1, c, d, e, a, b, 13);
        ZK_SHA1_STEP(F1, b, c, d, e, a, 14);
        ZK_SHA1_STEP(F1, a, b, c, d, e, 15);
        ZK_SHA1_STEP(F1, e, a, b, c, d, 16);
        ZK_SHA1_STEP(F1, d, e, a, b, c, 17);
        ZK_SHA1_STEP(F1, c, d, e, a, b, 18);
        ZK_SHA1_STEP(F1, b, c, d, e, a, 19);
        ZK_SHA1_STEP(F2, a, b, c, d, e, 20);
        ZK_SHA1_STEP(F2, e, a, b, c, d, 21);
        ZK_SHA1_STEP(F2, d, e, a, b, c, 22);
        ZK_SHA1_STEP(F2, c, d, e, a, b, 23);
        ZK_SHA1_STEP(F2, b, c, d, e, a, 24);
        ZK_SHA1_STEP(F2, a, b, c, d, e, 25);
        ZK_SHA1_STEP(F2, e, a, b, c, d, 26);
        ZK_SHA1_STEP(F2, d, e, a, b, c, 27);
        ZK_SHA1_STEP(F2, c, d, e, a, b, 28);
        ZK_SHA1_STEP(F2, b, c, d, e, a, 29);
        ZK_SHA1_STEP(F2, a, b, c, d, e, 30);
        ZK_SHA1_STEP(F2, e, a, b, c, d, 31);
        ZK_SHA1_STEP(F2, d, e, a, b, c, 32);
        ZK_SHA1_STEP(F2, c, d, e, a, b, 33);
        ZK_SHA1_STEP(F2, b, c, d, e, a, 34);
        ZK_SHA1_STEP(F2, a, b, c, d, e, 35);
        ZK_SHA1_STEP(F2, e, a, b, c, d, 36);
        ZK_SHA1_STEP(F2, d, e, a, b, c, 37);
        ZK_SHA1_STEP(F2, c, d, e, a, b, 38);
        ZK_SHA1_STEP(F2, b, c, d, e, a, 39);
        ZK_SHA1_STEP(F3, a, b, c, d, e, 40);
        ZK_SHA1_STEP(F3, e, a, b, c, d, 41);
        ZK_SHA1_STEP(F3, d, e, a, b, c, 42);
        ZK_SHA1_STEP(F3, c, d, e, a, b, 43);
        ZK_SHA1_STEP(F3, b, c, d, e, a, 44);
        ZK_SHA1_STEP(F3, a, b, c, d, e, 45);
        ZK_SHA1_STEP(F3, e, a, b, c, d, 46);
        ZK_SHA1_STEP(F3, d, e, a, b, c, 47);
        ZK_SHA1_STEP(F3, c, d, e, a, b, 48);
        ZK_SHA1_STEP(F3, b, c, d, e, a, 49);
        ZK_SHA1_STEP(F3, a, b, c, d, e, 50);
        ZK_SHA1_STEP(F3, e, a, b, c, d, 51);
        ZK_SHA1_STEP(F3, d, e, a, b, c, 52);
        ZK_SHA1_STEP(F3, c, d, e, a, b, 53);
        ZK_SHA1_STEP(F3, b, c, d, e, a, 54);
        ZK_SHA1_STEP(F3, a, b, c, d, e, 55);
        ZK_SHA1_STEP(F3, e, a, b, c, d, 56);
        ZK_SHA1_STEP(F3, d, e, a, b, c, 57);
        ZK_SHA1_STEP(F3, c, d, e, a, b, 58);
        ZK_SHA1_STEP(F3, b, c, d, e, a, 59);
        ZK_SHA1_STEP(F4, a, b, c, d, e, 60);
        ZK_SHA1_STEP(F4, e, a, b, c, d, 61);
        ZK_SHA1_STEP(F4, d, e, a, b, c, 62);
        ZK_SHA1_STEP(F4, c, d, e, a, b, 63);
        ZK_SHA1_STEP(F4, b, c, d, e, a, 64);
        ZK_SHA1_STEP(F4, a, b, c, d, e, 65);
        ZK_SHA1_STEP(F4, e, a, b, c, d, 66);
        ZK_SHA1_STEP(F4, d, e, a, b, c, 67);
        ZK_SHA1_STEP(F4, c, d, e, a, b, 68);
        ZK_SHA1_STEP(F4, b, c, d, e, a, 69);
        ZK_SHA1_STEP(F4, a, b, c, d, e, 70);
        ZK_SHA1_STEP(F4, e, a, b, c, d, 71);
        ZK_SHA1_STEP(F4, d, e, a, b, c, 72);
        ZK_SHA1_STEP(F4, c, d, e, a, b, 73);
        ZK_SHA1_STEP(F4, b, c, d, e, a, 74);
        ZK_SHA1_STEP(F4, a, b, c, d, e, 75);
        ZK_SHA1_STEP(F4, e, a, b, c, d, 76);
        ZK_SHA1_STEP(F4, d, e, a, b, c, 77);
        ZK_SHA1_STEP(F4, c, d, e, a, b, 78);
        ZK_SHA1_STEP(F4, b, c, d, e, a, 79);
        // clang-format on
        a += aa;
        b += bb;
        c += cc;
        d += dd;
        e += ee;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
    internal::secureWipe(w, sizeof w);
}

#undef ZK_SHA1_F1
#undef ZK_SHA1_F2
#undef ZK_SHA1_F3
#undef ZK_SHA1_F4
#undef ZK_SHA1_K1
#undef ZK_SHA1_K2
#undef ZK_SHA1_K3
#undef ZK_SHA1_K4
#undef ZK_SHA1_KF1
#undef ZK_SHA1_KF2
#undef ZK_SHA1_KF3
#undef ZK_SHA1_KF4
#undef ZK_SHA1_W
#undef ZK_SHA1_STEP

// FIPS 180-4, 6.2.2: sixteen steps on the loaded block, then sixteen steps
// with the rolling 16-word schedule, three times. Maj(a, b, c) is computed as
// b ^ ((a ^ b) & (b ^ c)), where b ^ c is the previous step's a ^ b (x and y
// alternate).
#define ZK_SHA256_SIGMA0(x) (rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22))
#define ZK_SHA256_SIGMA1(x) (rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25))
#define ZK_SHA256_S0(x) (rotr32(x, 7) ^ rotr32(x, 18) ^ ((x) >> 3))
#define ZK_SHA256_S1(x) (rotr32(x, 17) ^ rotr32(x, 19) ^ ((x) >> 10))
#define ZK_SHA256_ROUND(a, b, c, d, e, f, g, h, k, wi, x, y)                                                           \
    do {                                                                                                               \
        const std::uint32_t t = h + (k) + (wi) + ((g) ^ ((e) & ((f) ^ (g)))) + ZK_SHA256_SIGMA1(e);                    \
        d += t;                                                                                                        \
        x = (a) ^ (b);                                                                                                 \
        h = t + ZK_SHA256_SIGMA0(a) + ((b) ^ (x & y));                                                                 \
    } while (0)
#define ZK_SHA256_LOAD(a, b, c, d, e, f, g, h, i, x, y)                                                                \
    w[i] = load32be(p + 4 * (i));                                                                                      \
    ZK_SHA256_ROUND(a, b, c, d, e, f, g, h, kSha256K[i], w[i], x, y)
#define ZK_SHA256_NEXT(a, b, c, d, e, f, g, h, i, x, y)                                                                \
    w[i] += ZK_SHA256_S1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + ZK_SHA256_S0(w[((i) + 1) & 15]);                    \
    ZK_SHA256_ROUND(a, b, c, d, e, f, g, h, k[i], w[i], x, y)

void sha256Portable(std::uint32_t* state, const std::uint8_t* p, std::size_t count)
{
    std::uint32_t w[16];
    for (; count > 0; --count, p += 64) {
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        std::uint32_t x, y = b ^ c;
        // clang-format off
        ZK_SHA256_LOAD(a, b, c, d, e, f, g, h, 0, x, y);
        ZK_SHA256_LOAD(h, a, b, c, d, e, f, g, 1, y, x);
        ZK_SHA256_LOAD(g, h, a, b, c, d, e, f, 2, x, y);
        ZK_SHA256_LOAD(f, g, h, a, b, c, d, e, 3, y, x);
        ZK_SHA256_LOAD(e, f, g, h, a, b, c, d, 4, x, y);
        ZK_SHA256_LOAD(d, e, f, g, h, a, b, c, 5, y, x);
        ZK_SHA256_LOAD(c, d, e, f, g, h, a, b, 6, x, y);
        ZK_SHA256_LOAD(b, c, d, e, f, g, h, a, 7, y, x);
        ZK_SHA256_LOAD(a, b, c, d, e, f, g, h, 8, x, y);
        ZK_SHA256_LOAD(h, a, b, c, d, e, f, g, 9, y, x);
        ZK_SHA256_LOAD(g, h, a, b, c, d, e, f, 10, x, y);
        ZK_SHA256_LOAD(f, g, h, a, b, c, d, e, 11, y, x);
        ZK_SHA256_LOAD(e, f, g, h, a, b, c, d, 12, x, y);
        ZK_SHA256_LOAD(d, e, f, g, h, a, b, c, 13, y, x);
        ZK_SHA256_LOAD(c, d, e, f, g, h, a, b, 14, x, y);
        ZK_SHA256_LOAD(b, c, d, e, f, g, h, a, 15, y, x);
        // clang-format on
        for (const std::uint32_t* k = kSha256K + 16; k != kSha256K + 64; k += 16) {
            // clang-format off
            ZK_SHA256_NEXT(a, b, c, d, e, f, g, h, 0, x, y);
            ZK_SHA256_NEXT(h, a, b, c, d, e, f, g, 1, y, x);
            ZK_SHA256_NEXT(g, h, a, b, c, d, e, f, 2, x, y);
            ZK_SHA256_NEXT(f, g, h, a, b, c, d, e, 3, y, x);
            ZK_SHA256_NEXT(e, f, g, h, a, b, c, d, 4, x, y);
            ZK_SHA256_NEXT(d, e, f, g, h, a, b, c, 5, y, x);
            ZK_SHA256_NEXT(c, d, e, f, g, h, a, b, 6, x, y);
            ZK_SHA256_NEXT(b, c, d, e, f, g, h, a, 7, y, x);
            ZK_SHA256_NEXT(a, b, c, d, e, f, g, h, 8, x, y);
            ZK_SHA256_NEXT(h, a, b, c, d, e, f, g, 9, y, x);
            ZK_SHA256_NEXT(g, h, a, b, c, d, e, f, 10, x, y);
            ZK_SHA256_NEXT(f, g, h, a, b, c, d, e, 11, y, x);
            ZK_SHA256_NEXT(e, f, g, h, a, b, c, d, 12, x, y);
            ZK_SHA256_NEXT(d, e, f, g, h, a, b, c, 13, y, x);
            ZK_SHA256_NEXT(c, d, e, f, g, h, a, b, 14, x, y);
            ZK_SHA256_NEXT(b, c, d, e, f, g, h, a, 15, y, x);
            // clang-format on
        }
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

#undef ZK_SHA256_SIGMA0
#undef ZK_SHA256_SIGMA1
#undef ZK_SHA256_S0
#undef ZK_SHA256_S1
#undef ZK_SHA256_ROUND
#undef ZK_SHA256_LOAD
#undef ZK_SHA256_NEXT

// ---------------------------------------------------------------- SHA extensions

#ifdef ZK_SHA_NI

// Four SHA-1 steps per sha1rnds4; the schedule runs three groups ahead
// (sha1msg1, xor, sha1msg2) in the four message registers.
__attribute__((target("sha,sse4.1"))) void sha1Ni(std::uint32_t* state, const std::uint8_t* p, std::size_t count)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; count > 0; --count, p += 64) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e0;
        __m128i m[4];
        __m128i e1;
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);

#define ZK_SHA1NI_GROUP(g, eIn, eOut)                                                                                  \
    eIn = (g) == 0 ? _mm_add_epi32(eIn, m[0]) : _mm_sha1nexte_epu32(eIn, m[(g)&3]);                                    \
    eOut = abcd;                                                                                                       \
    if ((g) >= 3 && (g) <= 18)                                                                                         \
        m[((g) + 1) & 3] = _mm_sha1msg2_epu32(m[((g) + 1) & 3], m[(g)&3]);                                             \
    abcd = _mm_sha1rnds4_epu32(abcd, eIn, (g) / 5);                                                                    \
    if ((g) >= 1 && (g) <= 16)                                                                                         \
        m[((g) + 3) & 3] = _mm_sha1msg1_epu32(m[((g) + 3) & 3], m[(g)&3]);                                             \
    if ((g) >= 2 && (g) <= 17)                                                                                         \
    m[((g) + 2) & 3] = _mm_xor_si128(m[((g) + 2) & 3], m[(g)&3])

        ZK_SHA1NI_GROUP(0, e0, e1);
        ZK_SHA1NI_GROUP(1, e1, e0);
        ZK_SHA1NI_GROUP(2, e0, e1);
        ZK_SHA1NI_GROUP(3, e1, e0);
        ZK_SHA1NI_GROUP(4, e0, e1);
        ZK_SHA1NI_GROUP(5, e1, e0);
        ZK_SHA1NI_GROUP(6, e0, e1);
        ZK_SHA1NI_GROUP(7, e1, e0);
        ZK_SHA1NI_GROUP(8, e0, e1);
        ZK_SHA1NI_GROUP(9, e1, e0);
        ZK_SHA1NI_GROUP(10, e0, e1);
        ZK_SHA1NI_GROUP(11, e1, e0);
        ZK_SHA1NI_GROUP(12, e0, e1);
        ZK_SHA1NI_GROUP(13, e1, e0);
        ZK_SHA1NI_GROUP(14, e0, e1);
        ZK_SHA1NI_GROUP(15, e1, e0);
        ZK_SHA1NI_GROUP(16, e0, e1);
        ZK_SHA1NI_GROUP(17, e1, e0);
        ZK_SHA1NI_GROUP(18, e0, e1);
        ZK_SHA1NI_GROUP(19, e1, e0);
#undef ZK_SHA1NI_GROUP

        e0 = _mm_sha1nexte_epu32(e0, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

// Two SHA-256 steps per sha256rnds2, the state held as ABEF and CDGH; the
// schedule (sha256msg1, alignr + add, sha256msg2) runs in four registers.
__attribute__((target("sha,sse4.1"))) void sha256Ni(std::uint32_t* state, const std::uint8_t* p, std::size_t count)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);      // CDAB
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B); // HGFE
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);
    for (; count > 0; --count, p += 64) {
        const __m128i abefSave = abef;
        const __m128i cdghSave = cdgh;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);

#define ZK_SHA256NI_GROUP(g)                                                                                           \
    do {                                                                                                               \
        __m128i k = _mm_add_epi32(m[(g)&3], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * (g))));     \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);                                                                   \
        if ((g) >= 3 && (g) <= 14) {                                                                                   \
            const __m128i t = _mm_add_epi32(m[((g) + 1) & 3], _mm_alignr_epi8(m[(g)&3], m[((g) + 3) & 3], 4));         \
            m[((g) + 1) & 3] = _mm_sha256msg2_epu32(t, m[(g)&3]);                                                      \
        }                                                                                                              \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));                                          \
        if ((g) >= 1 && (g) <= 12)                                                                                     \
            m[((g) + 3) & 3] = _mm_sha256msg1_epu32(m[((g) + 3) & 3], m[(g)&3]);                                       \
    } while (0)

        ZK_SHA256NI_GROUP(0);
        ZK_SHA256NI_GROUP(1);
        ZK_SHA256NI_GROUP(2);
        ZK_SHA256NI_GROUP(3);
        ZK_SHA256NI_GROUP(4);
        ZK_SHA256NI_GROUP(5);
        ZK_SHA256NI_GROUP(6);
        ZK_SHA256NI_GROUP(7);
        ZK_SHA256NI_GROUP(8);
        ZK_SHA256NI_GROUP(9);
        ZK_SHA256NI_GROUP(10);
        ZK_SHA256NI_GROUP(11);
        ZK_SHA256NI_GROUP(12);
        ZK_SHA256NI_GROUP(13);
        ZK_SHA256NI_GROUP(14);
        ZK_SHA256NI_GROUP(15);
#undef ZK_SHA256NI_GROUP

        abef = _mm_add_epi32(abef, abefSave);
        cdgh = _mm_add_epi32(cdgh, cdghSave);
    }
    tmp = _mm_shuffle_epi32(abef, 0x1B);                                                    // FEBA
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);                                                   // DCHG
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(tmp, cdgh, 0xF0));  // DCBA
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(cdgh, tmp, 8)); // HGFE
}

// Two messages side by side. sha256rnds2 waits for the previous one, so one
// message leaves the SHA unit idle for most of each round's latency; the
// rounds of a second, independent message fill that time (on CPUs where the
// latency is twice the issue interval, about twice the throughput of two
// messages one after the other). Each message's steps are those of sha256Ni.
__attribute__((target("sha,sse4.1"))) void sha256NiPair(std::uint32_t* stateA, const std::uint8_t* pa,
                                                        std::uint32_t* stateB, const std::uint8_t* pb,
                                                        std::size_t count)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    std::uint32_t* const states[2] = {stateA, stateB};
    const std::uint8_t* p[2] = {pa, pb};
    __m128i abef[2];
    __m128i cdgh[2];
    for (int s = 0; s < 2; ++s) {
        const __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[s])), 0xB1);
        cdgh[s] = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[s] + 4)), 0x1B);
        abef[s] = _mm_alignr_epi8(tmp, cdgh[s], 8);
        cdgh[s] = _mm_blend_epi16(cdgh[s], tmp, 0xF0);
    }
    for (; count > 0; --count) {
        __m128i abefSave[2];
        __m128i cdghSave[2];
        __m128i m[2][4];
        for (int s = 0; s < 2; ++s) {
            abefSave[s] = abef[s];
            cdghSave[s] = cdgh[s];
            for (int i = 0; i < 4; ++i)
                m[s][i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[s] + 16 * i)), byteSwap);
            p[s] += 64;
        }

#define ZK_SHA256NI_HALF(g, s)                                                                                         \
    do {                                                                                                               \
        __m128i k = _mm_add_epi32(m[s][(g)&3], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * (g))));  \
        cdgh[s] = _mm_sha256rnds2_epu32(cdgh[s], abef[s], k);                                                          \
        if ((g) >= 3 && (g) <= 14) {                                                                                   \
            const __m128i t =                                                                                          \
                _mm_add_epi32(m[s][((g) + 1) & 3], _mm_alignr_epi8(m[s][(g)&3], m[s][((g) + 3) & 3], 4));              \
            m[s][((g) + 1) & 3] = _mm_sha256msg2_epu32(t, m[s][(g)&3]);                                                \
        }                                                                                                              \
        abef[s] = _mm_sha256rnds2_epu32(abef[s], cdgh[s], _mm_shuffle_epi32(k, 0x0E));                                 \
        if ((g) >= 1 && (g) <= 12)                                                                                     \
            m[s][((g) + 3) & 3] = _mm_sha256msg1_epu32(m[s][((g) + 3) & 3], m[s][(g)&3]);                              \
    } while (0)
#define ZK_SHA256NI_GROUP2(g)                                                                                          \
    ZK_SHA256NI_HALF(g, 0);                                                                                            \
    ZK_SHA256NI_HALF(g, 1)

        ZK_SHA256NI_GROUP2(0);
        ZK_SHA256NI_GROUP2(1);
        ZK_SHA256NI_GROUP2(2);
        ZK_SHA256NI_GROUP2(3);
        ZK_SHA256NI_GROUP2(4);
        ZK_SHA256NI_GROUP2(5);
        ZK_SHA256NI_GROUP2(6);
        ZK_SHA256NI_GROUP2(7);
        ZK_SHA256NI_GROUP2(8);
        ZK_SHA256NI_GROUP2(9);
        ZK_SHA256NI_GROUP2(10);
        ZK_SHA256NI_GROUP2(11);
        ZK_SHA256NI_GROUP2(12);
        ZK_SHA256NI_GROUP2(13);
        ZK_SHA256NI_GROUP2(14);
        ZK_SHA256NI_GROUP2(15);
#undef ZK_SHA256NI_GROUP2
#undef ZK_SHA256NI_HALF

        for (int s = 0; s < 2; ++s) {
            abef[s] = _mm_add_epi32(abef[s], abefSave[s]);
            cdgh[s] = _mm_add_epi32(cdgh[s], cdghSave[s]);
        }
    }
    for (int s = 0; s < 2; ++s) {
        const __m128i tmp = _mm_shuffle_epi32(abef[s], 0x1B);                                       // FEBA
        const __m128i dchg = _mm_shuffle_epi32(cdgh[s], 0xB1);                                      // DCHG
        _mm_storeu_si128(reinterpret_cast<__m128i*>(states[s]), _mm_blend_epi16(tmp, dchg, 0xF0));  // DCBA
        _mm_storeu_si128(reinterpret_cast<__m128i*>(states[s] + 4), _mm_alignr_epi8(dchg, tmp, 8)); // HGFE
    }
}

#endif // ZK_SHA_NI

bool useShaNi()
{
#ifdef ZK_SHA_NI
    const auto& f = internal::cpu();
    return f.shani && f.sse41 && f.ssse3;
#else
    return false;
#endif
}

} // namespace

// ---------------------------------------------------------------- SHA-1

Sha1::Sha1() : MdHash(kPadding) {}

const HashInfo& Sha1::info() const
{
    return catalogue::hashById(2);
}

void Sha1::resetState()
{
    std::memcpy(state_, kSha1Iv, sizeof state_);
}

void Sha1::writeDigest(std::uint8_t* digest) const
{
    for (int i = 0; i < 5; ++i)
        store32be(digest + 4 * i, state_[i]);
}

void Sha1::wipeState() noexcept
{
    internal::secureWipe(state_, sizeof state_);
}

void Sha1::compress(const std::uint8_t* blocks, std::size_t count)
{
#ifdef ZK_SHA_NI
    if (useShaNi())
        return sha1Ni(state_, blocks, count);
#endif
    sha1Portable(state_, blocks, count);
}

// ---------------------------------------------------------------- SHA-256

Sha256::Sha256() : MdHash(kPadding) {}

const HashInfo& Sha256::info() const
{
    return catalogue::hashById(28);
}

void Sha256::resetState()
{
    std::memcpy(state_, kSha256Iv, sizeof state_);
}

void Sha256::writeDigest(std::uint8_t* digest) const
{
    for (int i = 0; i < 8; ++i)
        store32be(digest + 4 * i, state_[i]);
}

void Sha256::wipeState() noexcept
{
    internal::secureWipe(state_, sizeof state_);
}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count)
{
#ifdef ZK_SHA_NI
    if (useShaNi())
        return sha256Ni(state_, blocks, count);
#endif
    sha256Portable(state_, blocks, count);
}

namespace internal {

void sha256Start(std::uint32_t* state)
{
    std::memcpy(state, kSha256Iv, sizeof kSha256Iv);
}

void sha256Compress(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count)
{
#ifdef ZK_SHA_NI
    if (useShaNi())
        return sha256Ni(state, blocks, count);
#endif
    sha256Portable(state, blocks, count);
}

void sha256CompressPair(std::uint32_t* stateA, const std::uint8_t* a, std::uint32_t* stateB, const std::uint8_t* b,
                        std::size_t count)
{
#ifdef ZK_SHA_NI
    if (useShaNi())
        return sha256NiPair(stateA, a, stateB, b, count);
#endif
    sha256Portable(stateA, a, count);
    sha256Portable(stateB, b, count);
}

std::unique_ptr<Hash> makeSha1()
{
    return std::make_unique<Sha1>();
}

bool selfTestSha1()
{
    // The FIPS 180 examples "abc" and the 56-byte two-block message.
    return hashKnownAnswers<Sha1>(
        {{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
         {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"}});
}

std::unique_ptr<Hash> makeSha256()
{
    return std::make_unique<Sha256>();
}

bool selfTestSha256()
{
    return hashKnownAnswers<Sha256>({{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                                     {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                                      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"}});
}

} // namespace internal
} // namespace zelkora::crypto
