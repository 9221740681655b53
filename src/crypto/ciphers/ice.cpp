/*
 * Implements the three ICE variants on one shared engine. S-boxes are built at compile time from
 * GF(2^8) seventh powers and a bit permutation, and they feed roundF, a Feistel round whose salt
 * swaps bits between the two expansion halves. setupKey sets rounds_ from level_ and fills
 * schedule_ through buildSubkeys, which consumes and mutates four 16-bit key words. Every block
 * routine reads schedule_ and rounds_, so setupKey must run before any encryption, and burnKey
 * zeroes both. Single blocks, three-way interleaved batches and known-answer self-tests all share
 * the same round function.
 */
#include "ice.h"

#include <array>
#include <bit>
#include <cstddef>
#include <memory>

#include "internal/bytes.h"
#include "internal/registry.h"
#include "internal/self_test.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

namespace {

// S-box construction of the ICE reference: entry i of box k is the 7th power
// of (column xor XOR[k][row]) in GF(2^8) modulo MOD[k][row], placed in byte
// 3 - k and sent through the P-box.
// clang-format off
constexpr int kMod[4][4] = {
    {333, 313, 505, 369}, {379, 375, 319, 391}, {361, 445, 451, 397}, {397, 425, 395, 505}};
constexpr int kXor[4][4] = {
    {0x83, 0x85, 0x9B, 0xCD}, {0xCC, 0xA7, 0xAD, 0x41}, {0x4B, 0x2E, 0xD4, 0x33}, {0xEA, 0xCB, 0x2E, 0x04}};
constexpr int kPbox[32] = {0, 7, 10, 13, 19, 21, 24, 30, 3, 5, 8, 14, 16, 23, 26, 29,
                           2, 4, 9, 15, 17, 22, 27, 28, 1, 6, 11, 12, 18, 20, 25, 31};
constexpr int kKeyRotation[16] = {0, 1, 2, 3, 2, 1, 3, 0, 1, 3, 2, 0, 3, 1, 0, 2};
// clang-format on

constexpr unsigned gfMultiply(unsigned a, unsigned b, unsigned m)
{
    // Shift-and-add product: each set bit of b adds the current a. When a grows past 8 bits, XOR
    // with the 9-bit modulus m clears bit 8 and reduces it; every kMod value lies between 256 and
    // 511.
    unsigned r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a <<= 1;
        b >>= 1;
        if (a >= 256)
            a ^= m;
    }
    return r;
}

constexpr unsigned gfPower7(unsigned b, unsigned m)
{
    // Zero maps straight to zero. Otherwise the chain builds b^2, b^3, b^6 and finally b^7 with
    // four multiplications.
    if (b == 0)
        return 0;
    unsigned x = gfMultiply(b, b, m);
    x = gfMultiply(b, x, m);
    x = gfMultiply(x, x, m);
    return gfMultiply(b, x, m);
}

constexpr std::uint32_t permute(std::uint32_t x)
{
    // Bit k of x moves to bit kPbox[k]. The loop stops as soon as no set bits remain in x.
    std::uint32_t r = 0;
    for (int k = 0; x; ++k, x >>= 1)
        if (x & 1)
            r |= std::uint32_t{1} << kPbox[k];
    return r;
}

using SBoxes = std::array<std::array<std::uint32_t, 1024>, 4>;

constexpr SBoxes makeSBoxes()
{
    SBoxes s{};
    // Each 10-bit index splits into an 8-bit column from bits 1..8 and a 2-bit row from bit 0
    // (low) and bit 9 (high). For example, i = 0x201 gives column 0 and row 3.
    for (unsigned i = 0; i < 1024; ++i) {
        const unsigned col = (i >> 1) & 0xFF;
        const unsigned row = (i & 1) | ((i & 0x200) >> 8);
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t x =
                gfPower7(col ^ static_cast<unsigned>(kXor[k][row]), static_cast<unsigned>(kMod[k][row]));
            // Box k's value sits in byte 3 - k before permuting (k = 0 shifts by 24, k = 3 by 0).
            // kPbox names each of the 32 positions once, so the four boxes land on disjoint bits
            // and roundF can combine them with OR.
            s[static_cast<std::size_t>(k)][i] = permute(x << (24 - 8 * k));
        }
    }
    return s;
}

alignas(64) constexpr SBoxes kSBox = makeSBoxes();

struct RoundKey {
    std::uint32_t xl, xr, salt;
};

inline std::uint32_t roundF(std::uint32_t p, std::uint32_t xl, std::uint32_t xr, std::uint32_t salt) noexcept
{
    // Expansion into two 20-bit halves (bits 30..31,0..7 / 6..15 and 14..23 /
    // 22..31 of p), the salt swaps bits between them, then the subkey XOR;
    // written so the subkey XOR is off the critical path.
    const std::uint32_t tl = ((p >> 16) & 0x3FF) | (std::rotr(p, 14) & 0xFFC00);
    const std::uint32_t tr = (p & 0x3FF) | ((p << 2) & 0xFFC00);
    // Where a salt bit is 1, XOR with swap exchanges that bit between tl and tr; where it is 0,
    // both halves pass unchanged.
    const std::uint32_t swap = salt & (tl ^ tr);
    const std::uint32_t al = swap ^ (tl ^ xl);
    const std::uint32_t ar = swap ^ (tr ^ xr);
    // The top 10 bits of each 20-bit half index boxes 0 and 2, and the low 10 bits index boxes 1
    // and 3.
    return kSBox[0][al >> 10] | kSBox[1][al & 0x3FF] | kSBox[2][ar >> 10] | kSBox[3][ar & 0x3FF];
}

} // namespace

void IceBase::buildSubkeys(std::uint16_t kb[4], int first, const int* rotation) noexcept
{
    // For each of eight rounds, the starting word kr comes from the rotation table. Fifteen passes
    // over four words, starting at kr, pull 60 bits, dealt round-robin so xl, xr and salt each
    // collect 20.
    for (int i = 0; i < 8; ++i) {
        const int kr = rotation[i];
        std::uint32_t words[3] = {0, 0, 0};
        for (int j = 0; j < 15; ++j) {
            std::uint32_t& w = words[j % 3];
            for (int k = 0; k < 4; ++k) {
                std::uint16_t& cur = kb[(kr + k) & 3];
                const unsigned bit = cur & 1u;
                w = (w << 1) | bit;
                // The consumed low bit returns complemented at bit 15. The kb words therefore keep
                // changing, and the next call continues from this altered state rather than from
                // the raw key.
                cur = static_cast<std::uint16_t>((cur >> 1) | ((bit ^ 1u) << 15));
            }
        }
        // Order matters: words[0] becomes xl, words[1] becomes xr and words[2] becomes salt.
        schedule_[first + i] = {words[0], words[1], words[2]};
    }
}

void IceBase::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    // Whole bytes only; a short key is padded with zero bytes.
    std::uint8_t k[16] = {};
    // At most 16 bytes are copied. Level 0 reads the first 8, level 1 reads 8 and level 2 reads
    // all 16.
    std::memcpy(k, key, std::min<std::size_t>(sizeBits / 8, sizeof k));
    std::uint16_t kb[4];
    if (level_ == 0) {
        rounds_ = 8;
        for (int i = 0; i < 4; ++i)
            kb[3 - i] = static_cast<std::uint16_t>((k[2 * i] << 8) | k[2 * i + 1]);
        buildSubkeys(kb, 0, kKeyRotation);
    } else {
        rounds_ = static_cast<std::uint32_t>(16 * level_);
        // Each 8-byte key slice fills subkeys from both ends. At level 1, slice 0 writes rounds
        // 0..7 and then 8..15. At level 2, slice 0 writes 0..7 and 24..31, and slice 1 writes
        // 8..15 and 16..23. The second call uses the last eight rotation entries and the kb state
        // left by the first call.
        for (int i = 0; i < level_; ++i) {
            for (int j = 0; j < 4; ++j)
                kb[3 - j] = static_cast<std::uint16_t>((k[8 * i + 2 * j] << 8) | k[8 * i + 2 * j + 1]);
            buildSubkeys(kb, 8 * i, kKeyRotation);
            buildSubkeys(kb, static_cast<int>(rounds_) - 8 - 8 * i, kKeyRotation + 8);
        }
    }
    internal::secureWipe(k, sizeof k);
    internal::secureWipe(kb, sizeof kb);
}

void IceBase::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t l = internal::load32be(in);
    std::uint32_t r = internal::load32be(in + 4);
    const Subkey* sk = schedule_;
    // After setupKey, rounds_ is 8, 16 or 32, so each pass runs two rounds. The halves are stored
    // swapped, which lets decryptBlock reuse the same structure with reversed subkeys.
    for (std::uint32_t i = 0; i < rounds_; i += 2, sk += 2) {
        l ^= roundF(r, sk[0].xl, sk[0].xr, sk[0].salt);
        r ^= roundF(l, sk[1].xl, sk[1].xr, sk[1].salt);
    }
    internal::store32be(out, r);
    internal::store32be(out + 4, l);
}

void IceBase::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t l = internal::load32be(in);
    std::uint32_t r = internal::load32be(in + 4);
    // With 16 rounds, the first pass uses schedule_[15] and then schedule_[14], and the last pass
    // uses schedule_[1] and then schedule_[0].
    for (std::uint32_t i = rounds_; i >= 2; i -= 2) {
        const Subkey& a = schedule_[i - 1];
        const Subkey& b = schedule_[i - 2];
        l ^= roundF(r, a.xl, a.xr, a.salt);
        r ^= roundF(l, b.xl, b.xr, b.salt);
    }
    internal::store32be(out, r);
    internal::store32be(out + 4, l);
}

// Independent blocks: three Feistel chains in flight hide the table latency.
// Decryption runs the subkeys backwards.
template <bool Decrypt> void IceBase::cryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    constexpr std::size_t kWay = 3;
    // Each group of three runs in lockstep with the same subkey pair. For example, 7 blocks take
    // two grouped passes and one single block from the loop below.
    for (; blocks >= kWay; blocks -= kWay, in += 8 * kWay, out += 8 * kWay) {
        std::uint32_t l[kWay], r[kWay];
        for (std::size_t w = 0; w < kWay; ++w) {
            l[w] = internal::load32be(in + 8 * w);
            r[w] = internal::load32be(in + 8 * w + 4);
        }
        constexpr std::ptrdiff_t step = Decrypt ? -1 : 1;
        // For decryption, k starts at the last subkey and step is -1, so k[step] is the subkey
        // before it, matching decryptBlock's order.
        const Subkey* k = Decrypt ? schedule_ + rounds_ - 1 : schedule_;
        for (std::uint32_t i = 0; i < rounds_; i += 2, k += 2 * step) {
            const Subkey& a = k[0];
            const Subkey& b = k[step];
            for (std::size_t w = 0; w < kWay; ++w)
                l[w] ^= roundF(r[w], a.xl, a.xr, a.salt);
            for (std::size_t w = 0; w < kWay; ++w)
                r[w] ^= roundF(l[w], b.xl, b.xr, b.salt);
        }
        for (std::size_t w = 0; w < kWay; ++w) {
            internal::store32be(out + 8 * w, r[w]);
            internal::store32be(out + 8 * w + 4, l[w]);
        }
    }
    for (; blocks > 0; --blocks, in += 8, out += 8) {
        if constexpr (Decrypt)
            decryptBlock(in, out);
        else
            encryptBlock(in, out);
    }
}

void IceBase::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    cryptBlocks<false>(in, out, blocks);
}

void IceBase::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    cryptBlocks<true>(in, out, blocks);
}

void IceBase::burnKey() noexcept
{
    internal::secureWipe(schedule_, sizeof schedule_);
    // A round count of zero leaves the schedule empty as well as zeroed.
    rounds_ = 0;
}

const CipherInfo& Ice::info() const
{
    return catalogue::cipherById(20);
}
const CipherInfo& ThinIce::info() const
{
    return catalogue::cipherById(21);
}
const CipherInfo& Ice2::info() const
{
    return catalogue::cipherById(22);
}

namespace {

// Certification triplets published with the ICE reference
// (darkside.com.au/ice): one key, one block per level.
template <class C> bool selfTestIceLevel(const std::uint8_t* key, std::uint32_t keyBits, const std::uint8_t* expected)
{
    static constexpr std::uint8_t kPlain[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    // Reset between the two directions; both comparisons are made.
    return internal::blockKnownAnswers<C>({{key, keyBits, kPlain, expected}},
                                          {.resetBeforeDecrypt = true, .everyComparison = true});
}

constexpr std::uint8_t kKey64[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67};
constexpr std::uint8_t kKey128[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

} // namespace

namespace internal {

std::unique_ptr<Cipher> makeIce()
{
    return std::make_unique<Ice>();
}
bool selfTestIce()
{
    static constexpr std::uint8_t kCipher[8] = {0x7D, 0x6E, 0xF1, 0xEF, 0x30, 0xD4, 0x7A, 0x96};
    return selfTestIceLevel<Ice>(kKey64, 64, kCipher);
}

std::unique_ptr<Cipher> makeThinIce()
{
    return std::make_unique<ThinIce>();
}
bool selfTestThinIce()
{
    static constexpr std::uint8_t kCipher[8] = {0xDE, 0x24, 0x0D, 0x83, 0xA0, 0x0A, 0x9C, 0xC0};
    return selfTestIceLevel<ThinIce>(kKey64, 64, kCipher);
}

std::unique_ptr<Cipher> makeIce2()
{
    return std::make_unique<Ice2>();
}
bool selfTestIce2()
{
    static constexpr std::uint8_t kCipher[8] = {0xF9, 0x48, 0x40, 0xD8, 0x69, 0x72, 0xF2, 0x1C};
    // ICE-2 needs the 128-bit key because level 2 reads 16 key bytes; the other two levels share
    // the 64-bit key.
    return selfTestIceLevel<Ice2>(kKey128, 128, kCipher);
}

} // namespace internal

} // namespace zelkora::crypto
