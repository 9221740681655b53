/*
 * IDEA on 64-bit blocks of four big-endian 16-bit words. setupKey expands a 128-bit key into 52
 * encryption subkeys in ek_ and derives 52 decryption subkeys in dk_, so one routine serves both
 * directions once given the matching array. A round mixes words with multiplication modulo 65537
 * (zero standing for 65536), addition modulo 65536 and XOR. crypt handles one block. cryptBlocks
 * takes eight blocks at a time in SSE2 lanes, then four interleaved, then singles. encryptCBC
 * passes its serial chain through the same cryptWords core. burnKey wipes both schedules.
 */
#include "ciphers/idea.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ciphers/cbc_words.h"
#include "internal/bytes.h"
#include "internal/registry.h"
#include "internal/self_test.h"

namespace zelkora::crypto {
namespace {

inline std::uint32_t load16be(const std::uint8_t* p) noexcept
{
    // Values are held in 32-bit carriers so sums may run past 16 bits. store16be writes only bits
    // 0..15 of v, so callers can hand it unmasked sums.
    return (std::uint32_t{p[0]} << 8) | p[1];
}
inline void store16be(std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// a (.) b on 32-bit carriers of 16-bit values; the result is reduced to 16 bits.
inline std::uint32_t mulMod(std::uint32_t a, std::uint32_t b) noexcept
{
    // Both operands are below 2^16, so the product fits in 32 bits and is zero only when an
    // operand is zero.
    const std::uint32_t p = a * b;
    if (p != 0) {
        const std::uint32_t lo = p & 0xFFFF, hi = p >> 16;
        // Since 2^16 ≡ -1 mod 65537, hi·2^16 + lo reduces to lo - hi, and a borrow adds 65537,
        // which is 1 in 16 bits. Example: 0x8000 · 0x8000 = 0x40000000 gives lo 0, hi 0x4000 and
        // result 0xC001.
        return (lo - hi + (lo < hi)) & 0xFFFF;
    }
    // A zero operand stands for 2^16 ≡ -1, so the product is 1 - a - b mod 2^16. With a = 0 this
    // is -b mod 65537; with both zero it is 1.
    return (1 - a - b) & 0xFFFF;
}

// Inverse modulo 65537 by the extended Euclidean algorithm; 0 and 1 are their own inverses.
std::uint16_t mulInverse(std::uint16_t x) noexcept
{
    // 65537 is prime, so every x from 2 to 65535 has an inverse. 0 stands for 65536 ≡ -1, which is
    // its own inverse.
    if (x <= 1)
        return x;
    std::int64_t r0 = 65537, r1 = x, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const std::int64_t q = r0 / r1;
        const std::int64_t r2 = r0 - q * r1;
        const std::int64_t t2 = t0 - q * t1;
        r0 = r1;
        r1 = r2;
        t0 = t1;
        t1 = t2;
    }
    // t0 ends as the Bezout coefficient of x and may be negative; adding 65537 brings it into
    // range.
    if (t0 < 0)
        t0 += 65537;
    return static_cast<std::uint16_t>(t0);
}

inline std::uint16_t addInverse(std::uint16_t x) noexcept
{
    // Negation modulo 2^16: 0 stays 0 and 1 becomes 0xFFFF.
    return static_cast<std::uint16_t>(0x10000 - x);
}

} // namespace

std::uint16_t Idea::mul(std::uint16_t a, std::uint16_t b) noexcept
{
    return static_cast<std::uint16_t>(mulMod(a, b));
}

void Idea::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    std::uint8_t buffer[16] = {};
    std::memcpy(buffer, key, sizeBits / 8);
    std::uint16_t* z = ek_;
    for (int i = 0; i < 8; ++i)
        z[i] = static_cast<std::uint16_t>(load16be(buffer + 2 * i));
    internal::secureWipe(buffer, sizeof buffer);
    // Each group of eight is the previous 128-bit block rotated left by 25 bits.
    for (int i = 8; i < 52; ++i) {
        // Example: i = 8 gives g = 0 and j = 0, so z[8] = (z[1] << 9) | (z[2] >> 7). The 16-bit
        // cast drops the bits shifted past 15. i stops at 51, so the last group has only four
        // words.
        const int g = (i / 8 - 1) * 8; // start of the previous group
        const int j = i % 8;
        const std::uint16_t a = z[g + (j + 1) % 8], b = z[g + (j + 2) % 8];
        z[i] = static_cast<std::uint16_t>((a << 9) | (b >> 7));
    }
    // Decryption subkeys, Z numbered from 1: z(n) = ek_[n - 1].
    auto zk = [&](int n) { return ek_[n - 1]; };
    // The first decryption round undoes the output transformation with the inverses of Z49..Z52.
    // It then uses the MA subkeys Z47 and Z48 unchanged, since the MA layer is its own inverse
    // given the same keys.
    dk_[0] = mulInverse(zk(49));
    dk_[1] = addInverse(zk(50));
    dk_[2] = addInverse(zk(51));
    dk_[3] = mulInverse(zk(52));
    dk_[4] = zk(47);
    dk_[5] = zk(48);
    for (int j = 2; j <= 8; ++j) {
        // For j, the key layer inverts encryption round 10 - j, whose subkeys start at Z(e+1); the
        // MA subkeys are Z(e-1) and Z(e). The additive inverses are crossed because rounds swap
        // the middle words. Example: j = 2 gives e = 42, so dk_[6..11] receives the inverses of
        // Z43, Z45, Z44 and Z46, then Z41 and Z42.
        const int e = 6 * (9 - j);
        std::uint16_t* d = dk_ + 6 * (j - 1);
        d[0] = mulInverse(zk(e + 1));
        d[1] = addInverse(zk(e + 3));
        d[2] = addInverse(zk(e + 2));
        d[3] = mulInverse(zk(e + 4));
        d[4] = zk(e - 1);
        d[5] = zk(e);
    }
    // These are not crossed, because the output transformation in cryptWords already reads x3
    // before x2.
    dk_[48] = mulInverse(zk(1));
    dk_[49] = addInverse(zk(2));
    dk_[50] = addInverse(zk(3));
    dk_[51] = mulInverse(zk(4));
}

// One round on 16-bit values held in 32-bit variables: the key layer, then the multiply-add
// structure whose t0 and t1 feed back into all four words, then the middle words swap. It is a
// macro so the four-block loop can apply it to separately named variables.
#define ZK_IDEA_ROUND(k, x1, x2, x3, x4)                                                                               \
    do {                                                                                                               \
        x1 = mulMod(x1, (k)[0]);                                                                                       \
        x2 = (x2 + (k)[1]) & 0xFFFF;                                                                                   \
        x3 = (x3 + (k)[2]) & 0xFFFF;                                                                                   \
        x4 = mulMod(x4, (k)[3]);                                                                                       \
        std::uint32_t t0 = mulMod(x1 ^ x3, (k)[4]);                                                                    \
        const std::uint32_t t1 = mulMod(((x2 ^ x4) + t0) & 0xFFFF, (k)[5]);                                            \
        t0 = (t0 + t1) & 0xFFFF;                                                                                       \
        x1 ^= t1;                                                                                                      \
        x4 ^= t0;                                                                                                      \
        const std::uint32_t m = x2 ^ t0;                                                                               \
        x2 = x3 ^ t1;                                                                                                  \
        x3 = m;                                                                                                        \
    } while (0)

namespace {

// Eight rounds and the output transformation on four 16-bit words.
[[gnu::always_inline]] inline void cryptWords(const std::uint16_t* k, std::uint32_t& y1, std::uint32_t& y2,
                                              std::uint32_t& y3, std::uint32_t& y4) noexcept
{
    std::uint32_t x1 = y1, x2 = y2, x3 = y3, x4 = y4;
    for (int round = 0; round < 8; ++round, k += 6)
        ZK_IDEA_ROUND(k, x1, x2, x3, x4);
    // Taking x3 for y2 and x2 for y3 undoes the swap made by the eighth round.
    y1 = mulMod(x1, k[0]);
    y2 = (x3 + k[1]) & 0xFFFF;
    y3 = (x2 + k[2]) & 0xFFFF;
    y4 = mulMod(x4, k[3]);
}

} // namespace

void Idea::crypt(const std::uint16_t* k, const std::uint8_t* in, std::uint8_t* out) noexcept
{
    // The subkey array alone sets the direction: encryption and decryption subkeys run through the
    // same eight rounds.
    std::uint32_t x1 = load16be(in), x2 = load16be(in + 2), x3 = load16be(in + 4), x4 = load16be(in + 6);
    cryptWords(k, x1, x2, x3, x4);
    store16be(out, x1);
    store16be(out + 2, x2);
    store16be(out + 4, x3);
    store16be(out + 6, x4);
}

void Idea::encryptCBC(const void* inp, void* outp, std::size_t size)
{
    requireInitialized();
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    // The lambda receives a block as two 32-bit halves. It splits them into the four 16-bit words
    // cryptWords expects and rejoins them. The size % 8 trailing bytes go to tail.
    internal::cbcEncryptWords64(in, out, size / 8, chainingValue().data(), [this](std::uint32_t& l, std::uint32_t& r) {
        std::uint32_t x1 = l >> 16, x2 = l & 0xFFFF, x3 = r >> 16, x4 = r & 0xFFFF;
        cryptWords(ek_, x1, x2, x3, x4);
        l = (x1 << 16) | x2;
        r = (x3 << 16) | x4;
    });
    tail(in, out, size % 8);
}

#if defined(__SSE2__)
namespace {

// Eight blocks at once in the 16-bit lanes of SSE2 registers (part of every
// x86-64 CPU): X1..X4 each hold one word of all eight blocks.
inline __m128i mulModSse(__m128i x, __m128i k) noexcept
{
    // lo and hi are the low and high 16 bits of each lane's 32-bit product, the same split that
    // mulMod uses.
    const __m128i lo = _mm_mullo_epi16(x, k);
    const __m128i hi = _mm_mulhi_epu16(x, k);
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    // lo - hi, plus 1 where lo < hi (unsigned): the mask is -1 there.
    const __m128i borrow = _mm_cmpgt_epi16(_mm_xor_si128(hi, bias), _mm_xor_si128(lo, bias));
    const __m128i product = _mm_sub_epi16(_mm_sub_epi16(lo, hi), borrow);
    // A zero operand stands for 2^16: the result is then 1 - x - k.
    const __m128i zero = _mm_setzero_si128();
    const __m128i either = _mm_or_si128(_mm_cmpeq_epi16(x, zero), _mm_cmpeq_epi16(k, zero));
    const __m128i special = _mm_sub_epi16(_mm_sub_epi16(_mm_set1_epi16(1), x), k);
    // Per-lane select: lanes with a zero operand take special, all others take product.
    return _mm_or_si128(_mm_and_si128(either, special), _mm_andnot_si128(either, product));
}

inline __m128i swapBytes16(__m128i v) noexcept
{
    // IDEA words are big-endian, so each 16-bit lane has its two bytes exchanged on load and
    // store.
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

inline __m128i broadcast(std::uint16_t v) noexcept
{
    return _mm_set1_epi16(static_cast<short>(v));
}

void crypt8(const std::uint16_t* k, const std::uint8_t* in, std::uint8_t* out) noexcept
{
    // Blocks a..h, two per register; transpose to one word per register (lane order a c e g b d f h).
    const __m128i b0 = swapBytes16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    const __m128i b1 = swapBytes16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)));
    const __m128i b2 = swapBytes16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)));
    const __m128i b3 = swapBytes16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48)));
    __m128i t0 = _mm_unpacklo_epi16(b0, b1), t1 = _mm_unpackhi_epi16(b0, b1);
    __m128i t2 = _mm_unpacklo_epi16(b2, b3), t3 = _mm_unpackhi_epi16(b2, b3);
    __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    __m128i x1 = _mm_unpacklo_epi64(u0, u2), x2 = _mm_unpackhi_epi64(u0, u2);
    __m128i x3 = _mm_unpacklo_epi64(u1, u3), x4 = _mm_unpackhi_epi64(u1, u3);
    for (int round = 0; round < 8; ++round, k += 6) {
        x1 = mulModSse(x1, broadcast(k[0]));
        // _mm_add_epi16 wraps modulo 2^16, matching the & 0xFFFF of the scalar round.
        x2 = _mm_add_epi16(x2, broadcast(k[1]));
        x3 = _mm_add_epi16(x3, broadcast(k[2]));
        x4 = mulModSse(x4, broadcast(k[3]));
        __m128i s0 = mulModSse(_mm_xor_si128(x1, x3), broadcast(k[4]));
        const __m128i s1 = mulModSse(_mm_add_epi16(_mm_xor_si128(x2, x4), s0), broadcast(k[5]));
        s0 = _mm_add_epi16(s0, s1);
        x1 = _mm_xor_si128(x1, s1);
        x4 = _mm_xor_si128(x4, s0);
        const __m128i m = _mm_xor_si128(x2, s0);
        x2 = _mm_xor_si128(x3, s1);
        x3 = m;
    }
    // Same output transformation as cryptWords, with x3 and x2 crossed.
    const __m128i y1 = mulModSse(x1, broadcast(k[0]));
    const __m128i y2 = _mm_add_epi16(x3, broadcast(k[1]));
    const __m128i y3 = _mm_add_epi16(x2, broadcast(k[2]));
    const __m128i y4 = mulModSse(x4, broadcast(k[3]));
    // Back to blocks: a b, c d, e f, g h.
    t0 = _mm_unpacklo_epi16(y1, y2);
    t1 = _mm_unpackhi_epi16(y1, y2);
    t2 = _mm_unpacklo_epi16(y3, y4);
    t3 = _mm_unpackhi_epi16(y3, y4);
    u0 = _mm_unpacklo_epi32(t0, t2);
    u1 = _mm_unpackhi_epi32(t0, t2);
    u2 = _mm_unpacklo_epi32(t1, t3);
    u3 = _mm_unpackhi_epi32(t1, t3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), swapBytes16(_mm_unpacklo_epi64(u0, u2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), swapBytes16(_mm_unpackhi_epi64(u0, u2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), swapBytes16(_mm_unpacklo_epi64(u1, u3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), swapBytes16(_mm_unpackhi_epi64(u1, u3)));
}

} // namespace
#endif

// Four independent blocks per pass: the multiplications of one block fill
// the latency of the others. Encryption and decryption differ only in their
// subkeys.
void Idea::cryptBlocks(const std::uint16_t* subkeys, const std::uint8_t* in, std::uint8_t* out,
                       std::size_t blocks) noexcept
{
#if defined(__SSE2__)
    // With SSE2, 13 blocks take one eight-block pass, one four-block pass and one single block.
    // Without SSE2 they take three four-block passes and one single.
    for (; blocks >= 8; blocks -= 8, in += 64, out += 64)
        crypt8(subkeys, in, out);
#endif
    for (; blocks >= 4; blocks -= 4, in += 32, out += 32) {
        std::uint32_t a1 = load16be(in), a2 = load16be(in + 2), a3 = load16be(in + 4), a4 = load16be(in + 6);
        std::uint32_t b1 = load16be(in + 8), b2 = load16be(in + 10), b3 = load16be(in + 12), b4 = load16be(in + 14);
        std::uint32_t c1 = load16be(in + 16), c2 = load16be(in + 18), c3 = load16be(in + 20), c4 = load16be(in + 22);
        std::uint32_t d1 = load16be(in + 24), d2 = load16be(in + 26), d3 = load16be(in + 28), d4 = load16be(in + 30);
        const std::uint16_t* k = subkeys;
        for (int round = 0; round < 8; ++round, k += 6) {
            ZK_IDEA_ROUND(k, a1, a2, a3, a4);
            ZK_IDEA_ROUND(k, b1, b2, b3, b4);
            ZK_IDEA_ROUND(k, c1, c2, c3, c4);
            ZK_IDEA_ROUND(k, d1, d2, d3, d4);
        }
        // After the loop k points at the four output-transformation subkeys, index 48. The
        // truncation in store16be stands in for the & 0xFFFF on the two additions.
        auto finish = [k](std::uint8_t* o, std::uint32_t x1, std::uint32_t x2, std::uint32_t x3, std::uint32_t x4) {
            store16be(o, mulMod(x1, k[0]));
            store16be(o + 2, x3 + k[1]);
            store16be(o + 4, x2 + k[2]);
            store16be(o + 6, mulMod(x4, k[3]));
        };
        finish(out, a1, a2, a3, a4);
        finish(out + 8, b1, b2, b3, b4);
        finish(out + 16, c1, c2, c3, c4);
        finish(out + 24, d1, d2, d3, d4);
    }
    for (; blocks > 0; --blocks, in += 8, out += 8)
        crypt(subkeys, in, out);
}

#undef ZK_IDEA_ROUND

void Idea::burnKey() noexcept
{
    // Both schedules are wiped, since setupKey fills ek_ and dk_ together.
    internal::secureWipe(ek_, sizeof ek_);
    internal::secureWipe(dk_, sizeof dk_);
}

namespace internal {

std::unique_ptr<Cipher> makeIdea()
{
    return std::make_unique<Idea>();
}

// The designers' example (key words 1..8, plaintext words 0..3) and a second
// known answer of the same algorithm.
bool selfTestIdea()
{
    static constexpr std::uint8_t kKey1[16] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,
                                               0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08};
    static constexpr std::uint8_t kPlain1[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    static constexpr std::uint8_t kCipher1[8] = {0x11, 0xFB, 0xED, 0x2B, 0x01, 0x98, 0x6D, 0xE5};
    static constexpr std::uint8_t kKey2[16] = {0x3A, 0x98, 0x4E, 0x20, 0x00, 0x19, 0x5D, 0xB3,
                                               0x2E, 0xE5, 0x01, 0xC8, 0xC4, 0x7C, 0xEA, 0x60};
    static constexpr std::uint8_t kPlain2[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    static constexpr std::uint8_t kCipher2[8] = {0x97, 0xBC, 0xD8, 0x20, 0x07, 0x80, 0xDA, 0x86};
    // Both vectors use 128-bit keys; no options are passed, unlike the ICE tests.
    return blockKnownAnswers<Idea>({{kKey1, 128, kPlain1, kCipher1}, {kKey2, 128, kPlain2, kCipher2}});
}

} // namespace internal
} // namespace zelkora::crypto
