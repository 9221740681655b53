/*
 * Implements MISTY1 on 8-byte blocks held as four 16-bit values in 32-bit words. setupKey turns up
 * to 16 key bytes into ek_: the eight 16-bit key values, their FI-transformed forms, and those
 * forms split into 9-bit and 7-bit parts. The round templates read subkeys from ek_ by
 * compile-time index. Encryption applies four double rounds of FL layers and FO functions, then a
 * last FL pair, and writes the two 32-bit halves swapped; decryption undoes these steps in
 * reverse. Multi-block calls take two blocks per pass, and a self-test checks two known answers.
 */
#include "misty1.h"

#include <memory>

#include "internal/bytes.h"
#include "internal/registry.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

namespace {

// S-boxes S7 and S9 of RFC 2994, section 2.3.
// clang-format off
alignas(64) constexpr std::uint8_t kS7[128] = {
     27,  50,  51,  90,  59,  16,  23,  84,  91,  26, 114, 115, 107,  44, 102,  73,
     31,  36,  19, 108,  55,  46,  63,  74,  93,  15,  64,  86,  37,  81,  28,   4,
     11,  70,  32,  13, 123,  53,  68,  66,  43,  30,  65,  20,  75, 121,  21, 111,
     14,  85,   9,  54, 116,  12, 103,  83,  40,  10, 126,  56,   2,   7,  96,  41,
     25,  18, 101,  47,  48,  57,   8, 104,  95, 120,  42,  76, 100,  69, 117,  61,
     89,  72,   3,  87, 124,  79,  98,  60,  29,  33,  94,  39, 106, 112,  77,  58,
      1, 109, 110,  99,  24, 119,  35,   5,  38, 118,   0,  49,  45, 122, 127,  97,
     80,  34,  17,   6,  71,  22,  82,  78, 113,  62, 105,  67,  52,  92,  88, 125,
};
alignas(64) constexpr std::uint16_t kS9[512] = {
    451, 203, 339, 415, 483, 233, 251,  53, 385, 185, 279, 491, 307,   9,  45, 211,
    199, 330,  55, 126, 235, 356, 403, 472, 163, 286,  85,  44,  29, 418, 355, 280,
    331, 338, 466,  15,  43,  48, 314, 229, 273, 312, 398,  99, 227, 200, 500,  27,
      1, 157, 248, 416, 365, 499,  28, 326, 125, 209, 130, 490, 387, 301, 244, 414,
    467, 221, 482, 296, 480, 236,  89, 145,  17, 303,  38, 220, 176, 396, 271, 503,
    231, 364, 182, 249, 216, 337, 257, 332, 259, 184, 340, 299, 430,  23, 113,  12,
     71,  88, 127, 420, 308, 297, 132, 349, 413, 434, 419,  72, 124,  81, 458,  35,
    317, 423, 357,  59,  66, 218, 402, 206, 193, 107, 159, 497, 300, 388, 250, 406,
    481, 361, 381,  49, 384, 266, 148, 474, 390, 318, 284,  96, 373, 463, 103, 281,
    101, 104, 153, 336,   8,   7, 380, 183,  36,  25, 222, 295, 219, 228, 425,  82,
    265, 144, 412, 449,  40, 435, 309, 362, 374, 223, 485, 392, 197, 366, 478, 433,
    195, 479,  54, 238, 494, 240, 147,  73, 154, 438, 105, 129, 293,  11,  94, 180,
    329, 455, 372,  62, 315, 439, 142, 454, 174,  16, 149, 495,  78, 242, 509, 133,
    253, 246, 160, 367, 131, 138, 342, 155, 316, 263, 359, 152, 464, 489,   3, 510,
    189, 290, 137, 210, 399,  18,  51, 106, 322, 237, 368, 283, 226, 335, 344, 305,
    327,  93, 275, 461, 121, 353, 421, 377, 158, 436, 204,  34, 306,  26, 232,   4,
    391, 493, 407,  57, 447, 471,  39, 395, 198, 156, 208, 334, 108,  52, 498, 110,
    202,  37, 186, 401, 254,  19, 262,  47, 429, 370, 475, 192, 267, 470, 245, 492,
    269, 118, 276, 427, 117, 268, 484, 345,  84, 287,  75, 196, 446, 247,  41, 164,
     14, 496, 119,  77, 378, 134, 139, 179, 369, 191, 270, 260, 151, 347, 352, 360,
    215, 187, 102, 462, 252, 146, 453, 111,  22,  74, 161, 313, 175, 241, 400,  10,
    426, 323, 379,  86, 397, 358, 212, 507, 333, 404, 410, 135, 504, 291, 167, 440,
    321,  60, 505, 320,  42, 341, 282, 417, 408, 213, 294, 431,  97, 302, 343, 476,
    114, 394, 170, 150, 277, 239,  69, 123, 141, 325,  83,  95, 376, 178,  46,  32,
    469,  63, 457, 487, 428,  68,  56,  20, 177, 363, 171, 181,  90, 386, 456, 468,
     24, 375, 100, 207, 109, 256, 409, 304, 346,   5, 288, 443, 445, 224,  79, 214,
    319, 452, 298,  21,   6, 255, 411, 166,  67, 136,  80, 351, 488, 289, 115, 382,
    188, 194, 201, 371, 393, 501, 116, 460, 486, 424, 405,  31,  65,  13, 442,  50,
     61, 465, 128, 168,  87, 441, 354, 328, 217, 261,  98, 122,  33, 511, 274, 264,
    448, 169, 285, 432, 422, 205, 243,  92, 258,  91, 473, 324, 502, 173, 165,  58,
    459, 310, 383,  70, 225,  30, 477, 230, 311, 506, 389, 140, 143,  64, 437, 190,
    120,   0, 172, 272, 350, 292,   2, 444, 162, 234, 112, 508, 278, 348,  76, 450,
};
// clang-format on

// FI with its subkey KI already split into the low 9 bits (kl) and the top 7
// bits (kh).
inline std::uint32_t fi(std::uint32_t in, std::uint32_t kl, std::uint32_t kh) noexcept
{
    // The input must be below 2^16. Each lookup stays in range because a 9-bit S9 value xored with
    // a 7-bit value stays below 512, and kl is at most 0x1FF. The 7-bit part ends up in the top of
    // the 16-bit result.
    std::uint32_t d9 = in >> 7;
    std::uint32_t d7 = in & 0x7F;
    d9 = kS9[d9] ^ d7;
    d7 = kS7[d7] ^ (d9 & 0x7F) ^ kh;
    d9 = kS9[d9 ^ kl] ^ d7;
    return (d7 << 9) | d9;
}

// The functions of RFC 2994 on 16-bit halves (kept in 32-bit registers): a
// 32-bit value is its high half h and low half l, so no packing or
// unpacking lies on the path from one round to the next. Subkey indices as
// in RFC 2994, 2.2, into EK = K1..K8, K'1..K'8, low 9 and top 7 bits of K'.

// (h, l) of the target half ^= FO((inH, inL), K).
template <int K>
inline void fo(std::uint32_t inH, std::uint32_t inL, std::uint32_t& h, std::uint32_t& l,
               const std::uint32_t* ek) noexcept
{
    // For K = 3: a = 0, b = 4 and c = 6, so the KO keys are ek[3], ek[5], ek[2] and ek[7]. The KI
    // parts come from ek[16]/ek[24], ek[20]/ek[28] and ek[22]/ek[30].
    constexpr int a = (K + 5) % 8, b = (K + 1) % 8, c = (K + 3) % 8;
    std::uint32_t t0 = fi(inH ^ ek[K], ek[a + 16], ek[a + 24]) ^ inL;
    std::uint32_t t1 = fi(inL ^ ek[(K + 2) % 8], ek[b + 16], ek[b + 24]) ^ t0;
    t0 = fi(t0 ^ ek[(K + 7) % 8], ek[c + 16], ek[c + 24]) ^ t1;
    // The result is xored into the target half rather than returned, so running the same fo again
    // with the same input half undoes it.
    h ^= t1 ^ ek[(K + 4) % 8];
    l ^= t0;
}

template <int K> inline void fl(std::uint32_t& h, std::uint32_t& l, const std::uint32_t* ek) noexcept
{
    // Even K takes K(K/2) and K'((K/2 + 6) mod 8), while odd K takes K'(((K-1)/2 + 2) mod 8) and
    // K(((K-1)/2 + 4) mod 8). For K = 8 that is ek[4] and ek[10]; for K = 9 it is ek[14] and
    // ek[0].
    if constexpr (K % 2 == 0) {
        l ^= h & ek[K / 2];
        h ^= l | ek[(K / 2 + 6) % 8 + 8];
    } else {
        l ^= h & ek[((K - 1) / 2 + 2) % 8 + 8];
        h ^= l | ek[((K - 1) / 2 + 4) % 8];
    }
}

template <int K> inline void flInv(std::uint32_t& h, std::uint32_t& l, const std::uint32_t* ek) noexcept
{
    // These are fl's two steps in reverse order. Each step xors in a value that depends only on
    // the other half, so replaying them backwards restores the input of fl<K>.
    if constexpr (K % 2 == 0) {
        h ^= l | ek[(K / 2 + 6) % 8 + 8];
        l ^= h & ek[K / 2];
    } else {
        h ^= l | ek[((K - 1) / 2 + 4) % 8];
        l ^= h & ek[((K - 1) / 2 + 2) % 8 + 8];
    }
}

// D0 = (w[0], w[1]), D1 = (w[2], w[3]).
struct Halves {
    // Each word holds a 16-bit value; every operation combines 16-bit values, so the upper bits
    // stay zero.
    std::uint32_t w[4];
};

inline Halves loadHalves(const std::uint8_t* in) noexcept
{
    // Big-endian 16-bit values, first byte high.
    return {{static_cast<std::uint32_t>((in[0] << 8) | in[1]), static_cast<std::uint32_t>((in[2] << 8) | in[3]),
             static_cast<std::uint32_t>((in[4] << 8) | in[5]), static_cast<std::uint32_t>((in[6] << 8) | in[7])}};
}

inline void storeHalves(std::uint8_t* out, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept
{
    // Callers pass D1 first, so the stored block is D1 || D0.
    const std::uint32_t v[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(v[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(v[i]);
    }
}

template <int I> inline void encryptRounds(Halves& d, const std::uint32_t* ek) noexcept
{
    // Recursion over I = 0, 2, 4, 6 gives the eight rounds. fo<I + 1> reads D1 after fo<I> has
    // changed it, so the two FO calls can't be swapped.
    if constexpr (I < 8) {
        // Rounds I and I + 1: FL layer, then one FO each way.
        fl<I>(d.w[0], d.w[1], ek);
        fl<I + 1>(d.w[2], d.w[3], ek);
        fo<I>(d.w[0], d.w[1], d.w[2], d.w[3], ek);
        fo<I + 1>(d.w[2], d.w[3], d.w[0], d.w[1], ek);
        encryptRounds<I + 2>(d, ek);
    } else {
        // The last FL pair, applied after the eighth round.
        fl<8>(d.w[0], d.w[1], ek);
        fl<9>(d.w[2], d.w[3], ek);
    }
}

// The ciphertext is D1 || D0; d holds it as read, so D0 = (w[2], w[3]).
template <int I> inline void decryptRounds(Halves& d, const std::uint32_t* ek) noexcept
{
    if constexpr (I >= 0) {
        fo<I + 1>(d.w[0], d.w[1], d.w[2], d.w[3], ek);
        fo<I>(d.w[2], d.w[3], d.w[0], d.w[1], ek);
        flInv<I>(d.w[2], d.w[3], ek);
        flInv<I + 1>(d.w[0], d.w[1], ek);
        decryptRounds<I - 2>(d, ek);
    }
}

inline void decryptOne(Halves& d, const std::uint32_t* ek) noexcept
{
    // Undoes the final FL pair before the rounds. decryptBlock then writes w[2] and w[3] first,
    // which gives the plaintext as D0 || D1.
    flInv<8>(d.w[2], d.w[3], ek);
    flInv<9>(d.w[0], d.w[1], ek);
    decryptRounds<6>(d, ek);
}

} // namespace

const CipherInfo& Misty1::info() const
{
    return catalogue::cipherById(11);
}

void Misty1::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    // Whole bytes only; a short key is padded with zero bytes on the right.
    std::uint8_t k[16] = {};
    // Key bits past 128, and the bits of a partial last byte, are ignored.
    std::memcpy(k, key, std::min<std::size_t>(sizeBits / 8, sizeof k));
    for (int i = 0; i < 8; ++i)
        ek_[i] = static_cast<std::uint32_t>((k[2 * i] << 8) | k[2 * i + 1]);
    // K'i = FI(Ki, K(i+1)), and K8 uses K1 through the wrap. Each K' is stored whole in
    // ek_[8..15], as its low 9 bits in ek_[16..23] and as its top 7 bits in ek_[24..31]; the split
    // forms are the kl and kh that fi takes.
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t kn = ek_[(i + 1) % 8];
        const std::uint32_t kd = fi(ek_[i], kn & 0x1FF, kn >> 9);
        ek_[i + 8] = kd;
        ek_[i + 16] = kd & 0x1FF;
        ek_[i + 24] = kd >> 9;
    }
    internal::secureWipe(k, sizeof k);
}

void Misty1::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    // All four halves are read before storeHalves writes anything, so in and out may be the same
    // block.
    Halves d = loadHalves(in);
    encryptRounds<0>(d, ek_);
    storeHalves(out, d.w[2], d.w[3], d.w[0], d.w[1]);
}

void Misty1::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    Halves d = loadHalves(in);
    decryptOne(d, ek_);
    storeHalves(out, d.w[2], d.w[3], d.w[0], d.w[1]);
}

void Misty1::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    // Two 8-byte blocks per pass, 16 bytes in all. An odd last block goes through encryptBlock,
    // and a count of zero does nothing.
    for (; blocks >= 2; blocks -= 2, in += 16, out += 16) {
        Halves a = loadHalves(in), b = loadHalves(in + 8);
        encryptRounds<0>(a, ek_);
        encryptRounds<0>(b, ek_);
        storeHalves(out, a.w[2], a.w[3], a.w[0], a.w[1]);
        storeHalves(out + 8, b.w[2], b.w[3], b.w[0], b.w[1]);
    }
    if (blocks)
        encryptBlock(in, out);
}

void Misty1::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    // Two independent blocks per pass keep both chains of lookups busy.
    for (; blocks >= 2; blocks -= 2, in += 16, out += 16) {
        Halves a = loadHalves(in), b = loadHalves(in + 8);
        decryptOne(a, ek_);
        decryptOne(b, ek_);
        storeHalves(out, a.w[2], a.w[3], a.w[0], a.w[1]);
        storeHalves(out + 8, b.w[2], b.w[3], b.w[0], b.w[1]);
    }
    if (blocks)
        decryptBlock(in, out);
}

void Misty1::burnKey() noexcept
{
    // Wipes all 32-bit subkey words, the full key values and their split forms alike.
    internal::secureWipe(ek_, sizeof ek_);
}

namespace internal {

std::unique_ptr<Cipher> makeMisty1()
{
    return std::make_unique<Misty1>();
}

bool selfTestMisty1()
{
    // RFC 2994, Appendix A: one key, two blocks.
    static constexpr std::uint8_t kKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    static constexpr std::uint8_t kPlain[2][8] = {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
                                                  {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    static constexpr std::uint8_t kCipher[2][8] = {{0x8B, 0x1D, 0xA5, 0xF5, 0x6A, 0xB3, 0xD0, 0x7C},
                                                   {0x04, 0xB6, 0x82, 0x40, 0xB1, 0x3B, 0xE9, 0x5D}};
    // Any exception from setup or the block calls makes the test fail. The loop stops at the first
    // mismatch, and on the normal path the key is burnt before the result is returned.
    try {
        auto c = std::make_unique<Misty1>();
        c->init(kKey, 128, nullptr);
        bool ok = true;
        for (int i = 0; i < 2 && ok; ++i) {
            std::uint8_t buf[8];
            c->encryptECB(kPlain[i], buf);
            ok = std::memcmp(buf, kCipher[i], 8) == 0;
            if (ok) {
                // Decrypts the ciphertext in place and checks that it gives back the plaintext.
                c->decryptECB(buf, buf);
                ok = std::memcmp(buf, kPlain[i], 8) == 0;
            }
        }
        c->burn();
        return ok;
    } catch (...) {
        return false;
    }
}

} // namespace internal

} // namespace zelkora::crypto
