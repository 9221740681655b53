/*
 * Implements AES (Rijndael) with a table-driven portable path and AES-NI and VAES paths chosen at
 * run time from CPU feature flags. All GF(2^8) tables are computed at compile time from xtime and
 * gmul. setupKey expands the key into rk_, the encryption round keys, and drk_, the decryption
 * keys for the equivalent inverse cipher. Both the portable code and the hardware code read these
 * same schedules. Single-block calls pick AES-NI or portable code; CBC and CTR bulk calls go to
 * kernels specialised by round count through byRounds, and VAES takes whole 16-block groups before
 * AES-NI finishes the rest. burnKey zeroes the round count and both schedules.
 */
#include "ciphers/rijndael.h"

#include <algorithm>
#include <array>

#include "internal/bytes.h"
#include "internal/cpu.h"
#include "internal/registry.h"
#include "internal/self_test.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
// Defined only for x86 with a GCC-style compiler. Without it only the portable code is built, and
// the fallback useAesni always returns false.
#define ZK_AESNI 1
#endif

namespace zelkora::crypto {
namespace {

using internal::b0;
using internal::b1;
using internal::b2;
using internal::b3;
using internal::load32le;
using internal::rotl32;
using internal::store32le;

// ---- Tables, derived at compile time from GF(2^8) mod x^8+x^4+x^3+x+1 ----

constexpr std::uint8_t xtime(std::uint8_t x)
{
    // Multiplies by x in GF(2^8): shift left, then reduce by 0x1B (the low byte of 0x11B) when the
    // top bit falls out. For example, 0x57 gives 0xAE, and 0x80 gives 0x1B.
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiplication: each set bit of b adds the current a, and a is doubled by xtime at
// every step, so the loop runs at most eight times. For example, gmul(0x57, 0x13) is 0xFE.
constexpr std::uint8_t gmul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

// Only called with n from 1 to 4 here, so both shift counts stay between 1 and 7.
constexpr std::uint8_t rotl8(std::uint8_t x, int n)
{
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// FIPS-197 5.1.1: multiplicative inverse followed by the affine transform.
constexpr std::array<std::uint8_t, 256> makeSbox()
{
    // exp[i] = 3^i and log is its inverse over the 255 nonzero elements; log[0] is never set and
    // never read.
    std::array<std::uint8_t, 256> exp{}, log{};
    std::uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        exp[static_cast<std::size_t>(i)] = p;
        log[p] = static_cast<std::uint8_t>(i);
        // p * 3 = p * (x + 1) = p ^ xtime(p).
        p = static_cast<std::uint8_t>(p ^ xtime(p)); // times 3, a generator
    }
    std::array<std::uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        // Because 3^255 = 1, the inverse of x is 3^(255 - log x). The % 255 maps x = 1 (log 0)
        // back to exponent 0, giving inverse 1. Zero has no inverse and is taken as 0, so S[0] =
        // 0x63.
        const std::uint8_t inv =
            x == 0 ? 0 : exp[static_cast<std::size_t>((255 - log[static_cast<std::size_t>(x)]) % 255)];
        // The affine transform written as the byte XOR its four left rotations, plus 0x63.
        s[static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

// Built during compilation, so no runtime initialisation order matters for any user of the table.
constexpr auto kSbox = makeSbox();

constexpr std::array<std::uint8_t, 256> makeInvSbox()
{
    std::array<std::uint8_t, 256> si{};
    for (int x = 0; x < 256; ++x)
        si[kSbox[static_cast<std::size_t>(x)]] = static_cast<std::uint8_t>(x);
    return si;
}

constexpr auto kInvSbox = makeInvSbox();

// Column of coefficients (c0, c1, c2, c3) times s, c0 * s in the low byte.
constexpr std::uint32_t column(std::uint8_t s, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3)
{
    // Packs the four products little-endian, so the word layout matches the load32le state
    // columns.
    return static_cast<std::uint32_t>(gmul(s, c0)) | static_cast<std::uint32_t>(gmul(s, c1)) << 8 |
           static_cast<std::uint32_t>(gmul(s, c2)) << 16 | static_cast<std::uint32_t>(gmul(s, c3)) << 24;
}

using Table = std::array<std::uint32_t, 256>;

// T1..T4 = Te[0..3] combine SubBytes, ShiftRows and MixColumns (coefficients
// 2, 1, 1, 3); T5..T8 = Td[0..3] the inverse round (14, 9, 13, 11). Table j is
// table 0 rotated by 8j bits.
constexpr std::array<Table, 4> makeTables(bool inverse)
{
    // Builds four 256-entry tables, one per row position of the input byte.
    std::array<Table, 4> t{};
    for (int x = 0; x < 256; ++x) {
        const auto i = static_cast<std::size_t>(x);
        // The forward table takes S[x] times MixColumns' first column (2, 1, 1, 3). The inverse
        // table takes InvS[x] times InvMixColumns' first column (14, 9, 13, 11).
        const std::uint32_t w = inverse ? column(kInvSbox[i], 14, 9, 13, 11) : column(kSbox[i], 2, 1, 1, 3);
        for (int j = 0; j < 4; ++j)
            t[static_cast<std::size_t>(j)][i] = rotl32(w, 8 * j);
    }
    return t;
}

// Each set is 4 KiB of constant data indexed directly by state bytes.
constexpr std::array<Table, 4> kTe = makeTables(false);
constexpr std::array<Table, 4> kTd = makeTables(true);

// Applies the S-box to each byte and keeps the byte order. Key expansion uses it.
inline std::uint32_t subWord(std::uint32_t w)
{
    return static_cast<std::uint32_t>(kSbox[b0(w)]) | static_cast<std::uint32_t>(kSbox[b1(w)]) << 8 |
           static_cast<std::uint32_t>(kSbox[b2(w)]) << 16 | static_cast<std::uint32_t>(kSbox[b3(w)]) << 24;
}

// InvMixColumns of one column: Td[j][S[x]] is the InvMixColumns image of byte x in row j.
inline std::uint32_t invMixColumn(std::uint32_t w)
{
    // Td already applies InvSbox, so feeding S[x] cancels it, leaving only InvMixColumns. This
    // prepares the inner decryption round keys.
    return kTd[0][kSbox[b0(w)]] ^ kTd[1][kSbox[b1(w)]] ^ kTd[2][kSbox[b2(w)]] ^ kTd[3][kSbox[b3(w)]];
}

using RoundKeys = std::uint32_t[4];

// The state is four little-endian column words. The first AddRoundKey uses rk[0], rounds 1 to nr-1
// are full Te rounds, and the last round uses rk[nr] with no MixColumns. rk must hold nr + 1 round
// keys.
void encryptPortable(const RoundKeys* rk, std::uint32_t nr, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint32_t s0 = load32le(in) ^ rk[0][0];
    std::uint32_t s1 = load32le(in + 4) ^ rk[0][1];
    std::uint32_t s2 = load32le(in + 8) ^ rk[0][2];
    std::uint32_t s3 = load32le(in + 12) ^ rk[0][3];
    for (std::uint32_t r = 1; r < nr; ++r) {
        // ShiftRows appears in the choice of source words: row j of output column c comes from
        // column (c + j) mod 4. For that reason t0 takes byte 1 from s1, byte 2 from s2 and byte 3
        // from s3.
        const std::uint32_t t0 = kTe[0][b0(s0)] ^ kTe[1][b1(s1)] ^ kTe[2][b2(s2)] ^ kTe[3][b3(s3)] ^ rk[r][0];
        const std::uint32_t t1 = kTe[0][b0(s1)] ^ kTe[1][b1(s2)] ^ kTe[2][b2(s3)] ^ kTe[3][b3(s0)] ^ rk[r][1];
        const std::uint32_t t2 = kTe[0][b0(s2)] ^ kTe[1][b1(s3)] ^ kTe[2][b2(s0)] ^ kTe[3][b3(s1)] ^ rk[r][2];
        const std::uint32_t t3 = kTe[0][b0(s3)] ^ kTe[1][b1(s0)] ^ kTe[2][b2(s1)] ^ kTe[3][b3(s2)] ^ rk[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The final round is a plain S-box lookup with the same ShiftRows selection, then the last
    // round key.
    auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, int col) {
        return (static_cast<std::uint32_t>(kSbox[b0(a)]) | static_cast<std::uint32_t>(kSbox[b1(b)]) << 8 |
                static_cast<std::uint32_t>(kSbox[b2(c)]) << 16 | static_cast<std::uint32_t>(kSbox[b3(d)]) << 24) ^
               rk[nr][col];
    };
    store32le(out, last(s0, s1, s2, s3, 0));
    store32le(out + 4, last(s1, s2, s3, s0, 1));
    store32le(out + 8, last(s2, s3, s0, s1, 2));
    store32le(out + 12, last(s3, s0, s1, s2, 3));
}

// Runs the equivalent inverse cipher. It whitens with dk[nr], applies Td rounds with
// InvMixColumns'd keys, and finishes with InvSbox and dk[0]. This only works with drk_ as built by
// setupKey.
void decryptPortable(const RoundKeys* dk, std::uint32_t nr, const std::uint8_t* in, std::uint8_t* out)
{
    std::uint32_t s0 = load32le(in) ^ dk[nr][0];
    std::uint32_t s1 = load32le(in + 4) ^ dk[nr][1];
    std::uint32_t s2 = load32le(in + 8) ^ dk[nr][2];
    std::uint32_t s3 = load32le(in + 12) ^ dk[nr][3];
    // r counts down and the loop stops after the pass with r = 1. This needs nr >= 1, which holds
    // for 10, 12 and 14.
    for (std::uint32_t r = nr - 1; r >= 1; --r) {
        // InvShiftRows: row j of output column c comes from column (c - j) mod 4, so t0 takes byte
        // 1 from s3 and byte 3 from s1.
        const std::uint32_t t0 = kTd[0][b0(s0)] ^ kTd[1][b1(s3)] ^ kTd[2][b2(s2)] ^ kTd[3][b3(s1)] ^ dk[r][0];
        const std::uint32_t t1 = kTd[0][b0(s1)] ^ kTd[1][b1(s0)] ^ kTd[2][b2(s3)] ^ kTd[3][b3(s2)] ^ dk[r][1];
        const std::uint32_t t2 = kTd[0][b0(s2)] ^ kTd[1][b1(s1)] ^ kTd[2][b2(s0)] ^ kTd[3][b3(s3)] ^ dk[r][2];
        const std::uint32_t t3 = kTd[0][b0(s3)] ^ kTd[1][b1(s2)] ^ kTd[2][b2(s1)] ^ kTd[3][b3(s0)] ^ dk[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, int col) {
        return (static_cast<std::uint32_t>(kInvSbox[b0(a)]) | static_cast<std::uint32_t>(kInvSbox[b1(b)]) << 8 |
                static_cast<std::uint32_t>(kInvSbox[b2(c)]) << 16 | static_cast<std::uint32_t>(kInvSbox[b3(d)]) << 24) ^
               dk[0][col];
    };
    // Same row selection as the loop, now through InvSbox, ending with the unmodified first round
    // key.
    store32le(out, last(s0, s3, s2, s1, 0));
    store32le(out + 4, last(s1, s0, s3, s2, 1));
    store32le(out + 8, last(s2, s1, s0, s3, 2));
    store32le(out + 12, last(s3, s2, s1, s0, 3));
}

#ifdef ZK_AESNI
// ---- AES-NI: the round keys above are already in the instructions' layout ----

#define ZK_TARGET_AES __attribute__((target("aes,sse4.1")))

// _mm_load_si128 is an aligned load, so every round key must start on a 16-byte boundary.
template <int NR> ZK_TARGET_AES inline void loadKeys(const RoundKeys* rk, __m128i* k)
{
#pragma GCC unroll 16
    for (int r = 0; r <= NR; ++r)
        k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk[r]));
}

// The little-endian column words of rk give the same byte order the AES instructions expect, so
// rk_ feeds them unchanged.
ZK_TARGET_AES void encryptAesni(const RoundKeys* rk, std::uint32_t nr, const std::uint8_t* in, std::uint8_t* out)
{
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(rk[0])));
    for (std::uint32_t r = 1; r < nr; ++r)
        x = _mm_aesenc_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(rk[r])));
    x = _mm_aesenclast_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(rk[nr])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}

// aesdec performs an equivalent-inverse-cipher round, so it takes the same drk_ keys as the Td
// path, from dk[nr] down to dk[0].
ZK_TARGET_AES void decryptAesni(const RoundKeys* dk, std::uint32_t nr, const std::uint8_t* in, std::uint8_t* out)
{
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(dk[nr])));
    for (std::uint32_t r = nr - 1; r >= 1; --r)
        x = _mm_aesdec_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(dk[r])));
    x = _mm_aesdeclast_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(dk[0])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}

// Independent blocks (CTR's counter blocks), eight in flight.
template <int NR>
ZK_TARGET_AES void encryptManyAesni(const RoundKeys* rk, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks)
{
    // The NR + 1 keys are loaded once for the whole run instead of once per block.
    __m128i k[NR + 1];
    loadKeys<NR>(rk, k);
    constexpr int W = 8;
    // Eight independent blocks are advanced round by round together, so one block's aesenc latency
    // overlaps the others'.
    for (; blocks >= W; blocks -= W, in += 16 * W, out += 16 * W) {
        __m128i x[W];
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j)
            x[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j)), k[0]);
#pragma GCC unroll 16
        for (int r = 1; r < NR; ++r)
#pragma GCC unroll 16
            for (int j = 0; j < W; ++j)
                x[j] = _mm_aesenc_si128(x[j], k[r]);
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), _mm_aesenclast_si128(x[j], k[NR]));
    }
    // Finishes the 0 to 7 blocks left after the groups of eight.
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), k[0]);
#pragma GCC unroll 16
        for (int r = 1; r < NR; ++r)
            x = _mm_aesenc_si128(x, k[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_aesenclast_si128(x, k[NR]));
    }
}

// CBC encryption is one dependent chain of NR rounds per block. The next
// plaintext block (with the first round key) is folded into the last round
// key, so the chain holds nothing but aesenc/aesenclast; the ciphertext is
// recovered off the chain.
template <int NR>
ZK_TARGET_AES void cbcEncryptAesni(const RoundKeys* rk, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                   std::size_t blocks)
{
    // With no blocks this returns early, leaving cv and out untouched.
    if (blocks == 0)
        return;
    __m128i k[NR + 1];
    loadKeys<NR>(rk, k);
    // s = cv ^ P0 ^ k0, the state after the first round's whitening.
    __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cv)),
                              _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), k[0]));
    for (std::size_t i = 1; i < blocks; ++i) {
        // p = P(i) ^ k0: the next block's plaintext together with the first round key.
        const __m128i p = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k[0]);
#pragma GCC unroll 16
        for (int r = 1; r < NR; ++r)
            s = _mm_aesenc_si128(s, k[r]);
        // Since aesenclast XORs its key last, using k[NR] ^ p yields C(i-1) ^ p. That is already
        // the next block's starting state, and the chain never leaves the AES unit.
        s = _mm_aesenclast_si128(s, _mm_xor_si128(k[NR], p)); // = C(i-1) ^ P(i) ^ k0
        // XORing p back off the chained state recovers C(i-1) for output.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (i - 1)), _mm_xor_si128(s, p));
    }
#pragma GCC unroll 16
    for (int r = 1; r < NR; ++r)
        s = _mm_aesenc_si128(s, k[r]);
    // The last block has no successor, so its final round uses k[NR] alone and s is its
    // ciphertext.
    s = _mm_aesenclast_si128(s, k[NR]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (blocks - 1)), s);
    // Saves the last ciphertext block as the chaining value for the next call.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cv), s);
}

// Eight blocks in flight. All eight ciphertext blocks are loaded before any
// output is stored, so in place works; the XOR with the previous ciphertext
// block is folded into the last round key (aesdeclast(x, k0 ^ prev)).
template <int NR>
ZK_TARGET_AES void cbcDecryptAesni(const RoundKeys* dk, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                   std::size_t blocks)
{
    __m128i k[NR + 1];
    loadKeys<NR>(dk, k);
    // prev carries the ciphertext block before the current one, across groups and into the tail
    // loop.
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cv));
    constexpr int W = 8;
    while (blocks >= W) {
        __m128i c[W], x[W];
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j) {
            c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j));
            // Decryption starts by whitening with dk[NR], mirroring decryptPortable.
            x[j] = _mm_xor_si128(c[j], k[NR]);
        }
#pragma GCC unroll 16
        for (int r = NR - 1; r >= 1; --r)
#pragma GCC unroll 16
            for (int j = 0; j < W; ++j)
                x[j] = _mm_aesdec_si128(x[j], k[r]);
        // Block 0 chains on prev; block j chains on c[j-1], which is still in a register.
        x[0] = _mm_aesdeclast_si128(x[0], _mm_xor_si128(k[0], prev));
#pragma GCC unroll 16
        for (int j = 1; j < W; ++j)
            x[j] = _mm_aesdeclast_si128(x[j], _mm_xor_si128(k[0], c[j - 1]));
        // Saved from the loaded copy, so overwriting the input in place does not disturb it.
        prev = c[W - 1];
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), x[j]);
        in += 16 * W;
        out += 16 * W;
        blocks -= W;
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        __m128i x = _mm_xor_si128(c, k[NR]);
#pragma GCC unroll 16
        for (int r = NR - 1; r >= 1; --r)
            x = _mm_aesdec_si128(x, k[r]);
        x = _mm_aesdeclast_si128(x, _mm_xor_si128(k[0], prev));
        prev = c;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
    }
    // After the tail loop, prev is the last ciphertext consumed, or cv itself when there were no
    // blocks.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cv), prev);
}

// VAES: sixteen blocks in flight, two to a 256-bit register. The XOR with the
// previous ciphertext block is folded into the last round key; the pairs are
// finished and stored from the last to the first, so each pair's previous
// ciphertext blocks are read before a store can cover them (in place works).
// The blocks beyond the last whole group of sixteen are left to the caller.
#define ZK_TARGET_VAES __attribute__((target("aes,sse4.1,avx2,vaes")))

// Returns the number of blocks decrypted, a multiple of 16. With fewer than 16 it returns 0 before
// reading cv or any input.
template <int NR>
ZK_TARGET_VAES std::size_t cbcDecryptVaes(const RoundKeys* dk, std::uint8_t* cv, const std::uint8_t* in,
                                          std::uint8_t* out, std::size_t blocks)
{
    constexpr int W = 8; // registers, 16 blocks
    if (blocks < 2 * W)
        return 0;
    __m256i k[NR + 1];
#pragma GCC unroll 16
    // Each 128-bit round key is copied into both lanes, so one instruction applies it to two
    // blocks.
    for (int r = 0; r <= NR; ++r)
        k[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(dk[r])));
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cv));
    std::size_t done = 0;
    // Register j holds blocks 2j and 2j+1, read from in + 32j.
    for (; blocks - done >= 2 * W; done += 2 * W, in += 32 * W, out += 32 * W) {
        __m256i x[W];
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j)
            x[j] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j)), k[NR]);
#pragma GCC unroll 16
        for (int r = NR - 1; r >= 1; --r)
#pragma GCC unroll 16
            for (int j = 0; j < W; ++j)
                x[j] = _mm256_aesdec_epi128(x[j], k[r]);
        // The predecessors of blocks 0 and 1 are prev (low lane) and ciphertext block 0 (high
        // lane).
        const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(prev),
                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), 1);
        // Block 15 of the group is read before any store, because in place the first store covers
        // it.
        prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32 * W - 16));
#pragma GCC unroll 16
        // Each pair j needs blocks 2j-1 and 2j, and the store of pair j covers blocks 2j and 2j+1.
        // For example, pair 1 needs block 2, which pair 1 overwrites in place, so pair 1 goes
        // before pair 0.
        for (int j = W - 1; j >= 1; --j) {
            // Reads blocks 2j-1 and 2j from in + 32j - 16. For j = 1 these are blocks 1 and 2, the
            // predecessors of blocks 2 and 3.
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j - 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j),
                                _mm256_aesdeclast_epi128(x[j], _mm256_xor_si256(k[0], c)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_aesdeclast_epi128(x[0], _mm256_xor_si256(k[0], first)));
    }
    // Written only after at least one group, so cv is the last ciphertext of that group.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cv), prev);
    return done;
}

// VAES: sixteen independent blocks in flight, two to a 256-bit register.
// Returns the blocks done (a multiple of sixteen); the rest is the caller's.
template <int NR>
ZK_TARGET_VAES std::size_t encryptManyVaes(const RoundKeys* rk, const std::uint8_t* in, std::uint8_t* out,
                                           std::size_t blocks)
{
    constexpr int W = 8; // registers, 16 blocks
    if (blocks < 2 * W)
        return 0;
    __m256i k[NR + 1];
#pragma GCC unroll 16
    for (int r = 0; r <= NR; ++r)
        k[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rk[r])));
    std::size_t done = 0;
    // Advances 16 blocks (256 bytes) per group; the 0 to 15 blocks left are the caller's.
    for (; blocks - done >= 2 * W; done += 2 * W, in += 32 * W, out += 32 * W) {
        __m256i x[W];
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j)
            x[j] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j)), k[0]);
#pragma GCC unroll 16
        for (int r = 1; r < NR; ++r)
#pragma GCC unroll 16
            for (int j = 0; j < W; ++j)
                x[j] = _mm256_aesenc_epi128(x[j], k[r]);
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j), _mm256_aesenclast_epi128(x[j], k[NR]));
    }
    return done;
}

// CTR, the keystream made and used in registers: the counter block is held
// byte-reversed (a little-endian 128-bit number) so that each block's counter
// is one 64-bit add; the caller keeps the run short of a carry out of the low
// 64 bits. Eight blocks in flight; in may equal out.
template <int NR>
ZK_TARGET_AES void ctrAesni(const RoundKeys* rk, std::uint64_t low, std::uint64_t high, const std::uint8_t* in,
                            std::uint8_t* out, std::size_t blocks)
{
    __m128i k[NR + 1];
    loadKeys<NR>(rk, k);
    // This byte shuffle turns the numeric counter into the block's big-endian byte order.
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Adds one to the low 64-bit lane only. No carry reaches high, which is why the caller limits
    // the run.
    const __m128i one = _mm_set_epi64x(0, 1);
    // high sits in the upper lane, so after reversal block byte 0 is the top byte of high.
    __m128i c = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    constexpr int W = 8;
    for (; blocks >= W; blocks -= W, in += 16 * W, out += 16 * W) {
        __m128i x[W];
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j) {
            x[j] = _mm_xor_si128(_mm_shuffle_epi8(c, reverse), k[0]);
            c = _mm_add_epi64(c, one);
        }
#pragma GCC unroll 16
        for (int r = 1; r < NR; ++r)
#pragma GCC unroll 16
            for (int j = 0; j < W; ++j)
                x[j] = _mm_aesenc_si128(x[j], k[r]);
#pragma GCC unroll 16
        // The keystream is XORed with the input block loaded at that moment, so in may equal out.
        for (int j = 0; j < W; ++j) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j),
                             _mm_xor_si128(_mm_aesenclast_si128(x[j], k[NR]), p));
        }
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i x = _mm_xor_si128(_mm_shuffle_epi8(c, reverse), k[0]);
        c = _mm_add_epi64(c, one);
#pragma GCC unroll 16
        for (int r = 1; r < NR; ++r)
            x = _mm_aesenc_si128(x, k[r]);
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(_mm_aesenclast_si128(x, k[NR]), p));
    }
}

// CTR with VAES: sixteen blocks in flight, two to a register, counters as in
// ctrAesni. Returns the blocks done (a multiple of sixteen); the rest is the caller's.
template <int NR>
ZK_TARGET_VAES std::size_t ctrVaes(const RoundKeys* rk, std::uint64_t low, std::uint64_t high, const std::uint8_t* in,
                                   std::uint8_t* out, std::size_t blocks)
{
    constexpr int W = 8; // registers, 16 blocks
    if (blocks < 2 * W)
        return 0;
    __m256i k[NR + 1];
#pragma GCC unroll 16
    for (int r = 0; r <= NR; ++r)
        k[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rk[r])));
    const __m256i reverse =
        _mm256_broadcastsi128_si256(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    // Each register carries two consecutive counters, so each lane advances by 2. Starting from
    // low = 5, the registers hold 5 and 6, then 7 and 8, and so on.
    const __m256i two = _mm256_set_epi64x(0, 2, 0, 2);
    // The low lanes hold block j, the high lanes block j + 1.
    __m256i c = _mm256_add_epi64(
        _mm256_broadcastsi128_si256(_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low))),
        _mm256_set_epi64x(0, 1, 0, 0));
    std::size_t done = 0;
    for (; blocks - done >= 2 * W; done += 2 * W, in += 32 * W, out += 32 * W) {
        __m256i x[W];
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j) {
            x[j] = _mm256_xor_si256(_mm256_shuffle_epi8(c, reverse), k[0]);
            c = _mm256_add_epi64(c, two);
        }
#pragma GCC unroll 16
        for (int r = 1; r < NR; ++r)
#pragma GCC unroll 16
            for (int j = 0; j < W; ++j)
                x[j] = _mm256_aesenc_epi128(x[j], k[r]);
#pragma GCC unroll 16
        for (int j = 0; j < W; ++j) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j),
                                _mm256_xor_si256(_mm256_aesenclast_epi128(x[j], k[NR]), p));
        }
    }
    return done;
}

// Maps a round count to a compiled kernel. 10 and 12 match exactly; any other value uses the
// 14-round instantiation. setupKey only produces 10, 12 or 14.
template <template <int> class F, class... Args> void byRounds(std::uint32_t nr, Args... args)
{
    switch (nr) {
    case 10:
        F<10>::run(args...);
        break;
    case 12:
        F<12>::run(args...);
        break;
    default:
        F<14>::run(args...);
        break;
    }
}

// A wrapper with a static run method, so byRounds can pick the CBC encryption kernel by round
// count.
template <int NR> struct CbcEncrypt {
    static void run(const RoundKeys* rk, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out, std::size_t n)
    {
        cbcEncryptAesni<NR>(rk, cv, in, out, n);
    }
};
// The kernels are compiled for "aes,sse4.1", so both flags must be present before any of them
// runs.
inline bool useAesni()
{
    return internal::cpu().aesni && internal::cpu().sse41;
}
// VAES also requires AES-NI, because the blocks VAES leaves over go to the AES-NI kernels.
inline bool useVaes()
{
    return useAesni() && internal::cpu().avx2 && internal::cpu().vaes;
}
// VAES takes the whole groups of 16 and both pointers advance 16 bytes per block done. AES-NI then
// handles the remainder, or everything when VAES is absent.
template <int NR> struct EncryptMany {
    static void run(const RoundKeys* rk, const std::uint8_t* in, std::uint8_t* out, std::size_t n)
    {
        if (useVaes()) {
            const std::size_t done = encryptManyVaes<NR>(rk, in, out, n);
            in += 16 * done;
            out += 16 * done;
            n -= done;
        }
        encryptManyAesni<NR>(rk, in, out, n);
    }
};
// low is advanced by the blocks VAES consumed, so the AES-NI kernel continues the same counter
// sequence. No carry into high is needed, because the caller capped the run.
template <int NR> struct CtrXor {
    static void run(const RoundKeys* rk, std::uint64_t low, std::uint64_t high, const std::uint8_t* in,
                    std::uint8_t* out, std::size_t n)
    {
        if (useVaes()) {
            const std::size_t done = ctrVaes<NR>(rk, low, high, in, out, n);
            in += 16 * done;
            out += 16 * done;
            n -= done;
            low += done;
        }
        ctrAesni<NR>(rk, low, high, in, out, n);
    }
};
// The VAES kernel already stored its last ciphertext block in cv, so the AES-NI kernel chains on
// from there.
template <int NR> struct CbcDecrypt {
    static void run(const RoundKeys* dk, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out, std::size_t n)
    {
        if (useVaes()) {
            const std::size_t done = cbcDecryptVaes<NR>(dk, cv, in, out, n);
            in += 16 * done;
            out += 16 * done;
            n -= done;
        }
        cbcDecryptAesni<NR>(dk, cv, in, out, n);
    }
};
#else
// Without AES-NI support compiled in, every call takes the portable path.
inline bool useAesni()
{
    return false;
}
#endif

} // namespace

// The key is zero-padded and the size rounded up to 16, 24 or 32 bytes, giving nk = 4, 6 or 8
// words and 10, 12 or 14 rounds. For example, 128 bits gives 10 rounds and 44 words. 200 bits (25
// bytes) gives nk = 8, 14 rounds and 7 zero bytes of padding. sizeBits / 8 drops any partial byte.
void Rijndael::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    // FIPS-197 5.2 on the key zero-padded to 16, 24 or 32 bytes.
    const std::size_t n = sizeBits / 8;
    std::uint8_t padded[32] = {};
    std::memcpy(padded, key, n);
    const std::size_t nk = n <= 16 ? 4 : n <= 24 ? 6 : 8;
    numRounds_ = static_cast<std::uint32_t>(nk + 6);
    // Sized for the largest schedule, so every key size fits.
    std::uint32_t w[4 * (kMaxRounds + 1)];
    for (std::size_t i = 0; i < nk; ++i)
        w[i] = load32le(padded + 4 * i);
    std::uint8_t rcon = 1;
    const std::size_t total = 4 * (numRounds_ + 1);
    for (std::size_t i = nk; i < total; ++i) {
        std::uint32_t t = w[i - 1];
        // FIPS RotWord moves byte 1 to byte 0; with little-endian words that is a right rotation
        // by 8. Rcon lands in byte 0, the low byte.
        if (i % nk == 0) {
            t = subWord(internal::rotr32(t, 8)) ^ rcon;
            // rcon runs 1, 2, 4, …, 0x80, 0x1B, 0x36. 128-bit keys use 10 values (i = 4, 8, …,
            // 40), the most any size needs.
            rcon = xtime(rcon);
        } else if (nk == 8 && i % nk == 4) {
            t = subWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    for (std::uint32_t r = 0; r <= numRounds_; ++r)
        for (int c = 0; c < 4; ++c) {
            rk_[r][c] = w[4 * r + static_cast<std::size_t>(c)];
            // The first and last decryption keys stay unchanged, and the inner ones get
            // InvMixColumns. This is the schedule both decryptPortable and aesdec need.
            drk_[r][c] = (r == 0 || r == numRounds_) ? rk_[r][c] : invMixColumn(rk_[r][c]);
        }
    // The padded key copy and the expanded words both hold key material, so both are wiped before
    // returning.
    internal::secureWipe(padded, sizeof padded);
    internal::secureWipe(w, sizeof w);
}

// Checks for AES-NI on every call, so one object works with either path.
void Rijndael::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
#ifdef ZK_AESNI
    if (useAesni())
        return encryptAesni(rk_, numRounds_, in, out);
#endif
    encryptPortable(rk_, numRounds_, in, out);
}

// Encrypts independent blocks, with no chaining between them. The bulk path uses the 8-wide and
// 16-wide kernels.
void Rijndael::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
#ifdef ZK_AESNI
    if (useAesni())
        return byRounds<EncryptMany>(numRounds_, static_cast<const RoundKeys*>(rk_), in, out, blocks);
#endif
    // The portable path encrypts one block at a time, 16 bytes apart.
    for (std::size_t j = 0; j < blocks; ++j)
        encryptPortable(rk_, numRounds_, in + 16 * j, out + 16 * j);
}

void Rijndael::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
#ifdef ZK_AESNI
    if (useAesni())
        return decryptAesni(drk_, numRounds_, in, out);
#endif
    decryptPortable(drk_, numRounds_, in, out);
}

// Whole blocks go through the CBC kernel, which updates the chaining value in place. The size % 16
// leftover bytes are passed to tail.
void Rijndael::encryptCBC(const void* inp, void* outp, std::size_t size)
{
#ifdef ZK_AESNI
    if (useAesni()) {
        requireInitialized();
        const auto* in = static_cast<const std::uint8_t*>(inp);
        auto* out = static_cast<std::uint8_t*>(outp);
        const std::size_t blocks = size / 16;
        byRounds<CbcEncrypt>(numRounds_, static_cast<const RoundKeys*>(rk_), chainingValue().data(), in, out, blocks);
        tail(in + 16 * blocks, out + 16 * blocks, size % 16);
        return;
    }
#endif
    BlockCipher128<Rijndael>::encryptCBC(inp, outp, size);
}

void Rijndael::decryptCBC(const void* inp, void* outp, std::size_t size)
{
#ifdef ZK_AESNI
    if (useAesni()) {
        requireInitialized();
        const auto* in = static_cast<const std::uint8_t*>(inp);
        auto* out = static_cast<std::uint8_t*>(outp);
        const std::size_t blocks = size / 16;
        // Decryption takes drk_, not rk_, because the kernels use aesdec.
        byRounds<CbcDecrypt>(numRounds_, static_cast<const RoundKeys*>(drk_), chainingValue().data(), in, out, blocks);
        tail(in + 16 * blocks, out + 16 * blocks, size % 16);
        return;
    }
#endif
    BlockCipher128<Rijndael>::decryptCBC(inp, outp, size);
}

// The counter is the chaining value, read as two big-endian 64-bit halves.
void Rijndael::encryptCTR(const void* inp, void* outp, std::size_t size)
{
#ifdef ZK_AESNI
    if (useAesni()) {
        requireInitialized();
        auto* in = static_cast<const std::uint8_t*>(inp);
        auto* out = static_cast<std::uint8_t*>(outp);
        // Whole blocks up to a carry out of the counter's low 64 bits (the
        // counter after the run must not wrap them); the generic code does
        // the carry and a partial last block from the counter left here.
        std::uint8_t* cv = chainingValue().data();
        const std::uint64_t high = internal::load64be(cv);
        const std::uint64_t low = internal::load64be(cv + 8);
        // ~low equals 2^64 - 1 - low, the number of increments before low wraps. For example, with
        // low = 2^64 - 3 at most 2 blocks run here, and with low = 2^64 - 1 none do and the
        // generic code does everything.
        const std::size_t blocks = static_cast<std::size_t>(std::min<std::uint64_t>(size / 16, ~low));
        byRounds<CtrXor>(numRounds_, static_cast<const RoundKeys*>(rk_), low, high, in, out, blocks);
        // The cap guarantees low + blocks does not wrap, so only the low half needs storing.
        internal::store64be(cv + 8, low + blocks);
        // Blocks past the cap, plus any partial block, continue from the counter just stored.
        BlockCipher128<Rijndael>::encryptCTR(in + 16 * blocks, out + 16 * blocks, size - 16 * blocks);
        return;
    }
#endif
    BlockCipher128<Rijndael>::encryptCTR(inp, outp, size);
}

void Rijndael::decryptCTR(const void* in, void* out, std::size_t size)
{
    // CTR XORs the same keystream in both directions.
    encryptCTR(in, out, size);
}

void Rijndael::burnKey() noexcept
{
    // Zeroes the round count along with both schedules.
    numRounds_ = 0;
    internal::secureWipe(rk_, sizeof rk_);
    internal::secureWipe(drk_, sizeof drk_);
}

namespace internal {

std::unique_ptr<Cipher> makeRijndael()
{
    return std::make_unique<Rijndael>();
}

// setupKey reads only sizeBits / 8 bytes, so the three cases use the first 16, 24 and 32 bytes of
// one key against the same plaintext.
bool selfTestRijndael()
{
    // FIPS-197 Appendix C.1, C.2 and C.3.
    static constexpr std::uint8_t kKey[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                              0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                              0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    static constexpr std::uint8_t kPlain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    static constexpr std::uint8_t kCipher128[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                                    0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    static constexpr std::uint8_t kCipher192[16] = {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0,
                                                    0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71, 0x91};
    static constexpr std::uint8_t kCipher256[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                                    0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
    // The key is burnt before the decrypted block is compared.
    return blockKnownAnswers<Rijndael>(
        {{kKey, 128, kPlain, kCipher128}, {kKey, 192, kPlain, kCipher192}, {kKey, 256, kPlain, kCipher256}},
        {.burnBeforePlainCheck = true});
}

} // namespace internal
} // namespace zelkora::crypto
