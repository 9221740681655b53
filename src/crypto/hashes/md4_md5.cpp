#include "hashes/md4_md5.h"

#include <cstring>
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

// RFC 1320, 3.3 / RFC 1321, 3.3: the same initial words for both.
constexpr std::uint32_t kIv[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

constexpr internal::MdPadding kPadding{64, 0x80, false, 8, nullptr, 0};

} // namespace

// ---------------------------------------------------------------- MD4

Md4::Md4() : MdHash(kPadding) {}

const HashInfo& Md4::info() const
{
    return catalogue::hashById(17);
}

void Md4::resetState()
{
    std::memcpy(state_, kIv, sizeof state_);
}

void Md4::writeDigest(std::uint8_t* digest) const
{
    for (int i = 0; i < 4; ++i)
        store32le(digest + 4 * i, state_[i]);
}

void Md4::wipeState() noexcept
{
    internal::secureWipe(state_, sizeof state_);
}

// RFC 1320, 3.4: three rounds of sixteen steps. The functions and sums are
// ordered so that the word computed by the previous step enters last.
// clang-format off
#define ZK_MD4_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define ZK_MD4_G(x, y, z) (((x) & ((y) | (z))) | ((y) & (z)))
#define ZK_MD4_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define ZK_MD4_R1(a, b, c, d, k, s) a = rotl32(a + x[k] + ZK_MD4_F(b, c, d), s)
#define ZK_MD4_R2(a, b, c, d, k, s) a = rotl32(a + x[k] + 0x5a827999u + ZK_MD4_G(b, c, d), s)
#define ZK_MD4_R3(a, b, c, d, k, s) a = rotl32(a + x[k] + 0x6ed9eba1u + ZK_MD4_H(b, c, d), s)

void Md4::compress(const std::uint8_t* blocks, std::size_t count)
{
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = load32le(blocks + 4 * i);
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        ZK_MD4_R1(a, b, c, d, 0, 3);  ZK_MD4_R1(d, a, b, c, 1, 7);  ZK_MD4_R1(c, d, a, b, 2, 11);  ZK_MD4_R1(b, c, d, a, 3, 19);
        ZK_MD4_R1(a, b, c, d, 4, 3);  ZK_MD4_R1(d, a, b, c, 5, 7);  ZK_MD4_R1(c, d, a, b, 6, 11);  ZK_MD4_R1(b, c, d, a, 7, 19);
        ZK_MD4_R1(a, b, c, d, 8, 3);  ZK_MD4_R1(d, a, b, c, 9, 7);  ZK_MD4_R1(c, d, a, b, 10, 11); ZK_MD4_R1(b, c, d, a, 11, 19);
        ZK_MD4_R1(a, b, c, d, 12, 3); ZK_MD4_R1(d, a, b, c, 13, 7); ZK_MD4_R1(c, d, a, b, 14, 11); ZK_MD4_R1(b, c, d, a, 15, 19);

        ZK_MD4_R2(a, b, c, d, 0, 3);  ZK_MD4_R2(d, a, b, c, 4, 5);  ZK_MD4_R2(c, d, a, b, 8, 9);   ZK_MD4_R2(b, c, d, a, 12, 13);
        ZK_MD4_R2(a, b, c, d, 1, 3);  ZK_MD4_R2(d, a, b, c, 5, 5);  ZK_MD4_R2(c, d, a, b, 9, 9);   ZK_MD4_R2(b, c, d, a, 13, 13);
        ZK_MD4_R2(a, b, c, d, 2, 3);  ZK_MD4_R2(d, a, b, c, 6, 5);  ZK_MD4_R2(c, d, a, b, 10, 9);  ZK_MD4_R2(b, c, d, a, 14, 13);
        ZK_MD4_R2(a, b, c, d, 3, 3);  ZK_MD4_R2(d, a, b, c, 7, 5);  ZK_MD4_R2(c, d, a, b, 11, 9);  ZK_MD4_R2(b, c, d, a, 15, 13);

        ZK_MD4_R3(a, b, c, d, 0, 3);  ZK_MD4_R3(d, a, b, c, 8, 9);  ZK_MD4_R3(c, d, a, b, 4, 11);  ZK_MD4_R3(b, c, d, a, 12, 15);
        ZK_MD4_R3(a, b, c, d, 2, 3);  ZK_MD4_R3(d, a, b, c, 10, 9); ZK_MD4_R3(c, d, a, b, 6, 11);  ZK_MD4_R3(b, c, d, a, 14, 15);
        ZK_MD4_R3(a, b, c, d, 1, 3);  ZK_MD4_R3(d, a, b, c, 9, 9);  ZK_MD4_R3(c, d, a, b, 5, 11);  ZK_MD4_R3(b, c, d, a, 13, 15);
        ZK_MD4_R3(a, b, c, d, 3, 3);  ZK_MD4_R3(d, a, b, c, 11, 9); ZK_MD4_R3(c, d, a, b, 7, 11);  ZK_MD4_R3(b, c, d, a, 15, 15);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state_[0] = a;
    state_[1] = b;
    state_[2] = c;
    state_[3] = d;
}

// clang-format on

#undef ZK_MD4_F
#undef ZK_MD4_G
#undef ZK_MD4_H
#undef ZK_MD4_R1
#undef ZK_MD4_R2
#undef ZK_MD4_R3

// ---------------------------------------------------------------- MD5

Md5::Md5() : MdHash(kPadding) {}

const HashInfo& Md5::info() const
{
    return catalogue::hashById(16);
}

void Md5::resetState()
{
    std::memcpy(state_, kIv, sizeof state_);
}

void Md5::writeDigest(std::uint8_t* digest) const
{
    for (int i = 0; i < 4; ++i)
        store32le(digest + 4 * i, state_[i]);
}

void Md5::wipeState() noexcept
{
    internal::secureWipe(state_, sizeof state_);
}

// RFC 1321, 3.4. G is written in its additive form (the two terms never share
// a set bit), I as c ^ (b | ~d); both shorten the dependency chain.
#define ZK_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define ZK_MD5_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define ZK_MD5_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define ZK_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define ZK_MD5_STEP(f, a, b, c, d, k, t, s) a = b + rotl32(a + x[k] + t + f(b, c, d), s)

void Md5::compress(const std::uint8_t* blocks, std::size_t count)
{
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = load32le(blocks + 4 * i);
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        ZK_MD5_STEP(ZK_MD5_F, a, b, c, d, 0, 0xd76aa478u, 7);
        ZK_MD5_STEP(ZK_MD5_F, d, a, b, c, 1, 0xe8c7b756u, 12);
        ZK_MD5_STEP(ZK_MD5_F, c, d, a, b, 2, 0x242070dbu, 17);
        ZK_MD5_STEP(ZK_MD5_F, b, c, d, a, 3, 0xc1bdceeeu, 22);
        ZK_MD5_STEP(ZK_MD5_F, a, b, c, d, 4, 0xf57c0fafu, 7);
        ZK_MD5_STEP(ZK_MD5_F, d, a, b, c, 5, 0x4787c62au, 12);
        ZK_MD5_STEP(ZK_MD5_F, c, d, a, b, 6, 0xa8304613u, 17);
        ZK_MD5_STEP(ZK_MD5_F, b, c, d, a, 7, 0xfd469501u, 22);
        ZK_MD5_STEP(ZK_MD5_F, a, b, c, d, 8, 0x698098d8u, 7);
        ZK_MD5_STEP(ZK_MD5_F, d, a, b, c, 9, 0x8b44f7afu, 12);
        ZK_MD5_STEP(ZK_MD5_F, c, d, a, b, 10, 0xffff5bb1u, 17);
        ZK_MD5_STEP(ZK_MD5_F, b, c, d, a, 11, 0x895cd7beu, 22);
        ZK_MD5_STEP(ZK_MD5_F, a, b, c, d, 12, 0x6b901122u, 7);
        ZK_MD5_STEP(ZK_MD5_F, d, a, b, c, 13, 0xfd987193u, 12);
        ZK_MD5_STEP(ZK_MD5_F, c, d, a, b, 14, 0xa679438eu, 17);
        ZK_MD5_STEP(ZK_MD5_F, b, c, d, a, 15, 0x49b40821u, 22);

        ZK_MD5_STEP(ZK_MD5_G, a, b, c, d, 1, 0xf61e2562u, 5);
        ZK_MD5_STEP(ZK_MD5_G, d, a, b, c, 6, 0xc040b340u, 9);
        ZK_MD5_STEP(ZK_MD5_G, c, d, a, b, 11, 0x265e5a51u, 14);
        ZK_MD5_STEP(ZK_MD5_G, b, c, d, a, 0, 0xe9b6c7aau, 20);
        ZK_MD5_STEP(ZK_MD5_G, a, b, c, d, 5, 0xd62f105du, 5);
        ZK_MD5_STEP(ZK_MD5_G, d, a, b, c, 10, 0x02441453u, 9);
        ZK_MD5_STEP(ZK_MD5_G, c, d, a, b, 15, 0xd8a1e681u, 14);
        ZK_MD5_STEP(ZK_MD5_G, b, c, d, a, 4, 0xe7d3fbc8u, 20);
        ZK_MD5_STEP(ZK_MD5_G, a, b, c, d, 9, 0x21e1cde6u, 5);
        ZK_MD5_STEP(ZK_MD5_G, d, a, b, c, 14, 0xc33707d6u, 9);
        ZK_MD5_STEP(ZK_MD5_G, c, d, a, b, 3, 0xf4d50d87u, 14);
        ZK_MD5_STEP(ZK_MD5_G, b, c, d, a, 8, 0x455a14edu, 20);
        ZK_MD5_STEP(ZK_MD5_G, a, b, c, d, 13, 0xa9e3e905u, 5);
        ZK_MD5_STEP(ZK_MD5_G, d, a, b, c, 2, 0xfcefa3f8u, 9);
        ZK_MD5_STEP(ZK_MD5_G, c, d, a, b, 7, 0x676f02d9u, 14);
        ZK_MD5_STEP(ZK_MD5_G, b, c, d, a, 12, 0x8d2a4c8au, 20);

        ZK_MD5_STEP(ZK_MD5_H, a, b, c, d, 5, 0xfffa3942u, 4);
        ZK_MD5_STEP(ZK_MD5_H, d, a, b, c, 8, 0x8771f681u, 11);
        ZK_MD5_STEP(ZK_MD5_H, c, d, a, b, 11, 0x6d9d6122u, 16);
        ZK_MD5_STEP(ZK_MD5_H, b, c, d, a, 14, 0xfde5380cu, 23);
        ZK_MD5_STEP(ZK_MD5_H, a, b, c, d, 1, 0xa4beea44u, 4);
        ZK_MD5_STEP(ZK_MD5_H, d, a, b, c, 4, 0x4bdecfa9u, 11);
        ZK_MD5_STEP(ZK_MD5_H, c, d, a, b, 7, 0xf6bb4b60u, 16);
        ZK_MD5_STEP(ZK_MD5_H, b, c, d, a, 10, 0xbebfbc70u, 23);
        ZK_MD5_STEP(ZK_MD5_H, a, b, c, d, 13, 0x289b7ec6u, 4);
        ZK_MD5_STEP(ZK_MD5_H, d, a, b, c, 0, 0xeaa127fau, 11);
        ZK_MD5_STEP(ZK_MD5_H, c, d, a, b, 3, 0xd4ef3085u, 16);
        ZK_MD5_STEP(ZK_MD5_H, b, c, d, a, 6, 0x04881d05u, 23);
        ZK_MD5_STEP(ZK_MD5_H, a, b, c, d, 9, 0xd9d4d039u, 4);
        ZK_MD5_STEP(ZK_MD5_H, d, a, b, c, 12, 0xe6db99e5u, 11);
        ZK_MD5_STEP(ZK_MD5_H, c, d, a, b, 15, 0x1fa27cf8u, 16);
        ZK_MD5_STEP(ZK_MD5_H, b, c, d, a, 2, 0xc4ac5665u, 23);

        ZK_MD5_STEP(ZK_MD5_I, a, b, c, d, 0, 0xf4292244u, 6);
        ZK_MD5_STEP(ZK_MD5_I, d, a, b, c, 7, 0x432aff97u, 10);
        ZK_MD5_STEP(ZK_MD5_I, c, d, a, b, 14, 0xab9423a7u, 15);
        ZK_MD5_STEP(ZK_MD5_I, b, c, d, a, 5, 0xfc93a039u, 21);
        ZK_MD5_STEP(ZK_MD5_I, a, b, c, d, 12, 0x655b59c3u, 6);
        ZK_MD5_STEP(ZK_MD5_I, d, a, b, c, 3, 0x8f0ccc92u, 10);
        ZK_MD5_STEP(ZK_MD5_I, c, d, a, b, 10, 0xffeff47du, 15);
        ZK_MD5_STEP(ZK_MD5_I, b, c, d, a, 1, 0x85845dd1u, 21);
        ZK_MD5_STEP(ZK_MD5_I, a, b, c, d, 8, 0x6fa87e4fu, 6);
        ZK_MD5_STEP(ZK_MD5_I, d, a, b, c, 15, 0xfe2ce6e0u, 10);
        ZK_MD5_STEP(ZK_MD5_I, c, d, a, b, 6, 0xa3014314u, 15);
        ZK_MD5_STEP(ZK_MD5_I, b, c, d, a, 13, 0x4e0811a1u, 21);
        ZK_MD5_STEP(ZK_MD5_I, a, b, c, d, 4, 0xf7537e82u, 6);
        ZK_MD5_STEP(ZK_MD5_I, d, a, b, c, 11, 0xbd3af235u, 10);
        ZK_MD5_STEP(ZK_MD5_I, c, d, a, b, 2, 0x2ad7d2bbu, 15);
        ZK_MD5_STEP(ZK_MD5_I, b, c, d, a, 9, 0xeb86d391u, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state_[0] = a;
    state_[1] = b;
    state_[2] = c;
    state_[3] = d;
}

#undef ZK_MD5_F
#undef ZK_MD5_G
#undef ZK_MD5_H
#undef ZK_MD5_I
#undef ZK_MD5_STEP

namespace internal {

std::unique_ptr<Hash> makeMd4()
{
    return std::make_unique<Md4>();
}

bool selfTestMd4()
{
    // RFC 1320, A.5.
    return hashKnownAnswers<Md4>({{"abc", "a448017aaf21d8525fc10ae87aa6729d"},
                                  {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"}});
}

std::unique_ptr<Hash> makeMd5()
{
    return std::make_unique<Md5>();
}

bool selfTestMd5()
{
    // RFC 1321, A.5.
    return hashKnownAnswers<Md5>({{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                                  {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"}});
}

} // namespace internal
} // namespace zelkora::crypto
