#include "hashes/ripemd.h"

#include <array>
#include <exception>
#include <string_view>

#include "internal/bytes.h"
#include "internal/registry.h"
#include "internal/self_test.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {
namespace {

using internal::load32le;
using internal::rotl32;
using internal::store32le;

// Boolean functions of both papers' lines.
inline std::uint32_t f1(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return x ^ y ^ z;
}
inline std::uint32_t f2(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return z ^ (x & (y ^ z));
}
inline std::uint32_t f3(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return (x | ~y) ^ z;
}
inline std::uint32_t f4(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return y ^ (z & (x ^ y));
}
inline std::uint32_t f5(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return x ^ (y | ~z);
}

// One step of RIPEMD-128: a := (a + f(b, c, d) + x + k) <<< s. The callers
// rotate the register names, so no values move between steps.
#define R128(f, a, b, c, d, x, s, k) a = rotl32(a + f(b, c, d) + (x) + (k), s)
#define R128_1(a, b, c, d, x, s) R128(f1, a, b, c, d, x, s, 0x00000000u)
#define R128_2(a, b, c, d, x, s) R128(f2, a, b, c, d, x, s, 0x5A827999u)
#define R128_3(a, b, c, d, x, s) R128(f3, a, b, c, d, x, s, 0x6ED9EBA1u)
#define R128_4(a, b, c, d, x, s) R128(f4, a, b, c, d, x, s, 0x8F1BBCDCu)
#define R128_4P(a, b, c, d, x, s) R128(f4, a, b, c, d, x, s, 0x50A28BE6u)
#define R128_3P(a, b, c, d, x, s) R128(f3, a, b, c, d, x, s, 0x5C4DD124u)
#define R128_2P(a, b, c, d, x, s) R128(f2, a, b, c, d, x, s, 0x6D703EF3u)
#define R128_1P(a, b, c, d, x, s) R128(f1, a, b, c, d, x, s, 0x00000000u)

// One step of RIPEMD-160: a := ((a + f(b, c, d) + x + k) <<< s) + e; c := c <<< 10.
#define R160(f, a, b, c, d, e, x, s, k)                                                                                \
    do {                                                                                                               \
        a = rotl32(a + f(b, c, d) + (x) + (k), s) + e;                                                                 \
        c = rotl32(c, 10);                                                                                             \
    } while (0)
#define R160_1(a, b, c, d, e, x, s) R160(f1, a, b, c, d, e, x, s, 0x00000000u)
#define R160_2(a, b, c, d, e, x, s) R160(f2, a, b, c, d, e, x, s, 0x5A827999u)
#define R160_3(a, b, c, d, e, x, s) R160(f3, a, b, c, d, e, x, s, 0x6ED9EBA1u)
#define R160_4(a, b, c, d, e, x, s) R160(f4, a, b, c, d, e, x, s, 0x8F1BBCDCu)
#define R160_5(a, b, c, d, e, x, s) R160(f5, a, b, c, d, e, x, s, 0xA953FD4Eu)
#define R160_5P(a, b, c, d, e, x, s) R160(f5, a, b, c, d, e, x, s, 0x50A28BE6u)
#define R160_4P(a, b, c, d, e, x, s) R160(f4, a, b, c, d, e, x, s, 0x5C4DD124u)
#define R160_3P(a, b, c, d, e, x, s) R160(f3, a, b, c, d, e, x, s, 0x6D703EF3u)
#define R160_2P(a, b, c, d, e, x, s) R160(f2, a, b, c, d, e, x, s, 0x7A6D76E9u)
#define R160_1P(a, b, c, d, e, x, s) R160(f1, a, b, c, d, e, x, s, 0x00000000u)

#define LOAD_WORDS(p)                                                                                                  \
    const std::uint32_t x0 = load32le(p), x1 = load32le(p + 4), x2 = load32le(p + 8), x3 = load32le(p + 12);           \
    const std::uint32_t x4 = load32le(p + 16), x5 = load32le(p + 20), x6 = load32le(p + 24), x7 = load32le(p + 28);    \
    const std::uint32_t x8 = load32le(p + 32), x9 = load32le(p + 36), x10 = load32le(p + 40);                          \
    const std::uint32_t x11 = load32le(p + 44), x12 = load32le(p + 48), x13 = load32le(p + 52);                        \
    const std::uint32_t x14 = load32le(p + 56), x15 = load32le(p + 60)

} // namespace

const HashInfo& Ripemd128::info() const
{
    return catalogue::hashById(27);
}
const HashInfo& Ripemd160::info() const
{
    return catalogue::hashById(10);
}

void Ripemd128::resetState()
{
    state_[0] = 0x67452301u;
    state_[1] = 0xEFCDAB89u;
    state_[2] = 0x98BADCFEu;
    state_[3] = 0x10325476u;
}

void Ripemd160::resetState()
{
    state_[0] = 0x67452301u;
    state_[1] = 0xEFCDAB89u;
    state_[2] = 0x98BADCFEu;
    state_[3] = 0x10325476u;
    state_[4] = 0xC3D2E1F0u;
}

void Ripemd128::compress(const std::uint8_t* p, std::size_t count)
{
    for (; count > 0; --count, p += 64) {
        LOAD_WORDS(p);
        std::uint32_t al = state_[0], bl = state_[1], cl = state_[2], dl = state_[3];
        std::uint32_t ar = al, br = bl, cr = cl, dr = dl;
        // Round 1
        R128_1(al, bl, cl, dl, x0, 11);
        R128_4P(ar, br, cr, dr, x5, 8);
        R128_1(dl, al, bl, cl, x1, 14);
        R128_4P(dr, ar, br, cr, x14, 9);
        R128_1(cl, dl, al, bl, x2, 15);
        R128_4P(cr, dr, ar, br, x7, 9);
        R128_1(bl, cl, dl, al, x3, 12);
        R128_4P(br, cr, dr, ar, x0, 11);
        R128_1(al, bl, cl, dl, x4, 5);
        R128_4P(ar, br, cr, dr, x9, 13);
        R128_1(dl, al, bl, cl, x5, 8);
        R128_4P(dr, ar, br, cr, x2, 15);
        R128_1(cl, dl, al, bl, x6, 7);
        R128_4P(cr, dr, ar, br, x11, 15);
        R128_1(bl, cl, dl, al, x7, 9);
        R128_4P(br, cr, dr, ar, x4, 5);
        R128_1(al, bl, cl, dl, x8, 11);
        R128_4P(ar, br, cr, dr, x13, 7);
        R128_1(dl, al, bl, cl, x9, 13);
        R128_4P(dr, ar, br, cr, x6, 7);
        R128_1(cl, dl, al, bl, x10, 14);
        R128_4P(cr, dr, ar, br, x15, 8);
        R128_1(bl, cl, dl, al, x11, 15);
        R128_4P(br, cr, dr, ar, x8, 11);
        R128_1(al, bl, cl, dl, x12, 6);
        R128_4P(ar, br, cr, dr, x1, 14);
        R128_1(dl, al, bl, cl, x13, 7);
        R128_4P(dr, ar, br, cr, x10, 14);
        R128_1(cl, dl, al, bl, x14, 9);
        R128_4P(cr, dr, ar, br, x3, 12);
        R128_1(bl, cl, dl, al, x15, 8);
        R128_4P(br, cr, dr, ar, x12, 6);
        // Round 2
        R128_2(al, bl, cl, dl, x7, 7);
        R128_3P(ar, br, cr, dr, x6, 9);
        R128_2(dl, al, bl, cl, x4, 6);
        R128_3P(dr, ar, br, cr, x11, 13);
        R128_2(cl, dl, al, bl, x13, 8);
        R128_3P(cr, dr, ar, br, x3, 15);
        R128_2(bl, cl, dl, al, x1, 13);
        R128_3P(br, cr, dr, ar, x7, 7);
        R128_2(al, bl, cl, dl, x10, 11);
        R128_3P(ar, br, cr, dr, x0, 12);
        R128_2(dl, al, bl, cl, x6, 9);
        R128_3P(dr, ar, br, cr, x13, 8);
        R128_2(cl, dl, al, bl, x15, 7);
        R128_3P(cr, dr, ar, br, x5, 9);
        R128_2(bl, cl, dl, al, x3, 15);
        R128_3P(br, cr, dr, ar, x10, 11);
        R128_2(al, bl, cl, dl, x12, 7);
        R128_3P(ar, br, cr, dr, x14, 7);
        R128_2(dl, al, bl, cl, x0, 12);
        R128_3P(dr, ar, br, cr, x15, 7);
        R128_2(cl, dl, al, bl, x9, 15);
        R128_3P(cr, dr, ar, br, x8, 12);
        R128_2(bl, cl, dl, al, x5, 9);
        R128_3P(br, cr, dr, ar, x12, 7);
        R128_2(al, bl, cl, dl, x2, 11);
        R128_3P(ar, br, cr, dr, x4, 6);
        R128_2(dl, al, bl, cl, x14, 7);
        R128_3P(dr, ar, br, cr, x9, 15);
        R128_2(cl, dl, al, bl, x11, 13);
        R128_3P(cr, dr, ar, br, x1, 13);
        R128_2(bl, cl, dl, al, x8, 12);
        R128_3P(br, cr, dr, ar, x2, 11);
        // Round 3
        R128_3(al, bl, cl, dl, x3, 11);
        R128_2P(ar, br, cr, dr, x15, 9);
        R128_3(dl, al, bl, cl, x10, 13);
        R128_2P(dr, ar, br, cr, x5, 7);
        R128_3(cl, dl, al, bl, x14, 6);
        R128_2P(cr, dr, ar, br, x1, 15);
        R128_3(bl, cl, dl, al, x4, 7);
        R128_2P(br, cr, dr, ar, x3, 11);
        R128_3(al, bl, cl, dl, x9, 14);
        R128_2P(ar, br, cr, dr, x7, 8);
        R128_3(dl, al, bl, cl, x15, 9);
        R128_2P(dr, ar, br, cr, x14, 6);
        R128_3(cl, dl, al, bl, x8, 13);
        R128_2P(cr, dr, ar, br, x6, 6);
        R128_3(bl, cl, dl, al, x1, 15);
        R128_2P(br, cr, dr, ar, x9, 14);
        R128_3(al, bl, cl, dl, x2, 14);
        R128_2P(ar, br, cr, dr, x11, 12);
        R128_3(dl, al, bl, cl, x7, 8);
        R128_2P(dr, ar, br, cr, x8, 13);
        R128_3(cl, dl, al, bl, x0, 13);
        R128_2P(cr, dr, ar, br, x12, 5);
        R128_3(bl, cl, dl, al, x6, 6);
        R128_2P(br, cr, dr, ar, x2, 14);
        R128_3(al, bl, cl, dl, x13, 5);
        R128_2P(ar, br, cr, dr, x10, 13);
        R128_3(dl, al, bl, cl, x11, 12);
        R128_2P(dr, ar, br, cr, x0, 13);
        R128_3(cl, dl, al, bl, x5, 7);
        R128_2P(cr, dr, ar, br, x4, 7);
        R128_3(bl, cl, dl, al, x12, 5);
        R128_2P(br, cr, dr, ar, x13, 5);
        // Round 4
        R128_4(al, bl, cl, dl, x1, 11);
        R128_1P(ar, br, cr, dr, x8, 15);
        R128_4(dl, al, bl, cl, x9, 12);
        R128_1P(dr, ar, br, cr, x6, 5);
        R128_4(cl, dl, al, bl, x11, 14);
        R128_1P(cr, dr, ar, br, x4, 8);
        R128_4(bl, cl, dl, al, x10, 15);
        R128_1P(br, cr, dr, ar, x1, 11);
        R128_4(al, bl, cl, dl, x0, 14);
        R128_1P(ar, br, cr, dr, x3, 14);
        R128_4(dl, al, bl, cl, x8, 15);
        R128_1P(dr, ar, br, cr, x11, 14);
        R128_4(cl, dl, al, bl, x12, 9);
        R128_1P(cr, dr, ar, br, x15, 6);
        R128_4(bl, cl, dl, al, x4, 8);
        R128_1P(br, cr, dr, ar, x0, 14);
        R128_4(al, bl, cl, dl, x13, 9);
        R128_1P(ar, br, cr, dr, x5, 6);
        R128_4(dl, al, bl, cl, x3, 14);
        R128_1P(dr, ar, br, cr, x12, 9);
        R128_4(cl, dl, al, bl, x7, 5);
        R128_1P(cr, dr, ar, br, x2, 12);
        R128_4(bl, cl, dl, al, x15, 6);
        R128_1P(br, cr, dr, ar, x13, 9);
        R128_4(al, bl, cl, dl, x14, 8);
        R128_1P(ar, br, cr, dr, x9, 12);
        R128_4(dl, al, bl, cl, x5, 6);
        R128_1P(dr, ar, br, cr, x7, 5);
        R128_4(cl, dl, al, bl, x6, 5);
        R128_1P(cr, dr, ar, br, x10, 15);
        R128_4(bl, cl, dl, al, x2, 12);
        R128_1P(br, cr, dr, ar, x14, 8);
        const std::uint32_t t = state_[1] + cl + dr;
        state_[1] = state_[2] + dl + ar;
        state_[2] = state_[3] + al + br;
        state_[3] = state_[0] + bl + cr;
        state_[0] = t;
    }
}

void Ripemd160::compress(const std::uint8_t* p, std::size_t count)
{
    for (; count > 0; --count, p += 64) {
        LOAD_WORDS(p);
        std::uint32_t al = state_[0], bl = state_[1], cl = state_[2], dl = state_[3], el = state_[4];
        std::uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
        // Round 1
        R160_1(al, bl, cl, dl, el, x0, 11);
        R160_5P(ar, br, cr, dr, er, x5, 8);
        R160_1(el, al, bl, cl, dl, x1, 14);
        R160_5P(er, ar, br, cr, dr, x14, 9);
        R160_1(dl, el, al, bl, cl, x2, 15);
        R160_5P(dr, er, ar, br, cr, x7, 9);
        R160_1(cl, dl, el, al, bl, x3, 12);
        R160_5P(cr, dr, er, ar, br, x0, 11);
        R160_1(bl, cl, dl, el, al, x4, 5);
        R160_5P(br, cr, dr, er, ar, x9, 13);
        R160_1(al, bl, cl, dl, el, x5, 8);
        R160_5P(ar, br, cr, dr, er, x2, 15);
        R160_1(el, al, bl, cl, dl, x6, 7);
        R160_5P(er, ar, br, cr, dr, x11, 15);
        R160_1(dl, el, al, bl, cl, x7, 9);
        R160_5P(dr, er, ar, br, cr, x4, 5);
        R160_1(cl, dl, el, al, bl, x8, 11);
        R160_5P(cr, dr, er, ar, br, x13, 7);
        R160_1(bl, cl, dl, el, al, x9, 13);
        R160_5P(br, cr, dr, er, ar, x6, 7);
        R160_1(al, bl, cl, dl, el, x10, 14);
        R160_5P(ar, br, cr, dr, er, x15, 8);
        R160_1(el, al, bl, cl, dl, x11, 15);
        R160_5P(er, ar, br, cr, dr, x8, 11);
        R160_1(dl, el, al, bl, cl, x12, 6);
        R160_5P(dr, er, ar, br, cr, x1, 14);
        R160_1(cl, dl, el, al, bl, x13, 7);
        R160_5P(cr, dr, er, ar, br, x10, 14);
        R160_1(bl, cl, dl, el, al, x14, 9);
        R160_5P(br, cr, dr, er, ar, x3, 12);
        R160_1(al, bl, cl, dl, el, x15, 8);
        R160_5P(ar, br, cr, dr, er, x12, 6);
        // Round 2
        R160_2(el, al, bl, cl, dl, x7, 7);
        R160_4P(er, ar, br, cr, dr, x6, 9);
        R160_2(dl, el, al, bl, cl, x4, 6);
        R160_4P(dr, er, ar, br, cr, x11, 13);
        R160_2(cl, dl, el, al, bl, x13, 8);
        R160_4P(cr, dr, er, ar, br, x3, 15);
        R160_2(bl, cl, dl, el, al, x1, 13);
        R160_4P(br, cr, dr, er, ar, x7, 7);
        R160_2(al, bl, cl, dl, el, x10, 11);
        R160_4P(ar, br, cr, dr, er, x0, 12);
        R160_2(el, al, bl, cl, dl, x6, 9);
        R160_4P(er, ar, br, cr, dr, x13, 8);
        R160_2(dl, el, al, bl, cl, x15, 7);
        R160_4P(dr, er, ar, br, cr, x5, 9);
        R160_2(cl, dl, el, al, bl, x3, 15);
        R160_4P(cr, dr, er, ar, br, x10, 11);
        R160_2(bl, cl, dl, el, al, x12, 7);
        R160_4P(br, cr, dr, er, ar, x14, 7);
        R160_2(al, bl, cl, dl, el, x0, 12);
        R160_4P(ar, br, cr, dr, er, x15, 7);
        R160_2(el, al, bl, cl, dl, x9, 15);
        R160_4P(er, ar, br, cr, dr, x8, 12);
        R160_2(dl, el, al, bl, cl, x5, 9);
        R160_4P(dr, er, ar, br, cr, x12, 7);
        R160_2(cl, dl, el, al, bl, x2, 11);
        R160_4P(cr, dr, er, ar, br, x4, 6);
        R160_2(bl, cl, dl, el, al, x14, 7);
        R160_4P(br, cr, dr, er, ar, x9, 15);
        R160_2(al, bl, cl, dl, el, x11, 13);
        R160_4P(ar, br, cr, dr, er, x1, 13);
        R160_2(el, al, bl, cl, dl, x8, 12);
        R160_4P(er, ar, br, cr, dr, x2, 11);
        // Round 3
        R160_3(dl, el, al, bl, cl, x3, 11);
        R160_3P(dr, er, ar, br, cr, x15, 9);
        R160_3(cl, dl, el, al, bl, x10, 13);
        R160_3P(cr, dr, er, ar, br, x5, 7);
        R160_3(bl, cl, dl, el, al, x14, 6);
        R160_3P(br, cr, dr, er, ar, x1, 15);
        R160_3(al, bl, cl, dl, el, x4, 7);
        R160_3P(ar, br, cr, dr, er, x3, 11);
        R160_3(el, al, bl, cl, dl, x9, 14);
        R160_3P(er, ar, br, cr, dr, x7, 8);
        R160_3(dl, el, al, bl, cl, x15, 9);
        R160_3P(dr, er, ar, br, cr, x14, 6);
        R160_3(cl, dl, el, al, bl, x8, 13);
        R160_3P(cr, dr, er, ar, br, x6, 6);
        R160_3(bl, cl, dl, el, al, x1, 15);
        R160_3P(br, cr, dr, er, ar, x9, 14);
        R160_3(al, bl, cl, dl, el, x2, 14);
        R160_3P(ar, br, cr, dr, er, x11, 12);
        R160_3(el, al, bl, cl, dl, x7, 8);
        R160_3P(er, ar, br, cr, dr, x8, 13);
        R160_3(dl, el, al, bl, cl, x0, 13);
        R160_3P(dr, er, ar, br, cr, x12, 5);
        R160_3(cl, dl, el, al, bl, x6, 6);
        R160_3P(cr, dr, er, ar, br, x2, 14);
        R160_3(bl, cl, dl, el, al, x13, 5);
        R160_3P(br, cr, dr, er, ar, x10, 13);
        R160_3(al, bl, cl, dl, el, x11, 12);
        R160_3P(ar, br, cr, dr, er, x0, 13);
        R160_3(el, al, bl, cl, dl, x5, 7);
        R160_3P(er, ar, br, cr, dr, x4, 7);
        R160_3(dl, el, al, bl, cl, x12, 5);
        R160_3P(dr, er, ar, br, cr, x13, 5);
        // Round 4
        R160_4(cl, dl, el, al, bl, x1, 11);
        R160_2P(cr, dr, er, ar, br, x8, 15);
        R160_4(bl, cl, dl, el, al, x9, 12);
        R160_2P(br, cr, dr, er, ar, x6, 5);
        R160_4(al, bl, cl, dl, el, x11, 14);
        R160_2P(ar, br, cr, dr, er, x4, 8);
        R160_4(el, al, bl, cl, dl, x10, 15);
        R160_2P(er, ar, br, cr, dr, x1, 11);
        R160_4(dl, el, al, bl, cl, x0, 14);
        R160_2P(dr, er, ar, br, cr, x3, 14);
        R160_4(cl, dl, el, al, bl, x8, 15);
        R160_2P(cr, dr, er, ar, br, x11, 14);
        R160_4(bl, cl, dl, el, al, x12, 9);
        R160_2P(br, cr, dr, er, ar, x15, 6);
        R160_4(al, bl, cl, dl, el, x4, 8);
        R160_2P(ar, br, cr, dr, er, x0, 14);
        R160_4(el, al, bl, cl, dl, x13, 9);
        R160_2P(er, ar, br, cr, dr, x5, 6);
        R160_4(dl, el, al, bl, cl, x3, 14);
        R160_2P(dr, er, ar, br, cr, x12, 9);
        R160_4(cl, dl, el, al, bl, x7, 5);
        R160_2P(cr, dr, er, ar, br, x2, 12);
        R160_4(bl, cl, dl, el, al, x15, 6);
        R160_2P(br, cr, dr, er, ar, x13, 9);
        R160_4(al, bl, cl, dl, el, x14, 8);
        R160_2P(ar, br, cr, dr, er, x9, 12);
        R160_4(el, al, bl, cl, dl, x5, 6);
        R160_2P(er, ar, br, cr, dr, x7, 5);
        R160_4(dl, el, al, bl, cl, x6, 5);
        R160_2P(dr, er, ar, br, cr, x10, 15);
        R160_4(cl, dl, el, al, bl, x2, 12);
        R160_2P(cr, dr, er, ar, br, x14, 8);
        // Round 5
        R160_5(bl, cl, dl, el, al, x4, 9);
        R160_1P(br, cr, dr, er, ar, x12, 8);
        R160_5(al, bl, cl, dl, el, x0, 15);
        R160_1P(ar, br, cr, dr, er, x15, 5);
        R160_5(el, al, bl, cl, dl, x5, 5);
        R160_1P(er, ar, br, cr, dr, x10, 12);
        R160_5(dl, el, al, bl, cl, x9, 11);
        R160_1P(dr, er, ar, br, cr, x4, 9);
        R160_5(cl, dl, el, al, bl, x7, 6);
        R160_1P(cr, dr, er, ar, br, x1, 12);
        R160_5(bl, cl, dl, el, al, x12, 8);
        R160_1P(br, cr, dr, er, ar, x5, 5);
        R160_5(al, bl, cl, dl, el, x2, 13);
        R160_1P(ar, br, cr, dr, er, x8, 14);
        R160_5(el, al, bl, cl, dl, x10, 12);
        R160_1P(er, ar, br, cr, dr, x7, 6);
        R160_5(dl, el, al, bl, cl, x14, 5);
        R160_1P(dr, er, ar, br, cr, x6, 8);
        R160_5(cl, dl, el, al, bl, x1, 12);
        R160_1P(cr, dr, er, ar, br, x2, 13);
        R160_5(bl, cl, dl, el, al, x3, 13);
        R160_1P(br, cr, dr, er, ar, x13, 6);
        R160_5(al, bl, cl, dl, el, x8, 14);
        R160_1P(ar, br, cr, dr, er, x14, 5);
        R160_5(el, al, bl, cl, dl, x11, 11);
        R160_1P(er, ar, br, cr, dr, x0, 15);
        R160_5(dl, el, al, bl, cl, x6, 8);
        R160_1P(dr, er, ar, br, cr, x3, 13);
        R160_5(cl, dl, el, al, bl, x15, 5);
        R160_1P(cr, dr, er, ar, br, x9, 11);
        R160_5(bl, cl, dl, el, al, x13, 6);
        R160_1P(br, cr, dr, er, ar, x11, 11);
        const std::uint32_t t = state_[1] + cl + dr;
        state_[1] = state_[2] + dl + er;
        state_[2] = state_[3] + el + ar;
        state_[3] = state_[4] + al + br;
        state_[4] = state_[0] + bl + cr;
        state_[0] = t;
    }
}

void Ripemd128::writeDigest(std::uint8_t* digest) const
{
    for (int i = 0; i < 4; ++i)
        store32le(digest + 4 * i, state_[i]);
}

void Ripemd160::writeDigest(std::uint8_t* digest) const
{
    for (int i = 0; i < 5; ++i)
        store32le(digest + 4 * i, state_[i]);
}

void Ripemd128::wipeState() noexcept
{
    internal::wipeObject(state_);
}
void Ripemd160::wipeState() noexcept
{
    internal::wipeObject(state_);
}

namespace internal {

std::unique_ptr<Hash> makeRipemd128()
{
    return std::make_unique<Ripemd128>();
}
std::unique_ptr<Hash> makeRipemd160()
{
    return std::make_unique<Ripemd160>();
}

// Test digests of the RIPEMD-160 paper.
bool selfTestRipemd128()
{
    return hashKnownAnswers<Ripemd128>({{"a", "86be7afa339d0fc7cfc785e72f578d33"},
                                        {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"}});
}

bool selfTestRipemd160()
{
    return hashKnownAnswers<Ripemd160>({{"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
                                        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"}});
}

} // namespace internal
} // namespace zelkora::crypto
