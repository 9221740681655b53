/*
 * Implements MARS on 16-byte blocks held as four little-endian 32-bit words. setupKey expands a
 * key of whole 32-bit words into 40 words k_: k_[0..3] are added to the input words, k_[4..35]
 * feed the 16 keyed core steps in pairs, and k_[36..39] are subtracted at the end. Decryption
 * swaps the two ends and runs the 32 steps from the last to the first. The steps are templates
 * unrolled through index sequences, and the multi-block paths interleave two blocks step by step.
 * burnKey overwrites k_, and a factory and a known-answer self-test expose the cipher.
 */
#include "mars.h"

#include <memory>
#include <utility>

#include "internal/bytes.h"
#include "internal/registry.h"
#include "internal/self_test.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace zelkora::crypto {

namespace {

using internal::b0;
using internal::b1;
using internal::b2;
using internal::b3;
using internal::rotl32;
using internal::rotr32;

// The S-box of the MARS submission (IBM, 1998): S0 = S[0..255], S1 = S[256..511].
// clang-format off
alignas(64) constexpr std::uint32_t kS[512] = {
    0x09D0C479, 0x28C8FFE0, 0x84AA6C39, 0x9DAD7287, 0x7DFF9BE3, 0xD4268361,
    0xC96DA1D4, 0x7974CC93, 0x85D0582E, 0x2A4B5705, 0x1CA16A62, 0xC3BD279D,
    0x0F1F25E5, 0x5160372F, 0xC695C1FB, 0x4D7FF1E4, 0xAE5F6BF4, 0x0D72EE46,
    0xFF23DE8A, 0xB1CF8E83, 0xF14902E2, 0x3E981E42, 0x8BF53EB6, 0x7F4BF8AC,
    0x83631F83, 0x25970205, 0x76AFE784, 0x3A7931D4, 0x4F846450, 0x5C64C3F6,
    0x210A5F18, 0xC6986A26, 0x28F4E826, 0x3A60A81C, 0xD340A664, 0x7EA820C4,
    0x526687C5, 0x7EDDD12B, 0x32A11D1D, 0x9C9EF086, 0x80F6E831, 0xAB6F04AD,
    0x56FB9B53, 0x8B2E095C, 0xB68556AE, 0xD2250B0D, 0x294A7721, 0xE21FB253,
    0xAE136749, 0xE82AAE86, 0x93365104, 0x99404A66, 0x78A784DC, 0xB69BA84B,
    0x04046793, 0x23DB5C1E, 0x46CAE1D6, 0x2FE28134, 0x5A223942, 0x1863CD5B,
    0xC190C6E3, 0x07DFB846, 0x6EB88816, 0x2D0DCC4A, 0xA4CCAE59, 0x3798670D,
    0xCBFA9493, 0x4F481D45, 0xEAFC8CA8, 0xDB1129D6, 0xB0449E20, 0x0F5407FB,
    0x6167D9A8, 0xD1F45763, 0x4DAA96C3, 0x3BEC5958, 0xABABA014, 0xB6CCD201,
    0x38D6279F, 0x02682215, 0x8F376CD5, 0x092C237E, 0xBFC56593, 0x32889D2C,
    0x854B3E95, 0x05BB9B43, 0x7DCD5DCD, 0xA02E926C, 0xFAE527E5, 0x36A1C330,
    0x3412E1AE, 0xF257F462, 0x3C4F1D71, 0x30A2E809, 0x68E5F551, 0x9C61BA44,
    0x5DED0AB8, 0x75CE09C8, 0x9654F93E, 0x698C0CCA, 0x243CB3E4, 0x2B062B97,
    0x0F3B8D9E, 0x00E050DF, 0xFC5D6166, 0xE35F9288, 0xC079550D, 0x0591AEE8,
    0x8E531E74, 0x75FE3578, 0x2F6D829A, 0xF60B21AE, 0x95E8EB8D, 0x6699486B,
    0x901D7D9B, 0xFD6D6E31, 0x1090ACEF, 0xE0670DD8, 0xDAB2E692, 0xCD6D4365,
    0xE5393514, 0x3AF345F0, 0x6241FC4D, 0x460DA3A3, 0x7BCF3729, 0x8BF1D1E0,
    0x14AAC070, 0x1587ED55, 0x3AFD7D3E, 0xD2F29E01, 0x29A9D1F6, 0xEFB10C53,
    0xCF3B870F, 0xB414935C, 0x664465ED, 0x024ACAC7, 0x59A744C1, 0x1D2936A7,
    0xDC580AA6, 0xCF574CA8, 0x040A7A10, 0x6CD81807, 0x8A98BE4C, 0xACCEA063,
    0xC33E92B5, 0xD1E0E03D, 0xB322517E, 0x2092BD13, 0x386B2C4A, 0x52E8DD58,
    0x58656DFB, 0x50820371, 0x41811896, 0xE337EF7E, 0xD39FB119, 0xC97F0DF6,
    0x68FEA01B, 0xA150A6E5, 0x55258962, 0xEB6FF41B, 0xD7C9CD7A, 0xA619CD9E,
    0xBCF09576, 0x2672C073, 0xF003FB3C, 0x4AB7A50B, 0x1484126A, 0x487BA9B1,
    0xA64FC9C6, 0xF6957D49, 0x38B06A75, 0xDD805FCD, 0x63D094CF, 0xF51C999E,
    0x1AA4D343, 0xB8495294, 0xCE9F8E99, 0xBFFCD770, 0xC7C275CC, 0x378453A7,
    0x7B21BE33, 0x397F41BD, 0x4E94D131, 0x92CC1F98, 0x5915EA51, 0x99F861B7,
    0xC9980A88, 0x1D74FD5F, 0xB0A495F8, 0x614DEED0, 0xB5778EEA, 0x5941792D,
    0xFA90C1F8, 0x33F824B4, 0xC4965372, 0x3FF6D550, 0x4CA5FEC0, 0x8630E964,
    0x5B3FBBD6, 0x7DA26A48, 0xB203231A, 0x04297514, 0x2D639306, 0x2EB13149,
    0x16A45272, 0x532459A0, 0x8E5F4872, 0xF966C7D9, 0x07128DC0, 0x0D44DB62,
    0xAFC8D52D, 0x06316131, 0xD838E7CE, 0x1BC41D00, 0x3A2E8C0F, 0xEA83837E,
    0xB984737D, 0x13BA4891, 0xC4F8B949, 0xA6D6ACB3, 0xA215CDCE, 0x8359838B,
    0x6BD1AA31, 0xF579DD52, 0x21B93F93, 0xF5176781, 0x187DFDDE, 0xE94AEB76,
    0x2B38FD54, 0x431DE1DA, 0xAB394825, 0x9AD3048F, 0xDFEA32AA, 0x659473E3,
    0x623F7863, 0xF3346C59, 0xAB3AB685, 0x3346A90B, 0x6B56443E, 0xC6DE01F8,
    0x8D421FC0, 0x9B0ED10C, 0x88F1A1E9, 0x54C1F029, 0x7DEAD57B, 0x8D7BA426,
    0x4CF5178A, 0x551A7CCA, 0x1A9A5F08, 0xFCD651B9, 0x25605182, 0xE11FC6C3,
    0xB6FD9676, 0x337B3027, 0xB7C8EB14, 0x9E5FD030, 0x6B57E354, 0xAD913CF7,
    0x7E16688D, 0x58872A69, 0x2C2FC7DF, 0xE389CCC6, 0x30738DF1, 0x0824A734,
    0xE1797A8B, 0xA4A8D57B, 0x5B5D193B, 0xC8A8309B, 0x73F9A978, 0x73398D32,
    0x0F59573E, 0xE9DF2B03, 0xE8A5B6C8, 0x848D0704, 0x98DF93C2, 0x720A1DC3,
    0x684F259A, 0x943BA848, 0xA6370152, 0x863B5EA3, 0xD17B978B, 0x6D9B58EF,
    0x0A700DD4, 0xA73D36BF, 0x8E6A0829, 0x8695BC14, 0xE35B3447, 0x933AC568,
    0x8894B022, 0x2F511C27, 0xDDFBCC3C, 0x006662B6, 0x117C83FE, 0x4E12B414,
    0xC2BCA766, 0x3A2FEC10, 0xF4562420, 0x55792E2A, 0x46F5D857, 0xCEDA25CE,
    0xC3601D3B, 0x6C00AB46, 0xEFAC9C28, 0xB3C35047, 0x611DFEE3, 0x257C3207,
    0xFDD58482, 0x3B14D84F, 0x23BECB64, 0xA075F3A3, 0x088F8EAD, 0x07ADF158,
    0x7796943C, 0xFACABF3D, 0xC09730CD, 0xF7679969, 0xDA44E9ED, 0x2C854C12,
    0x35935FA3, 0x2F057D9F, 0x690624F8, 0x1CB0BAFD, 0x7B0DBDC6, 0x810F23BB,
    0xFA929A1A, 0x6D969A17, 0x6742979B, 0x74AC7D05, 0x010E65C4, 0x86A3D963,
    0xF907B5A0, 0xD0042BD3, 0x158D7D03, 0x287A8255, 0xBBA8366F, 0x096EDC33,
    0x21916A7B, 0x77B56B86, 0x951622F9, 0xA6C5E650, 0x8CEA17D1, 0xCD8C62BC,
    0xA3D63433, 0x358A68FD, 0x0F9B9D3C, 0xD6AA295B, 0xFE33384A, 0xC000738E,
    0xCD67EB2F, 0xE2EB6DC2, 0x97338B02, 0x06C9F246, 0x419CF1AD, 0x2B83C045,
    0x3723F18A, 0xCB5B3089, 0x160BEAD7, 0x5D494656, 0x35F8A74B, 0x1E4E6C9E,
    0x000399BD, 0x67466880, 0xB4174831, 0xACF423B2, 0xCA815AB3, 0x5A6395E7,
    0x302A67C5, 0x8BDB446B, 0x108F8FA4, 0x10223EDA, 0x92B8B48B, 0x7F38D0EE,
    0xAB2701D4, 0x0262D415, 0xAF224A30, 0xB3D88ABA, 0xF8B2C3AF, 0xDAF7EF70,
    0xCC97D3B7, 0xE9614B6C, 0x2BAEBFF4, 0x70F687CF, 0x386C9156, 0xCE092EE5,
    0x01E87DA6, 0x6CE91E6A, 0xBB7BCC84, 0xC7922C20, 0x9D3B71FD, 0x060E41C6,
    0xD7590F15, 0x4E03BB47, 0x183C198E, 0x63EEB240, 0x2DDBF49A, 0x6D5CBA54,
    0x923750AF, 0xF9E14236, 0x7838162B, 0x59726C72, 0x81B66760, 0xBB2926C1,
    0x48A0CE0D, 0xA6C0496D, 0xAD43507B, 0x718D496A, 0x9DF057AF, 0x44B1BDE6,
    0x054356DC, 0xDE7CED35, 0xD51A138B, 0x62088CC9, 0x35830311, 0xC96EFCA2,
    0x686F86EC, 0x8E77CB68, 0x63E1D6B8, 0xC80F9778, 0x79C491FD, 0x1B4C67F2,
    0x72698D7D, 0x5E368C31, 0xF7D95E2E, 0xA1D3493F, 0xDCD9433E, 0x896F1552,
    0x4BC4CA7A, 0xA6D1BAF4, 0xA5A96DCC, 0x0BEF8B46, 0xA169FDA7, 0x74DF40B7,
    0x4E208804, 0x9A756607, 0x038E87C8, 0x20211E44, 0x8B7AD4BF, 0xC6403F35,
    0x1848E36D, 0x80BDB038, 0x1E62891C, 0x643D2107, 0xBF04D6F8, 0x21092C8C,
    0xF644F389, 0x0778404E, 0x7B78ADB8, 0xA2C52D53, 0x42157ABE, 0xA2253E2E,
    0x7BF3F4AE, 0x80F594F9, 0x953194E7, 0x77EB92ED, 0xB3816930, 0xDA8D9336,
    0xBF447469, 0xF26D9483, 0xEE6FAED5, 0x71371235, 0xDE425F73, 0xB4E59F43,
    0x7DBE2D4E, 0x2D37B185, 0x49DC9A63, 0x98C39D98, 0x1301C9A2, 0x389B1BBF,
    0x0C18588D, 0xA421C1BA, 0x7AA3865C, 0x71E08558, 0x3C5CFCAA, 0x7D239CA4,
    0x0297D9DD, 0xD7DC2830, 0x4B37802B, 0x7428AB54, 0xAEEE0347, 0x4B3FBB85,
    0x692F2F08, 0x134E578E, 0x36D9E0BF, 0xAE8B5FCF, 0xEDB93ECF, 0x2B27248E,
    0x170EB1EF, 0x7DC57FD6, 0x1E760F16, 0xB1136601, 0x864E1B9B, 0xD7EA7319,
    0x3AB871BD, 0xCFA4D76F, 0xE31BD782, 0x0DBEB469, 0xABB96061, 0x5370F85D,
    0xFFB07E37, 0xDA30D0FB, 0xEBC977B6, 0x0B98B40F, 0x3A4D0FE6, 0xDF4FC26B,
    0x159CF22A, 0xC298D6E2, 0x2B78EF6A, 0x61A94AC0, 0xAB561187, 0x14EEA0F0,
    0xDF0D4164, 0x19AF70EE, 
};
// clang-format on
constexpr const std::uint32_t* kS0 = kS;
// The two 256-word halves serve the mixing steps; the core function and the key schedule instead
// index the whole 512-word kS with 9-bit indices.
constexpr const std::uint32_t* kS1 = kS + 256;

#define ZK_INLINE inline __attribute__((always_inline))

ZK_INLINE void eFunction(std::uint32_t x, std::uint32_t k1, std::uint32_t k2, std::uint32_t& l, std::uint32_t& m,
                         std::uint32_t& r)
{
    // m is the input plus the additive key and picks one of all 512 S-box words through its low 9
    // bits (m = 0x1234 picks kS[0x34]). r comes from the multiplication key, and each rotation
    // after that takes its amount from the low 5 bits of r at that moment.
    m = x + k1;
    r = rotl32(rotl32(x, 13) * k2, 5);
    l = kS[m & 0x1FF];
    // m is rotated by r before r is rotated again, while the last rotation of l uses the rotated
    // r. decryptStep recomputes these three outputs from the same input, so it depends on this
    // exact order.
    m = rotl32(m, static_cast<int>(r & 31));
    l ^= r;
    r = rotl32(r, 5);
    l ^= r;
    l = rotl32(l, static_cast<int>(r & 31));
}

// The 32 steps of a block (8 forward mixing, 16 core, 8 backward mixing).
// Instead of rotating the four words after every step, step g works on
// D[0] = d[g % 4], D[1] = d[(g + 1) % 4] and so on; 32 steps bring the
// words back to their places.
template <int G> ZK_INLINE void encryptStep(std::uint32_t* d, const std::uint32_t* k)
{
    // a is the source word of step G and the other three are its targets. G % 4 shifts the roles
    // by one word per step, which has the effect of a word rotation. After 32 steps every word is
    // back at its own index, so storeWords can write d in order.
    std::uint32_t& a = d[G % 4];
    std::uint32_t& b = d[(G + 1) % 4];
    std::uint32_t& c = d[(G + 2) % 4];
    std::uint32_t& e = d[(G + 3) % 4];
    // Forward mixing, steps 0..7, uses no subkeys. The four source bytes drive S-box lookups into
    // the targets, then the source is rotated. In steps 0 and 4 it also gets e added, and in steps
    // 1 and 5 it gets b added, each taken after its own update.
    if constexpr (G < 8) {
        constexpr int i = G;
        b = (b ^ kS0[b0(a)]) + kS1[b1(a)];
        c += kS0[b2(a)];
        e ^= kS1[b3(a)];
        a = rotr32(a, 24);
        if constexpr (i == 0 || i == 4)
            a += e;
        if constexpr (i == 1 || i == 5)
            a += b;
    } else if constexpr (G < 24) {
        // Core steps 8..23 use subkey pair 2i + 4, 2i + 5, so G = 8 reads k[4] and k[5] and G = 23
        // reads k[34] and k[35]. The first eight add l to b and xor r into e; the last eight swap
        // those two roles.
        constexpr int i = G - 8;
        std::uint32_t l, m, r;
        eFunction(a, k[2 * i + 4], k[2 * i + 5], l, m, r);
        // The rotation comes after eFunction has read the unrotated source. decryptStep rotates
        // back first, so it can recompute the same l, m and r.
        a = rotl32(a, 13);
        c += m;
        if constexpr (i < 8) {
            b += l;
            e ^= r;
        } else {
            e += l;
            b ^= r;
        }
    } else {
        // Backward mixing, steps 24..31: the subtractions in steps 2, 6 and 3, 7 come before the
        // lookups, mirroring forward mixing, where the additions come after them.
        constexpr int i = G - 24;
        if constexpr (i == 2 || i == 6)
            a -= e;
        if constexpr (i == 3 || i == 7)
            a -= b;
        b ^= kS1[b0(a)];
        c -= kS0[b3(a)];
        e = (e - kS1[b2(a)]) ^ kS0[b1(a)];
        a = rotl32(a, 24);
    }
}

// Inverse of encryptStep<G> with the same word roles. Each branch undoes that step's operations in
// reverse order, so running G from 31 down to 0 restores the words the encryption steps started
// from.
template <int G> ZK_INLINE void decryptStep(std::uint32_t* d, const std::uint32_t* k)
{
    std::uint32_t& a = d[G % 4];
    std::uint32_t& b = d[(G + 1) % 4];
    std::uint32_t& c = d[(G + 2) % 4];
    std::uint32_t& e = d[(G + 3) % 4];
    if constexpr (G >= 24) {
        constexpr int i = G - 24;
        a = rotr32(a, 24);
        // Undoes e = (e - S1) ^ S0 of backward mixing. The lookups read the source only after its
        // rotation is undone, when it holds the value encryption used.
        e = (e ^ kS0[b1(a)]) + kS1[b2(a)];
        c += kS0[b3(a)];
        b ^= kS1[b0(a)];
        if constexpr (i == 2 || i == 6)
            a += e;
        if constexpr (i == 3 || i == 7)
            a += b;
    } else if constexpr (G >= 8) {
        constexpr int i = G - 8;
        a = rotr32(a, 13);
        std::uint32_t l, m, r;
        // The source has already been rotated back here, so l, m and r equal the ones encryption
        // produced, and the subtractions and xors cancel its additions and xors.
        eFunction(a, k[2 * i + 4], k[2 * i + 5], l, m, r);
        c -= m;
        if constexpr (i < 8) {
            b -= l;
            e ^= r;
        } else {
            e -= l;
            b ^= r;
        }
    } else {
        constexpr int i = G;
        if constexpr (i == 0 || i == 4)
            a -= e;
        if constexpr (i == 1 || i == 5)
            a -= b;
        a = rotl32(a, 24);
        e ^= kS1[b3(a)];
        c -= kS0[b2(a)];
        // b was the first target updated by encryptStep's forward mixing, so it is restored last,
        // after e and c.
        b = (b - kS1[b1(a)]) ^ kS0[b0(a)];
    }
}

// The comma fold calls encryptStep<0> through encryptStep<31> left to right. Each call is its own
// instantiation, so the branch of every step is fixed at compile time.
template <std::size_t... G>
ZK_INLINE void encryptSteps(std::uint32_t* d, const std::uint32_t* k, std::index_sequence<G...>)
{
    (encryptStep<static_cast<int>(G)>(d, k), ...);
}

// Maps G = 0..31 to steps 31..0, so the last encryption step is undone first.
template <std::size_t... G>
ZK_INLINE void decryptSteps(std::uint32_t* d, const std::uint32_t* k, std::index_sequence<G...>)
{
    (decryptStep<31 - static_cast<int>(G)>(d, k), ...);
}

// Each step runs on block d, then on block f; the two word sets share only the read-only subkeys.
template <std::size_t... G>
ZK_INLINE void encryptSteps2(std::uint32_t* d, std::uint32_t* f, const std::uint32_t* k, std::index_sequence<G...>)
{
    ((encryptStep<static_cast<int>(G)>(d, k), encryptStep<static_cast<int>(G)>(f, k)), ...);
}

template <std::size_t... G>
ZK_INLINE void decryptSteps2(std::uint32_t* d, std::uint32_t* f, const std::uint32_t* k, std::index_sequence<G...>)
{
    ((decryptStep<31 - static_cast<int>(G)>(d, k), decryptStep<31 - static_cast<int>(G)>(f, k)), ...);
}

// Reads little-endian words and adds whitening words, wrapping modulo 2^32. storeWords subtracts
// instead, and each caller picks k_ or k_ + 36 to suit its direction.
ZK_INLINE void loadWords(std::uint32_t* d, const std::uint8_t* in, const std::uint32_t* add)
{
    for (int i = 0; i < 4; ++i)
        d[i] = internal::load32le(in + 4 * i) + add[i];
}

ZK_INLINE void storeWords(std::uint8_t* out, const std::uint32_t* d, const std::uint32_t* sub)
{
    for (int i = 0; i < 4; ++i)
        internal::store32le(out + 4 * i, d[i] - sub[i]);
}

} // namespace

const CipherInfo& Mars::info() const
{
    return catalogue::cipherById(13);
}

std::uint32_t Mars::fixupMask(std::uint32_t w) noexcept
{
    // Bit l of the result is set only when bits l..l+9 of y are all set. The first three steps
    // widen the checked span to 2, 4 and 8 bits, and the last two shifts extend it to 10. Shifts
    // bring in zeros, so a run never counts past bit 31.
    auto runStarts = [](std::uint32_t y) {
        std::uint32_t c = y & (y >> 1);
        c &= c >> 2;
        c &= c >> 4;
        return c & (c >> 1) & (c >> 2); // bits l..l+9 of y all set
    };
    // s marks the lowest bit of every 10-bit window of equal bits, ones or zeros alike, and the
    // loop copies each mark nine places up so r covers every such run. For w = 0x00003FFF, the
    // ones in bits 0..13 keep bits 2..12 and the zeros in bits 14..31 keep bits 15..31, which
    // gives 0xFFFF9FFC.
    const std::uint32_t s = runStarts(w) | runStarts(~w);
    std::uint32_t r = s;
    for (int i = 1; i <= 9; ++i)
        r |= s << i;
    // Keep bits equal to both neighbours; the neighbour above bit 31 counts
    // as 0, so bit 31 survives in a run of zeros at the top, unlike in the
    // submission. Files depend on it.
    return r & (~w ^ (w << 1)) & (~w ^ (w >> 1)) & ~std::uint32_t{3};
}

void Mars::setupKey(const std::uint8_t* key, std::uint32_t sizeBits)
{
    // Whole 32-bit words of the key only.
    const std::size_t n = sizeBits / 32;
    if (n == 0)
        throw CipherError(kMsgInvalidKeySize); // under 32 bits there is no key word to use
    std::uint8_t bytes[160] = {};
    // Only whole bytes are copied, into a zeroed buffer, and only the first n words are read. With
    // 200 bits, n = 6, so the 25th byte is copied but never used.
    std::memcpy(bytes, key, sizeBits / 8);
    std::uint32_t kw[39];
    for (std::size_t i = 0; i < n; ++i)
        kw[i] = internal::load32le(bytes + 4 * i);

    // t points 7 words into tt, so t[-7..-1] can be read directly; those seven words are seeded
    // from the start of the S-box.
    std::uint32_t tt[47]; // T[-7..39]
    std::uint32_t* t = tt + 7;
    for (int i = 0; i < 7; ++i)
        tt[i] = kS[i];
    // The key words repeat cyclically: a 128-bit key (n = 4) feeds kw[0..3], kw[0..3], and so on
    // into t[0..38], and each word is also xored with its own index.
    for (int i = 0; i < 39; ++i)
        t[i] = rotl32(t[i - 7] ^ t[i - 2], 3) ^ kw[static_cast<std::size_t>(i) % n] ^ static_cast<std::uint32_t>(i);
    // The last word records the key length in words.
    t[39] = static_cast<std::uint32_t>(n);
    // Each of the seven passes adds to every word an S-box entry picked by the low 9 bits of its
    // predecessor, already updated in this pass. t[0] comes last because its predecessor is t[39],
    // updated just before it.
    for (int pass = 0; pass < 7; ++pass) {
        for (int i = 1; i < 40; ++i)
            t[i] = rotl32(t[i] + kS[t[i - 1] & 0x1FF], 9);
        t[0] = rotl32(t[0] + kS[t[39] & 0x1FF], 9);
    }
    // 7 and 40 share no factor, so i -> 7i mod 40 is a permutation and each k_ word is written
    // once; for example, t[1] goes to k_[7] and t[6] to k_[2].
    for (int i = 0; i < 40; ++i)
        k_[(7 * i) % 40] = t[i];

    // Multiplication keys: force the two low bits and break long runs. The
    // rotation comes from K[i + 3] (the submission takes K[i - 1]).
    for (int i = 5; i <= 35; i += 2) {
        const std::uint32_t j = k_[i] & 3;
        const std::uint32_t w = k_[i] | 3;
        const std::uint32_t m = fixupMask(w);
        const std::uint32_t p = rotl32(kS[265 + j], static_cast<int>(k_[i + 3] & 31));
        // p flips bits of w only where the mask is set, and the mask never covers bits 0 and 1, so
        // both stay set.
        k_[i] = w ^ (p & m);
    }
    // Wipes every buffer that held raw or partly expanded key material; only k_ keeps the result.
    internal::secureWipe(bytes, sizeof bytes);
    internal::secureWipe(kw, sizeof kw);
    internal::secureWipe(tt, sizeof tt);
}

void Mars::loadExpandedKey(const std::uint32_t* words) noexcept
{
    // Copies 40 words with no fix-up or checks; words must hold at least sizeof k_ bytes.
    std::memcpy(k_, words, sizeof k_);
}

void Mars::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t d[4];
    // Whitening with k_[0..3] going in and k_[36..39] coming out; decryptBlock uses the two sets
    // in the opposite order.
    loadWords(d, in, k_);
    encryptSteps(d, k_, std::make_index_sequence<32>{});
    storeWords(out, d, k_ + 36);
}

void Mars::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    std::uint32_t d[4];
    loadWords(d, in, k_ + 36);
    decryptSteps(d, k_, std::make_index_sequence<32>{});
    storeWords(out, d, k_);
}

void Mars::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    // Two blocks step by step, as in decryptBlocks.
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
        std::uint32_t d[4], f[4];
        loadWords(d, in, k_);
        loadWords(f, in + 16, k_);
        encryptSteps2(d, f, k_, std::make_index_sequence<32>{});
        storeWords(out, d, k_ + 36);
        storeWords(out + 16, f, k_ + 36);
    }
    if (blocks)
        encryptBlock(in, out);
}

void Mars::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
{
    // Two blocks step by step: the multiplications and lookups of one block
    // fill the latency of the other.
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
        std::uint32_t d[4], f[4];
        loadWords(d, in, k_ + 36);
        loadWords(f, in + 16, k_ + 36);
        decryptSteps2(d, f, k_, std::make_index_sequence<32>{});
        storeWords(out, d, k_);
        storeWords(out + 16, f, k_);
    }
    if (blocks)
        decryptBlock(in, out);
}

void Mars::burnKey() noexcept
{
    // Passes fill byte 0xFF over all of k_, so after a burn the words hold all ones rather than
    // zeros.
    internal::secureFill(k_, 0xFF, sizeof k_);
}

namespace internal {

std::unique_ptr<Cipher> makeMars()
{
    return std::make_unique<Mars>();
}

bool selfTestMars()
{
    // Known answers of this key expansion (128-, 192- and 256-bit keys).
    static constexpr std::uint8_t kKey128[16] = {};
    static constexpr std::uint8_t kPlain128[16] = {};
    static constexpr std::uint8_t kCipher128[16] = {0x32, 0x51, 0xB3, 0xDE, 0xDE, 0x96, 0xC2, 0x83,
                                                    0x6B, 0x9E, 0x06, 0x39, 0x38, 0x24, 0x4C, 0x99};
    static constexpr std::uint8_t kKey192[24] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
                                                 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
    static constexpr std::uint8_t kPlain192[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                   0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    static constexpr std::uint8_t kCipher192[16] = {0x47, 0x11, 0x0F, 0x38, 0xB4, 0xF8, 0xF6, 0x0E,
                                                    0xAC, 0x53, 0x19, 0x85, 0x93, 0x4C, 0x24, 0x25};
    static constexpr std::uint8_t kKey256[32] = {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7, 0xF6, 0xF5,
                                                 0xF4, 0xF3, 0xF2, 0xF1, 0xF0, 0xEF, 0xEE, 0xED, 0xEC, 0xEB, 0xEA,
                                                 0xE9, 0xE8, 0xE7, 0xE6, 0xE5, 0xE4, 0xE3, 0xE2, 0xE1, 0xE0};
    static constexpr std::uint8_t kPlain256[16] = {0x80, 0x83, 0x86, 0x89, 0x8C, 0x8F, 0x92, 0x95,
                                                   0x98, 0x9B, 0x9E, 0xA1, 0xA4, 0xA7, 0xAA, 0xAD};
    static constexpr std::uint8_t kCipher256[16] = {0x31, 0xBB, 0x45, 0x73, 0xCE, 0x43, 0xC6, 0xC9,
                                                    0xCC, 0x36, 0xE7, 0xC7, 0xC4, 0xF5, 0xA4, 0x4A};
    // Each entry pairs a key and its length in bits with one plaintext block and its expected
    // ciphertext; the three lengths give n = 4, 6 and 8 key words in setupKey.
    return blockKnownAnswers<Mars>({{kKey128, 128, kPlain128, kCipher128},
                                    {kKey192, 192, kPlain192, kCipher192},
                                    {kKey256, 256, kPlain256, kCipher256}});
}

} // namespace internal

} // namespace zelkora::crypto
