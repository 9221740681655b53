#include "hashes/haval.h"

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
using internal::rotr32;
using internal::store32le;

// The paper's trailer before the bit count: version 1, 5 passes and a 256-bit
// output, as (version | passes << 3 | (bits & 3) << 6) and bits >> 2.
constexpr std::uint8_t kParameterField[2] = {0x29, 0x40};

// The Boolean functions F1 to F5 of the paper, arguments x6 ... x0. Each is
// written with the argument that receives the register written by the
// previous step (x3, x3, x4, x2, x4 under the five-pass permutations) in one
// last AND term, so a step waits for one AND and one XOR on its newest input.
inline std::uint32_t f1(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3, std::uint32_t x2,
                        std::uint32_t x1, std::uint32_t x0)
{
    return ((x1 & (x0 ^ x4)) ^ (x2 & x5) ^ x0) ^ (x3 & x6);
}

inline std::uint32_t f2(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3, std::uint32_t x2,
                        std::uint32_t x1, std::uint32_t x0)
{
    return ((x2 & ((x4 & x5) ^ x1 ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ x0) ^ (x3 & ((x1 & x2) ^ x5));
}

inline std::uint32_t f3(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3, std::uint32_t x2,
                        std::uint32_t x1, std::uint32_t x0)
{
    return ((x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x2 & x5) ^ x0) ^ (x1 & x4);
}

inline std::uint32_t f4(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3, std::uint32_t x2,
                        std::uint32_t x1, std::uint32_t x0)
{
    return ((x4 & ((x3 & ~x6) ^ x1 ^ x5 ^ x6 ^ x0)) ^ (x3 & (x5 ^ x6)) ^ x0) ^ (x2 & ((x1 & x3) ^ (x4 & x5) ^ x6));
}

inline std::uint32_t f5(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3, std::uint32_t x2,
                        std::uint32_t x1, std::uint32_t x0)
{
    return ((x0 & ~((x1 & x2 & x3) ^ x5)) ^ (x2 & x5) ^ (x3 & x6)) ^ (x1 & x4);
}

// Step of pass p: x7 := (Fp(phi_p(x6 ... x0)) >>> 7) + (x7 >>> 11) + w + k,
// with the input permutations phi of the five-pass variant. The callers rotate
// the register names from step to step.
#define HAVAL_STEP(t, x7, w, k) x7 = rotr32(t, 7) + (rotr32(x7, 11) + (w) + (k))
#define HAVAL_STEP1(x7, x6, x5, x4, x3, x2, x1, x0, w) HAVAL_STEP(f1(x3, x4, x1, x0, x5, x2, x6), x7, w, 0u)
#define HAVAL_STEP2(x7, x6, x5, x4, x3, x2, x1, x0, w, k) HAVAL_STEP(f2(x6, x2, x1, x0, x3, x4, x5), x7, w, k)
#define HAVAL_STEP3(x7, x6, x5, x4, x3, x2, x1, x0, w, k) HAVAL_STEP(f3(x2, x6, x0, x4, x3, x1, x5), x7, w, k)
#define HAVAL_STEP4(x7, x6, x5, x4, x3, x2, x1, x0, w, k) HAVAL_STEP(f4(x1, x5, x3, x2, x0, x4, x6), x7, w, k)
#define HAVAL_STEP5(x7, x6, x5, x4, x3, x2, x1, x0, w, k) HAVAL_STEP(f5(x2, x5, x0, x6, x4, x3, x1), x7, w, k)

} // namespace

Haval::Haval(std::uint8_t padByte) : MdHash({128, padByte, false, 8, kParameterField, sizeof kParameterField}) {}

const HashInfo& Haval::info() const
{
    return catalogue::hashById(14);
}

// The first eight 32-bit words of the fraction of pi.
void Haval::resetState()
{
    state_[0] = 0x243F6A88u;
    state_[1] = 0x85A308D3u;
    state_[2] = 0x13198A2Eu;
    state_[3] = 0x03707344u;
    state_[4] = 0xA4093822u;
    state_[5] = 0x299F31D0u;
    state_[6] = 0x082EFA98u;
    state_[7] = 0xEC4E6C89u;
}

// Passes 2 to 5 add the next 128 words of the fraction of pi, in order.
void Haval::compress(const std::uint8_t* p, std::size_t count)
{
    for (; count > 0; --count, p += 128) {
        const std::uint32_t w0 = load32le(p), w1 = load32le(p + 4), w2 = load32le(p + 8), w3 = load32le(p + 12);
        const std::uint32_t w4 = load32le(p + 16), w5 = load32le(p + 20), w6 = load32le(p + 24);
        const std::uint32_t w7 = load32le(p + 28), w8 = load32le(p + 32), w9 = load32le(p + 36);
        const std::uint32_t w10 = load32le(p + 40), w11 = load32le(p + 44), w12 = load32le(p + 48);
        const std::uint32_t w13 = load32le(p + 52), w14 = load32le(p + 56), w15 = load32le(p + 60);
        const std::uint32_t w16 = load32le(p + 64), w17 = load32le(p + 68), w18 = load32le(p + 72);
        const std::uint32_t w19 = load32le(p + 76), w20 = load32le(p + 80), w21 = load32le(p + 84);
        const std::uint32_t w22 = load32le(p + 88), w23 = load32le(p + 92), w24 = load32le(p + 96);
        const std::uint32_t w25 = load32le(p + 100), w26 = load32le(p + 104), w27 = load32le(p + 108);
        const std::uint32_t w28 = load32le(p + 112), w29 = load32le(p + 116), w30 = load32le(p + 120);
        const std::uint32_t w31 = load32le(p + 124);
        std::uint32_t t0 = state_[0], t1 = state_[1], t2 = state_[2], t3 = state_[3];
        std::uint32_t t4 = state_[4], t5 = state_[5], t6 = state_[6], t7 = state_[7];
        // Pass 1
        HAVAL_STEP1(t7, t6, t5, t4, t3, t2, t1, t0, w0);
        HAVAL_STEP1(t6, t5, t4, t3, t2, t1, t0, t7, w1);
        HAVAL_STEP1(t5, t4, t3, t2, t1, t0, t7, t6, w2);
        HAVAL_STEP1(t4, t3, t2, t1, t0, t7, t6, t5, w3);
        HAVAL_STEP1(t3, t2, t1, t0, t7, t6, t5, t4, w4);
        HAVAL_STEP1(t2, t1, t0, t7, t6, t5, t4, t3, w5);
        HAVAL_STEP1(t1, t0, t7, t6, t5, t4, t3, t2, w6);
        HAVAL_STEP1(t0, t7, t6, t5, t4, t3, t2, t1, w7);
        HAVAL_STEP1(t7, t6, t5, t4, t3, t2, t1, t0, w8);
        HAVAL_STEP1(t6, t5, t4, t3, t2, t1, t0, t7, w9);
        HAVAL_STEP1(t5, t4, t3, t2, t1, t0, t7, t6, w10);
        HAVAL_STEP1(t4, t3, t2, t1, t0, t7, t6, t5, w11);
        HAVAL_STEP1(t3, t2, t1, t0, t7, t6, t5, t4, w12);
        HAVAL_STEP1(t2, t1, t0, t7, t6, t5, t4, t3, w13);
        HAVAL_STEP1(t1, t0, t7, t6, t5, t4, t3, t2, w14);
        HAVAL_STEP1(t0, t7, t6, t5, t4, t3, t2, t1, w15);
        HAVAL_STEP1(t7, t6, t5, t4, t3, t2, t1, t0, w16);
        HAVAL_STEP1(t6, t5, t4, t3, t2, t1, t0, t7, w17);
        HAVAL_STEP1(t5, t4, t3, t2, t1, t0, t7, t6, w18);
        HAVAL_STEP1(t4, t3, t2, t1, t0, t7, t6, t5, w19);
        HAVAL_STEP1(t3, t2, t1, t0, t7, t6, t5, t4, w20);
        HAVAL_STEP1(t2, t1, t0, t7, t6, t5, t4, t3, w21);
        HAVAL_STEP1(t1, t0, t7, t6, t5, t4, t3, t2, w22);
        HAVAL_STEP1(t0, t7, t6, t5, t4, t3, t2, t1, w23);
        HAVAL_STEP1(t7, t6, t5, t4, t3, t2, t1, t0, w24);
        HAVAL_STEP1(t6, t5, t4, t3, t2, t1, t0, t7, w25);
        HAVAL_STEP1(t5, t4, t3, t2, t1, t0, t7, t6, w26);
        HAVAL_STEP1(t4, t3, t2, t1, t0, t7, t6, t5, w27);
        HAVAL_STEP1(t3, t2, t1, t0, t7, t6, t5, t4, w28);
        HAVAL_STEP1(t2, t1, t0, t7, t6, t5, t4, t3, w29);
        HAVAL_STEP1(t1, t0, t7, t6, t5, t4, t3, t2, w30);
        HAVAL_STEP1(t0, t7, t6, t5, t4, t3, t2, t1, w31);
        // Pass 2
        HAVAL_STEP2(t7, t6, t5, t4, t3, t2, t1, t0, w5, 0x452821E6u);
        HAVAL_STEP2(t6, t5, t4, t3, t2, t1, t0, t7, w14, 0x38D01377u);
        HAVAL_STEP2(t5, t4, t3, t2, t1, t0, t7, t6, w26, 0xBE5466CFu);
        HAVAL_STEP2(t4, t3, t2, t1, t0, t7, t6, t5, w18, 0x34E90C6Cu);
        HAVAL_STEP2(t3, t2, t1, t0, t7, t6, t5, t4, w11, 0xC0AC29B7u);
        HAVAL_STEP2(t2, t1, t0, t7, t6, t5, t4, t3, w28, 0xC97C50DDu);
        HAVAL_STEP2(t1, t0, t7, t6, t5, t4, t3, t2, w7, 0x3F84D5B5u);
        HAVAL_STEP2(t0, t7, t6, t5, t4, t3, t2, t1, w16, 0xB5470917u);
        HAVAL_STEP2(t7, t6, t5, t4, t3, t2, t1, t0, w0, 0x9216D5D9u);
        HAVAL_STEP2(t6, t5, t4, t3, t2, t1, t0, t7, w23, 0x8979FB1Bu);
        HAVAL_STEP2(t5, t4, t3, t2, t1, t0, t7, t6, w20, 0xD1310BA6u);
        HAVAL_STEP2(t4, t3, t2, t1, t0, t7, t6, t5, w22, 0x98DFB5ACu);
        HAVAL_STEP2(t3, t2, t1, t0, t7, t6, t5, t4, w1, 0x2FFD72DBu);
        HAVAL_STEP2(t2, t1, t0, t7, t6, t5, t4, t3, w10, 0xD01ADFB7u);
        HAVAL_STEP2(t1, t0, t7, t6, t5, t4, t3, t2, w4, 0xB8E1AFEDu);
        HAVAL_STEP2(t0, t7, t6, t5, t4, t3, t2, t1, w8, 0x6A267E96u);
        HAVAL_STEP2(t7, t6, t5, t4, t3, t2, t1, t0, w30, 0xBA7C9045u);
        HAVAL_STEP2(t6, t5, t4, t3, t2, t1, t0, t7, w3, 0xF12C7F99u);
        HAVAL_STEP2(t5, t4, t3, t2, t1, t0, t7, t6, w21, 0x24A19947u);
        HAVAL_STEP2(t4, t3, t2, t1, t0, t7, t6, t5, w9, 0xB3916CF7u);
        HAVAL_STEP2(t3, t2, t1, t0, t7, t6, t5, t4, w17, 0x0801F2E2u);
        HAVAL_STEP2(t2, t1, t0, t7, t6, t5, t4, t3, w24, 0x858EFC16u);
        HAVAL_STEP2(t1, t0, t7, t6, t5, t4, t3, t2, w29, 0x636920D8u);
        HAVAL_STEP2(t0, t7, t6, t5, t4, t3, t2, t1, w6, 0x71574E69u);
        HAVAL_STEP2(t7, t6, t5, t4, t3, t2, t1, t0, w19, 0xA458FEA3u);
        HAVAL_STEP2(t6, t5, t4, t3, t2, t1, t0, t7, w12, 0xF4933D7Eu);
        HAVAL_STEP2(t5, t4, t3, t2, t1, t0, t7, t6, w15, 0x0D95748Fu);
        HAVAL_STEP2(t4, t3, t2, t1, t0, t7, t6, t5, w13, 0x728EB658u);
        HAVAL_STEP2(t3, t2, t1, t0, t7, t6, t5, t4, w2, 0x718BCD58u);
        HAVAL_STEP2(t2, t1, t0, t7, t6, t5, t4, t3, w25, 0x82154AEEu);
        HAVAL_STEP2(t1, t0, t7, t6, t5, t4, t3, t2, w31, 0x7B54A41Du);
        HAVAL_STEP2(t0, t7, t6, t5, t4, t3, t2, t1, w27, 0xC25A59B5u);
        // Pass 3
        HAVAL_STEP3(t7, t6, t5, t4, t3, t2, t1, t0, w19, 0x9C30D539u);
        HAVAL_STEP3(t6, t5, t4, t3, t2, t1, t0, t7, w9, 0x2AF26013u);
        HAVAL_STEP3(t5, t4, t3, t2, t1, t0, t7, t6, w4, 0xC5D1B023u);
        HAVAL_STEP3(t4, t3, t2, t1, t0, t7, t6, t5, w20, 0x286085F0u);
        HAVAL_STEP3(t3, t2, t1, t0, t7, t6, t5, t4, w28, 0xCA417918u);
        HAVAL_STEP3(t2, t1, t0, t7, t6, t5, t4, t3, w17, 0xB8DB38EFu);
        HAVAL_STEP3(t1, t0, t7, t6, t5, t4, t3, t2, w8, 0x8E79DCB0u);
        HAVAL_STEP3(t0, t7, t6, t5, t4, t3, t2, t1, w22, 0x603A180Eu);
        HAVAL_STEP3(t7, t6, t5, t4, t3, t2, t1, t0, w29, 0x6C9E0E8Bu);
        HAVAL_STEP3(t6, t5, t4, t3, t2, t1, t0, t7, w14, 0xB01E8A3Eu);
        HAVAL_STEP3(t5, t4, t3, t2, t1, t0, t7, t6, w25, 0xD71577C1u);
        HAVAL_STEP3(t4, t3, t2, t1, t0, t7, t6, t5, w12, 0xBD314B27u);
        HAVAL_STEP3(t3, t2, t1, t0, t7, t6, t5, t4, w24, 0x78AF2FDAu);
        HAVAL_STEP3(t2, t1, t0, t7, t6, t5, t4, t3, w30, 0x55605C60u);
        HAVAL_STEP3(t1, t0, t7, t6, t5, t4, t3, t2, w16, 0xE65525F3u);
        HAVAL_STEP3(t0, t7, t6, t5, t4, t3, t2, t1, w26, 0xAA55AB94u);
        HAVAL_STEP3(t7, t6, t5, t4, t3, t2, t1, t0, w31, 0x57489862u);
        HAVAL_STEP3(t6, t5, t4, t3, t2, t1, t0, t7, w15, 0x63E81440u);
        HAVAL_STEP3(t5, t4, t3, t2, t1, t0, t7, t6, w7, 0x55CA396Au);
        HAVAL_STEP3(t4, t3, t2, t1, t0, t7, t6, t5, w3, 0x2AAB10B6u);
        HAVAL_STEP3(t3, t2, t1, t0, t7, t6, t5, t4, w1, 0xB4CC5C34u);
        HAVAL_STEP3(t2, t1, t0, t7, t6, t5, t4, t3, w0, 0x1141E8CEu);
        HAVAL_STEP3(t1, t0, t7, t6, t5, t4, t3, t2, w18, 0xA15486AFu);
        HAVAL_STEP3(t0, t7, t6, t5, t4, t3, t2, t1, w27, 0x7C72E993u);
        HAVAL_STEP3(t7, t6, t5, t4, t3, t2, t1, t0, w13, 0xB3EE1411u);
        HAVAL_STEP3(t6, t5, t4, t3, t2, t1, t0, t7, w6, 0x636FBC2Au);
        HAVAL_STEP3(t5, t4, t3, t2, t1, t0, t7, t6, w21, 0x2BA9C55Du);
        HAVAL_STEP3(t4, t3, t2, t1, t0, t7, t6, t5, w10, 0x741831F6u);
        HAVAL_STEP3(t3, t2, t1, t0, t7, t6, t5, t4, w23, 0xCE5C3E16u);
        HAVAL_STEP3(t2, t1, t0, t7, t6, t5, t4, t3, w11, 0x9B87931Eu);
        HAVAL_STEP3(t1, t0, t7, t6, t5, t4, t3, t2, w5, 0xAFD6BA33u);
        HAVAL_STEP3(t0, t7, t6, t5, t4, t3, t2, t1, w2, 0x6C24CF5Cu);
        // Pass 4
        HAVAL_STEP4(t7, t6, t5, t4, t3, t2, t1, t0, w24, 0x7A325381u);
        HAVAL_STEP4(t6, t5, t4, t3, t2, t1, t0, t7, w4, 0x28958677u);
        HAVAL_STEP4(t5, t4, t3, t2, t1, t0, t7, t6, w0, 0x3B8F4898u);
        HAVAL_STEP4(t4, t3, t2, t1, t0, t7, t6, t5, w14, 0x6B4BB9AFu);
        HAVAL_STEP4(t3, t2, t1, t0, t7, t6, t5, t4, w2, 0xC4BFE81Bu);
        HAVAL_STEP4(t2, t1, t0, t7, t6, t5, t4, t3, w7, 0x66282193u);
        HAVAL_STEP4(t1, t0, t7, t6, t5, t4, t3, t2, w28, 0x61D809CCu);
        HAVAL_STEP4(t0, t7, t6, t5, t4, t3, t2, t1, w23, 0xFB21A991u);
        HAVAL_STEP4(t7, t6, t5, t4, t3, t2, t1, t0, w26, 0x487CAC60u);
        HAVAL_STEP4(t6, t5, t4, t3, t2, t1, t0, t7, w6, 0x5DEC8032u);
        HAVAL_STEP4(t5, t4, t3, t2, t1, t0, t7, t6, w30, 0xEF845D5Du);
        HAVAL_STEP4(t4, t3, t2, t1, t0, t7, t6, t5, w20, 0xE98575B1u);
        HAVAL_STEP4(t3, t2, t1, t0, t7, t6, t5, t4, w18, 0xDC262302u);
        HAVAL_STEP4(t2, t1, t0, t7, t6, t5, t4, t3, w25, 0xEB651B88u);
        HAVAL_STEP4(t1, t0, t7, t6, t5, t4, t3, t2, w19, 0x23893E81u);
        HAVAL_STEP4(t0, t7, t6, t5, t4, t3, t2, t1, w3, 0xD396ACC5u);
        HAVAL_STEP4(t7, t6, t5, t4, t3, t2, t1, t0, w22, 0x0F6D6FF3u);
        HAVAL_STEP4(t6, t5, t4, t3, t2, t1, t0, t7, w11, 0x83F44239u);
        HAVAL_STEP4(t5, t4, t3, t2, t1, t0, t7, t6, w31, 0x2E0B4482u);
        HAVAL_STEP4(t4, t3, t2, t1, t0, t7, t6, t5, w21, 0xA4842004u);
        HAVAL_STEP4(t3, t2, t1, t0, t7, t6, t5, t4, w8, 0x69C8F04Au);
        HAVAL_STEP4(t2, t1, t0, t7, t6, t5, t4, t3, w27, 0x9E1F9B5Eu);
        HAVAL_STEP4(t1, t0, t7, t6, t5, t4, t3, t2, w12, 0x21C66842u);
        HAVAL_STEP4(t0, t7, t6, t5, t4, t3, t2, t1, w9, 0xF6E96C9Au);
        HAVAL_STEP4(t7, t6, t5, t4, t3, t2, t1, t0, w1, 0x670C9C61u);
        HAVAL_STEP4(t6, t5, t4, t3, t2, t1, t0, t7, w29, 0xABD388F0u);
        HAVAL_STEP4(t5, t4, t3, t2, t1, t0, t7, t6, w5, 0x6A51A0D2u);
        HAVAL_STEP4(t4, t3, t2, t1, t0, t7, t6, t5, w15, 0xD8542F68u);
        HAVAL_STEP4(t3, t2, t1, t0, t7, t6, t5, t4, w17, 0x960FA728u);
        HAVAL_STEP4(t2, t1, t0, t7, t6, t5, t4, t3, w10, 0xAB5133A3u);
        HAVAL_STEP4(t1, t0, t7, t6, t5, t4, t3, t2, w16, 0x6EEF0B6Cu);
        HAVAL_STEP4(t0, t7, t6, t5, t4, t3, t2, t1, w13, 0x137A3BE4u);
        // Pass 5
        HAVAL_STEP5(t7, t6, t5, t4, t3, t2, t1, t0, w27, 0xBA3BF050u);
        HAVAL_STEP5(t6, t5, t4, t3, t2, t1, t0, t7, w3, 0x7EFB2A98u);
        HAVAL_STEP5(t5, t4, t3, t2, t1, t0, t7, t6, w21, 0xA1F1651Du);
        HAVAL_STEP5(t4, t3, t2, t1, t0, t7, t6, t5, w26, 0x39AF0176u);
        HAVAL_STEP5(t3, t2, t1, t0, t7, t6, t5, t4, w17, 0x66CA593Eu);
        HAVAL_STEP5(t2, t1, t0, t7, t6, t5, t4, t3, w11, 0x82430E88u);
        HAVAL_STEP5(t1, t0, t7, t6, t5, t4, t3, t2, w20, 0x8CEE8619u);
        HAVAL_STEP5(t0, t7, t6, t5, t4, t3, t2, t1, w29, 0x456F9FB4u);
        HAVAL_STEP5(t7, t6, t5, t4, t3, t2, t1, t0, w19, 0x7D84A5C3u);
        HAVAL_STEP5(t6, t5, t4, t3, t2, t1, t0, t7, w0, 0x3B8B5EBEu);
        HAVAL_STEP5(t5, t4, t3, t2, t1, t0, t7, t6, w12, 0xE06F75D8u);
        HAVAL_STEP5(t4, t3, t2, t1, t0, t7, t6, t5, w7, 0x85C12073u);
        HAVAL_STEP5(t3, t2, t1, t0, t7, t6, t5, t4, w13, 0x401A449Fu);
        HAVAL_STEP5(t2, t1, t0, t7, t6, t5, t4, t3, w8, 0x56C16AA6u);
        HAVAL_STEP5(t1, t0, t7, t6, t5, t4, t3, t2, w31, 0x4ED3AA62u);
        HAVAL_STEP5(t0, t7, t6, t5, t4, t3, t2, t1, w10, 0x363F7706u);
        HAVAL_STEP5(t7, t6, t5, t4, t3, t2, t1, t0, w5, 0x1BFEDF72u);
        HAVAL_STEP5(t6, t5, t4, t3, t2, t1, t0, t7, w9, 0x429B023Du);
        HAVAL_STEP5(t5, t4, t3, t2, t1, t0, t7, t6, w14, 0x37D0D724u);
        HAVAL_STEP5(t4, t3, t2, t1, t0, t7, t6, t5, w30, 0xD00A1248u);
        HAVAL_STEP5(t3, t2, t1, t0, t7, t6, t5, t4, w18, 0xDB0FEAD3u);
        HAVAL_STEP5(t2, t1, t0, t7, t6, t5, t4, t3, w6, 0x49F1C09Bu);
        HAVAL_STEP5(t1, t0, t7, t6, t5, t4, t3, t2, w28, 0x075372C9u);
        HAVAL_STEP5(t0, t7, t6, t5, t4, t3, t2, t1, w24, 0x80991B7Bu);
        HAVAL_STEP5(t7, t6, t5, t4, t3, t2, t1, t0, w2, 0x25D479D8u);
        HAVAL_STEP5(t6, t5, t4, t3, t2, t1, t0, t7, w23, 0xF6E8DEF7u);
        HAVAL_STEP5(t5, t4, t3, t2, t1, t0, t7, t6, w16, 0xE3FE501Au);
        HAVAL_STEP5(t4, t3, t2, t1, t0, t7, t6, t5, w22, 0xB6794C3Bu);
        HAVAL_STEP5(t3, t2, t1, t0, t7, t6, t5, t4, w4, 0x976CE0BDu);
        HAVAL_STEP5(t2, t1, t0, t7, t6, t5, t4, t3, w1, 0x04C006BAu);
        HAVAL_STEP5(t1, t0, t7, t6, t5, t4, t3, t2, w25, 0xC1A94FB6u);
        HAVAL_STEP5(t0, t7, t6, t5, t4, t3, t2, t1, w15, 0x409F60C4u);
        state_[0] += t0;
        state_[1] += t1;
        state_[2] += t2;
        state_[3] += t3;
        state_[4] += t4;
        state_[5] += t5;
        state_[6] += t6;
        state_[7] += t7;
    }
}

// A 256-bit output is the chaining value itself: no folding.
void Haval::writeDigest(std::uint8_t* digest) const
{
    for (int i = 0; i < 8; ++i)
        store32le(digest + 4 * i, state_[i]);
}

void Haval::wipeState() noexcept
{
    internal::wipeObject(state_);
}

namespace internal {

std::unique_ptr<Hash> makeHaval()
{
    return std::make_unique<Haval>();
}

// Digests with this program's 0x80 pad byte (the paper's values differ).
bool selfTestHaval()
{
    return hashKnownAnswers<Haval>(
        {{"abcdefghijklmnopqrstuvwxyz", "1a1dc8099bdaa7f35b4da4e805f1a28fee909d8dee920198185cbcaed8a10a8d"},
         {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
          "c5647fc6c1877fff96742f27e9266b6874894f41a08f5913033d9d532aeddb39"}});
}

} // namespace internal
} // namespace zelkora::crypto
