#include "ciphers/rc5_rc6.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZK_RC_AVX2 1
#define ZK_AVX2 __attribute__((target("avx2")))
#elif defined(_M_X64)
#include <immintrin.h>
#define ZK_RC_AVX2 1
#define ZK_AVX2
#endif

#include "internal/bytes.h"
#include "internal/cpu.h"
#include "internal/registry.h"
#include "internal/self_test.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {
namespace {

using internal::load32le;
using internal::store32le;

#if defined(_MSC_VER)
#define ZK_ALWAYS_INLINE __forceinline
#define ZK_UNROLL
#else
#define ZK_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZK_UNROLL _Pragma("GCC unroll 24")
#endif

// Rotations by the low five bits of a data-dependent count.
inline std::uint32_t rotl(std::uint32_t x, std::uint32_t n)
{
    return std::rotl(x, static_cast<int>(n & 31));
}
inline std::uint32_t rotr(std::uint32_t x, std::uint32_t n)
{
    return std::rotr(x, static_cast<int>(n & 31));
}

// S[i] = P32 + i * Q32 (the "magic constants" of both papers), precomputed.
template <std::size_t T> constexpr std::array<std::uint32_t, T> initialTable()
{
    std::array<std::uint32_t, T> s{};
    for (std::size_t i = 0; i < T; ++i)
        s[i] = 0xB7E15163u + static_cast<std::uint32_t>(i) * 0x9E3779B9u;
    return s;
}

// The key schedule both ciphers share. Only whole key bytes count: a 4-bit
// remainder is ignored. A key of fewer than 8 bits gives no key word; like the
// papers' empty key it is taken as one zero word, so there is something to
// cycle over.
template <std::size_t T> void expandKey(std::uint32_t (&s)[T], const std::uint8_t* key, std::uint32_t sizeBits)
{
    static constexpr auto kInitial = initialTable<T>();
    std::uint8_t bytes[256] = {};
    std::uint32_t l[64];
    const std::size_t keyBytes = std::min<std::size_t>(sizeBits / 8, sizeof bytes);
    std::copy_n(key, keyBytes, bytes);
    for (std::size_t i = 0; i < 64; ++i)
        l[i] = load32le(bytes + 4 * i);
    std::size_t c = sizeBits / 32 + (sizeBits % 32 >= 8 ? 1 : 0);
    c = std::max<std::size_t>(c, 1);
    std::copy(kInitial.begin(), kInitial.end(), s);
    std::uint32_t a = 0, b = 0;
    std::size_t i = 0, j = 0;
    for (std::size_t k = 3 * std::max(T, c); k > 0; --k) {
        a = s[i] = std::rotl(s[i] + a + b, 3);
        b = l[j] = rotl(l[j] + a + b, a + b);
        if (++i == T)
            i = 0;
        if (++j == c)
            j = 0;
    }
    internal::secureWipe(bytes, sizeof bytes);
    internal::secureWipe(l, sizeof l);
}

#if ZK_RC_AVX2
// Eight blocks per vector group, one 32-bit lane per block: decryption has no
// chaining between blocks, so CBC decryption runs many blocks side by side.
// AVX2 has no variable rotation; (x >> n) | (x << (32 - n)) with n < 32 works
// because vpsllvd yields 0 for a count of 32.
ZK_AVX2 inline __m256i rotrV(__m256i x, __m256i n)
{
    n = _mm256_and_si256(n, _mm256_set1_epi32(31));
    return _mm256_or_si256(_mm256_srlv_epi32(x, n), _mm256_sllv_epi32(x, _mm256_sub_epi32(_mm256_set1_epi32(32), n)));
}

ZK_AVX2 inline __m256i loadV(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ZK_AVX2 inline void storeV(std::uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
#endif

} // namespace

// ---- RC5 ----------------------------------------------------------------------------------------------------------

const CipherInfo& Rc5::info() const
{
    return catalogue::cipherById(3);
}

void Rc5::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    expandKey(s_, key, sizeBits);
}

void Rc5::burnKey() noexcept
{
    internal::secureFill(s_, 0xFF, sizeof s_);
}

namespace {

ZK_ALWAYS_INLINE void rc5Encrypt(const std::uint32_t* s, std::uint32_t& ra, std::uint32_t& rb)
{
    std::uint32_t a = ra + s[0], b = rb + s[1];
    ZK_UNROLL
    for (int i = 1; i <= Rc5::kRounds; ++i) {
        a = rotl(a ^ b, b) + s[2 * i];
        b = rotl(b ^ a, a) + s[2 * i + 1];
    }
    ra = a;
    rb = b;
}

// K blocks at once: each block's rounds are a serial chain, so running
// several chains side by side keeps the execution units busy.
template <std::size_t K>
ZK_ALWAYS_INLINE void rc5Decrypt(const std::uint32_t* s, std::uint32_t (&a)[K], std::uint32_t (&b)[K])
{
    ZK_UNROLL
    for (int i = Rc5::kRounds; i >= 1; --i) {
        ZK_UNROLL
        for (std::size_t k = 0; k < K; ++k)
            b[k] = rotr(b[k] - s[2 * i + 1], a[k]) ^ a[k];
        ZK_UNROLL
        for (std::size_t k = 0; k < K; ++k)
            a[k] = rotr(a[k] - s[2 * i], b[k]) ^ b[k];
    }
    ZK_UNROLL
    for (std::size_t k = 0; k < K; ++k) {
        b[k] -= s[1];
        a[k] -= s[0];
    }
}

template <std::size_t K>
ZK_ALWAYS_INLINE void rc5DecryptBlocks(const std::uint32_t* s, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint32_t a[K], b[K];
    ZK_UNROLL
    for (std::size_t k = 0; k < K; ++k) {
        a[k] = load32le(in + 8 * k);
        b[k] = load32le(in + 8 * k + 4);
    }
    rc5Decrypt<K>(s, a, b);
    ZK_UNROLL
    for (std::size_t k = 0; k < K; ++k) {
        store32le(out + 8 * k, a[k]);
        store32le(out + 8 * k + 4, b[k]);
    }
}

#if ZK_RC_AVX2
// kGroups groups of eight blocks in vector lanes and kScalar more blocks in
// general registers per iteration: the two kinds of work use different
// execution units, so they run side by side.
template <int kGroups, int kScalar>
ZK_AVX2 std::size_t rc5DecryptAvx2(const std::uint32_t* s, const std::uint8_t* in, std::uint8_t* out,
                                   std::size_t blocks)
{
    constexpr std::size_t kStep = 8 * kGroups + kScalar;
    std::size_t done = 0;
    for (; blocks - done >= kStep; done += kStep, in += 8 * kStep, out += 8 * kStep) {
        __m256i a[kGroups], b[kGroups];
        ZK_UNROLL
        for (int g = 0; g < kGroups; ++g) {
            // [a0 b0 a1 b1 a2 b2 a3 b3] [a4 b4 ...] -> [a0 a1 a4 a5 | a2 a3 a6 a7] and likewise b.
            const __m256 v0 = _mm256_castsi256_ps(loadV(in + 64 * g));
            const __m256 v1 = _mm256_castsi256_ps(loadV(in + 64 * g + 32));
            a[g] = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0x88));
            b[g] = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, 0xDD));
        }
        std::uint32_t sa[kScalar], sb[kScalar];
        const std::uint8_t* scalarIn = in + 64 * kGroups;
        ZK_UNROLL
        for (int k = 0; k < kScalar; ++k) {
            sa[k] = load32le(scalarIn + 8 * k);
            sb[k] = load32le(scalarIn + 8 * k + 4);
        }
        ZK_UNROLL
        for (int i = Rc5::kRounds; i >= 1; --i) {
            const __m256i k1 = _mm256_set1_epi32(static_cast<int>(s[2 * i + 1]));
            const __m256i k0 = _mm256_set1_epi32(static_cast<int>(s[2 * i]));
            ZK_UNROLL
            for (int g = 0; g < kGroups; ++g) {
                b[g] = _mm256_xor_si256(rotrV(_mm256_sub_epi32(b[g], k1), a[g]), a[g]);
                a[g] = _mm256_xor_si256(rotrV(_mm256_sub_epi32(a[g], k0), b[g]), b[g]);
            }
            ZK_UNROLL
            for (int k = 0; k < kScalar; ++k) {
                sb[k] = rotr(sb[k] - s[2 * i + 1], sa[k]) ^ sa[k];
                sa[k] = rotr(sa[k] - s[2 * i], sb[k]) ^ sb[k];
            }
        }
        const __m256i k1 = _mm256_set1_epi32(static_cast<int>(s[1]));
        const __m256i k0 = _mm256_set1_epi32(static_cast<int>(s[0]));
        ZK_UNROLL
        for (int g = 0; g < kGroups; ++g) {
            a[g] = _mm256_sub_epi32(a[g], k0);
            b[g] = _mm256_sub_epi32(b[g], k1);
            storeV(out + 64 * g, _mm256_unpacklo_epi32(a[g], b[g]));
            storeV(out + 64 * g + 32, _mm256_unpackhi_epi32(a[g], b[g]));
        }
        std::uint8_t* scalarOut = out + 64 * kGroups;
        ZK_UNROLL
        for (int k = 0; k < kScalar; ++k) {
            store32le(scalarOut + 8 * k, sa[k] - s[0]);
            store32le(scalarOut + 8 * k + 4, sb[k] - s[1]);
        }
    }
    return done;
}
#endif

} // namespace

void Rc5::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t a = load32le(in), b = load32le(in + 4);
    rc5Encrypt(s_, a, b);
    store32le(out, a);
    store32le(out + 4, b);
}

void Rc5::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    rc5DecryptBlocks<1>(s_, in, out);
}

void Rc5::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
#if ZK_RC_AVX2
    if (internal::cpu().avx2) {
        const std::size_t n = rc5DecryptAvx2<1, 4>(s_, in, out, blocks);
        in += 8 * n;
        out += 8 * n;
        blocks -= n;
    }
#endif
    constexpr std::size_t kLanes = 4;
    for (; blocks >= kLanes; blocks -= kLanes, in += 8 * kLanes, out += 8 * kLanes)
        rc5DecryptBlocks<kLanes>(s_, in, out);
    for (; blocks > 0; --blocks, in += 8, out += 8)
        rc5DecryptBlocks<1>(s_, in, out);
}

// CBC encryption with the chaining value kept in registers.
void Rc5::encryptCBC(const void* inp, void* outp, std::size_t size)
{
    requireInitialized();
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    auto& cv = chainingValue();
    std::uint32_t a = load32le(cv.data()), b = load32le(cv.data() + 4);
    for (std::size_t n = size / 8; n > 0; --n, in += 8, out += 8) {
        a ^= load32le(in);
        b ^= load32le(in + 4);
        rc5Encrypt(s_, a, b);
        store32le(out, a);
        store32le(out + 4, b);
    }
    store32le(cv.data(), a);
    store32le(cv.data() + 4, b);
    tail(in, out, size % 8);
}

// ---- RC6 ----------------------------------------------------------------------------------------------------------

const CipherInfo& Rc6::info() const
{
    return catalogue::cipherById(4);
}

void Rc6::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    expandKey(s_, key, sizeBits);
}

void Rc6::burnKey() noexcept
{
    internal::secureFill(s_, 0xFF, sizeof s_);
}

namespace {

inline std::uint32_t rc6F(std::uint32_t x)
{
    return std::rotl(x * (2 * x + 1), 5);
}

// Round i on (a, b, c, d); the callers rotate the names, (a, b, c, d) := (b, c, d, a).
#define RC6_ROUND(a, b, c, d, i)                                                                                       \
    do {                                                                                                               \
        const std::uint32_t t = rc6F(b), u = rc6F(d);                                                                  \
        a = rotl(a ^ t, u) + s[2 * (i)];                                                                               \
        c = rotl(c ^ u, t) + s[2 * (i) + 1];                                                                           \
    } while (0)

ZK_ALWAYS_INLINE void rc6Encrypt(const std::uint32_t* s, std::uint32_t& ra, std::uint32_t& rb, std::uint32_t& rc,
                                 std::uint32_t& rd)
{
    std::uint32_t a = ra, b = rb + s[0], c = rc, d = rd + s[1];
    ZK_UNROLL
    for (int i = 1; i <= Rc6::kRounds; i += 4) {
        RC6_ROUND(a, b, c, d, i);
        RC6_ROUND(b, c, d, a, i + 1);
        RC6_ROUND(c, d, a, b, i + 2);
        RC6_ROUND(d, a, b, c, i + 3);
    }
    ra = a + s[42];
    rb = b;
    rc = c + s[43];
    rd = d;
}

// The inverse of round i, K blocks side by side, with the names already rotated back.
#define RC6_INVERSE(a, b, c, d, i)                                                                                     \
    do {                                                                                                               \
        ZK_UNROLL                                                                                                      \
        for (std::size_t k = 0; k < K; ++k) {                                                                          \
            const std::uint32_t u = rc6F(d[k]), t = rc6F(b[k]);                                                        \
            c[k] = rotr(c[k] - s[2 * (i) + 1], t) ^ u;                                                                 \
            a[k] = rotr(a[k] - s[2 * (i)], u) ^ t;                                                                     \
        }                                                                                                              \
    } while (0)

template <std::size_t K>
ZK_ALWAYS_INLINE void rc6DecryptBlocks(const std::uint32_t* s, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint32_t a[K], b[K], c[K], d[K];
    ZK_UNROLL
    for (std::size_t k = 0; k < K; ++k) {
        a[k] = load32le(in + 16 * k) - s[42];
        b[k] = load32le(in + 16 * k + 4);
        c[k] = load32le(in + 16 * k + 8) - s[43];
        d[k] = load32le(in + 16 * k + 12);
    }
    ZK_UNROLL
    for (int i = Rc6::kRounds; i >= 1; i -= 4) {
        RC6_INVERSE(d, a, b, c, i);
        RC6_INVERSE(c, d, a, b, i - 1);
        RC6_INVERSE(b, c, d, a, i - 2);
        RC6_INVERSE(a, b, c, d, i - 3);
    }
    ZK_UNROLL
    for (std::size_t k = 0; k < K; ++k) {
        store32le(out + 16 * k, a[k]);
        store32le(out + 16 * k + 4, b[k] - s[0]);
        store32le(out + 16 * k + 8, c[k]);
        store32le(out + 16 * k + 12, d[k] - s[1]);
    }
}

#undef RC6_INVERSE

#if ZK_RC_AVX2
ZK_AVX2 inline __m256i rc6FV(__m256i x)
{
    const __m256i y = _mm256_mullo_epi32(x, _mm256_add_epi32(_mm256_add_epi32(x, x), _mm256_set1_epi32(1)));
    return _mm256_or_si256(_mm256_slli_epi32(y, 5), _mm256_srli_epi32(y, 27));
}

#define RC6_INVERSE_V(a, b, c, d, i)                                                                                   \
    do {                                                                                                               \
        const __m256i k1 = _mm256_set1_epi32(static_cast<int>(s[2 * (i) + 1]));                                        \
        const __m256i k0 = _mm256_set1_epi32(static_cast<int>(s[2 * (i)]));                                            \
        ZK_UNROLL                                                                                                      \
        for (int g = 0; g < kGroups; ++g) {                                                                            \
            const __m256i u = rc6FV(d[g]), t = rc6FV(b[g]);                                                            \
            c[g] = _mm256_xor_si256(rotrV(_mm256_sub_epi32(c[g], k1), t), u);                                          \
            a[g] = _mm256_xor_si256(rotrV(_mm256_sub_epi32(a[g], k0), u), t);                                          \
        }                                                                                                              \
    } while (0)

// 16 blocks (two groups of eight) per call; each group is a 4x4 word
// transpose within the 128-bit halves, undone the same way on the way out.
ZK_AVX2 void rc6DecryptAvx2(const std::uint32_t* s, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks)
{
    constexpr int kGroups = 2;
    for (; blocks >= 8 * kGroups; blocks -= 8 * kGroups, in += 128 * kGroups, out += 128 * kGroups) {
        __m256i a[kGroups], b[kGroups], c[kGroups], d[kGroups];
        ZK_UNROLL
        for (int g = 0; g < kGroups; ++g) {
            const std::uint8_t* p = in + 128 * g;
            const __m256i t0 = _mm256_unpacklo_epi32(loadV(p), loadV(p + 32));
            const __m256i t1 = _mm256_unpackhi_epi32(loadV(p), loadV(p + 32));
            const __m256i t2 = _mm256_unpacklo_epi32(loadV(p + 64), loadV(p + 96));
            const __m256i t3 = _mm256_unpackhi_epi32(loadV(p + 64), loadV(p + 96));
            a[g] = _mm256_sub_epi32(_mm256_unpacklo_epi64(t0, t2), _mm256_set1_epi32(static_cast<int>(s[42])));
            b[g] = _mm256_unpackhi_epi64(t0, t2);
            c[g] = _mm256_sub_epi32(_mm256_unpacklo_epi64(t1, t3), _mm256_set1_epi32(static_cast<int>(s[43])));
            d[g] = _mm256_unpackhi_epi64(t1, t3);
        }
        ZK_UNROLL
        for (int i = Rc6::kRounds; i >= 1; i -= 4) {
            RC6_INVERSE_V(d, a, b, c, i);
            RC6_INVERSE_V(c, d, a, b, i - 1);
            RC6_INVERSE_V(b, c, d, a, i - 2);
            RC6_INVERSE_V(a, b, c, d, i - 3);
        }
        ZK_UNROLL
        for (int g = 0; g < kGroups; ++g) {
            b[g] = _mm256_sub_epi32(b[g], _mm256_set1_epi32(static_cast<int>(s[0])));
            d[g] = _mm256_sub_epi32(d[g], _mm256_set1_epi32(static_cast<int>(s[1])));
            const __m256i t0 = _mm256_unpacklo_epi32(a[g], b[g]);
            const __m256i t1 = _mm256_unpackhi_epi32(a[g], b[g]);
            const __m256i t2 = _mm256_unpacklo_epi32(c[g], d[g]);
            const __m256i t3 = _mm256_unpackhi_epi32(c[g], d[g]);
            std::uint8_t* p = out + 128 * g;
            storeV(p, _mm256_unpacklo_epi64(t0, t2));
            storeV(p + 32, _mm256_unpackhi_epi64(t0, t2));
            storeV(p + 64, _mm256_unpacklo_epi64(t1, t3));
            storeV(p + 96, _mm256_unpackhi_epi64(t1, t3));
        }
    }
}

#undef RC6_INVERSE_V
#endif

} // namespace

void Rc6::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t a = load32le(in), b = load32le(in + 4), c = load32le(in + 8), d = load32le(in + 12);
    rc6Encrypt(s_, a, b, c, d);
    store32le(out, a);
    store32le(out + 4, b);
    store32le(out + 8, c);
    store32le(out + 12, d);
}

void Rc6::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    rc6DecryptBlocks<1>(s_, in, out);
}

void Rc6::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
#if ZK_RC_AVX2
    if (blocks >= 16 && internal::cpu().avx2) {
        const std::size_t n = blocks & ~std::size_t{15};
        rc6DecryptAvx2(s_, in, out, n);
        in += 16 * n;
        out += 16 * n;
        blocks -= n;
    }
#endif
    constexpr std::size_t kLanes = 2;
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes)
        rc6DecryptBlocks<kLanes>(s_, in, out);
    for (; blocks > 0; --blocks, in += 16, out += 16)
        rc6DecryptBlocks<1>(s_, in, out);
}

void Rc6::encryptCBC(const void* inp, void* outp, std::size_t size)
{
    requireInitialized();
    auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    auto& cv = chainingValue();
    std::uint32_t a = load32le(cv.data()), b = load32le(cv.data() + 4);
    std::uint32_t c = load32le(cv.data() + 8), d = load32le(cv.data() + 12);
    for (std::size_t n = size / 16; n > 0; --n, in += 16, out += 16) {
        a ^= load32le(in);
        b ^= load32le(in + 4);
        c ^= load32le(in + 8);
        d ^= load32le(in + 12);
        rc6Encrypt(s_, a, b, c, d);
        store32le(out, a);
        store32le(out + 4, b);
        store32le(out + 8, c);
        store32le(out + 12, d);
    }
    store32le(cv.data(), a);
    store32le(cv.data() + 4, b);
    store32le(cv.data() + 8, c);
    store32le(cv.data() + 12, d);
    tail(in, out, size % 16);
}

// ---- Factories and self-tests -------------------------------------------------------------------------------------

namespace internal {
namespace {

template <std::size_t KeyBytes, std::size_t N> struct KnownAnswer {
    std::array<std::uint8_t, KeyBytes> key;
    std::array<std::uint8_t, N> plain;
    std::array<std::uint8_t, N> cipher;
};

template <std::size_t KeyBytes, std::size_t N> BlockAnswer answer(const KnownAnswer<KeyBytes, N>& v)
{
    return {v.key.data(), static_cast<std::uint32_t>(KeyBytes * 8), v.plain.data(), v.cipher.data()};
}

} // namespace

std::unique_ptr<Cipher> makeRc5()
{
    return std::make_unique<Rc5>();
}
std::unique_ptr<Cipher> makeRc6()
{
    return std::make_unique<Rc6>();
}

// RC5-32/12/16 examples of the RC5 paper (Rivest, 1994, appendix).
bool selfTestRc5()
{
    using V = KnownAnswer<16, 8>;
    static constexpr V kVectors[] = {
        {{0x91, 0x5F, 0x46, 0x19, 0xBE, 0x41, 0xB2, 0x51, 0x63, 0x55, 0xA5, 0x01, 0x10, 0xA9, 0xCE, 0x91},
         {0x21, 0xA5, 0xDB, 0xEE, 0x15, 0x4B, 0x8F, 0x6D},
         {0xF7, 0xC0, 0x13, 0xAC, 0x5B, 0x2B, 0x89, 0x52}},
        {{0x78, 0x33, 0x48, 0xE7, 0x5A, 0xEB, 0x0F, 0x2F, 0xD7, 0xB1, 0x69, 0xBB, 0x8D, 0xC1, 0x67, 0x87},
         {0xF7, 0xC0, 0x13, 0xAC, 0x5B, 0x2B, 0x89, 0x52},
         {0x2F, 0x42, 0xB3, 0xB7, 0x03, 0x69, 0xFC, 0x92}},
    };
    return blockKnownAnswers<Rc5>({answer(kVectors[0]), answer(kVectors[1])});
}

// The test vectors of the RC6 AES submission with a non-zero key (128 and 256 bits).
bool selfTestRc6()
{
    using V128 = KnownAnswer<16, 16>;
    using V256 = KnownAnswer<32, 16>;
    static constexpr V128 kKey128{
        {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78},
        {0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68, 0x79, 0x8a, 0x9b, 0xac, 0xbd, 0xce, 0xdf, 0xe0, 0xf1},
        {0x52, 0x4e, 0x19, 0x2f, 0x47, 0x15, 0xc6, 0x23, 0x1f, 0x51, 0xf6, 0x36, 0x7e, 0xa4, 0x3f, 0x18}};
    static constexpr V256 kKey256{
        {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78,
         0x89, 0x9a, 0xab, 0xbc, 0xcd, 0xde, 0xef, 0xf0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe},
        {0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68, 0x79, 0x8a, 0x9b, 0xac, 0xbd, 0xce, 0xdf, 0xe0, 0xf1},
        {0xc8, 0x24, 0x18, 0x16, 0xf0, 0xd7, 0xe4, 0x89, 0x20, 0xad, 0x16, 0xa1, 0x67, 0x4e, 0x5d, 0x48}};
    return blockKnownAnswers<Rc6>({answer(kKey128), answer(kKey256)});
}

} // namespace internal
} // namespace zelkora::crypto
