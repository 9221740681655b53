#include "zelkora/crypto/catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "internal/registry.h"

namespace zelkora::crypto {
namespace {

using namespace internal;

// clang-format off
const std::array<HashInfo, 10> kHashes{{
    {14, "Haval (256bit, 5 passes)", "haval",     256, &makeHaval,     &selfTestHaval},
    {17, "MD4",                      "md4",       128, &makeMd4,       &selfTestMd4},
    {16, "MD5",                      "md5",       128, &makeMd5,       &selfTestMd5},
    {27, "RipeMD-128",               "ripemd128", 128, &makeRipemd128, &selfTestRipemd128},
    {10, "RipeMD-160",               "ripemd160", 160, &makeRipemd160, &selfTestRipemd160},
    { 2, "SHA1",                     "sha1",      160, &makeSha1,      &selfTestSha1},
    {28, "SHA256",                   "sha256",    256, &makeSha256,    &selfTestSha256},
    {29, "SHA384",                   "sha384",    384, &makeSha384,    &selfTestSha384},
    {30, "SHA512",                   "sha512",    512, &makeSha512,    &selfTestSha512},
    {18, "Tiger",                    "tiger",     192, &makeTiger,     &selfTestTiger},
}};

const std::array<CipherInfo, 19> kCiphers{{
    {24, "3DES",     "3des",     192,  64,  &makeTripleDes, &selfTestTripleDes},
    { 5, "Blowfish", "blowfish", 448,  64,  &makeBlowfish,  &selfTestBlowfish},
    { 7, "Cast128",  "cast128",  128,  64,  &makeCast128,   &selfTestCast128},
    {15, "Cast256",  "cast256",  256,  128, &makeCast256,   &selfTestCast256},
    {23, "DES",      "des",      64,   64,  &makeDes,       &selfTestDes},
    {20, "Ice",      "ice",      64,   64,  &makeIce,       &selfTestIce},
    {22, "Ice2",     "ice2",     128,  64,  &makeIce2,      &selfTestIce2},
    {12, "IDEA",     "idea",     128,  64,  &makeIdea,      &selfTestIdea},
    {13, "Mars",     "mars",     1248, 128, &makeMars,      &selfTestMars},
    {11, "Misty1",   "misty1",   128,  64,  &makeMisty1,    &selfTestMisty1},
    { 1, "RC2",      "rc2",      1024, 64,  &makeRc2,       &selfTestRc2},
    {19, "RC4",      "rc4",      2048, 0,   &makeRc4,       &selfTestRc4},
    { 3, "RC5",      "rc5",      2048, 64,  &makeRc5,       &selfTestRc5},
    { 4, "RC6",      "rc6",      2048, 128, &makeRc6,       &selfTestRc6},
    { 9, "Rijndael", "rijndael", 256,  128, &makeRijndael,  &selfTestRijndael},
    {26, "Serpent",  "serpent",  256,  128, &makeSerpent,   &selfTestSerpent},
    {25, "Tea",      "tea",      128,  64,  &makeTea,       &selfTestTea},
    {21, "Thin Ice", "thinice",  64,   64,  &makeThinIce,   &selfTestThinIce},
    { 6, "Twofish",  "twofish",  256,  128, &makeTwofish,   &selfTestTwofish},
}};
// clang-format on

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

namespace catalogue {

std::span<const HashInfo> hashes()
{
    return kHashes;
}
std::span<const CipherInfo> ciphers()
{
    return kCiphers;
}

const HashInfo* findHash(std::string_view name)
{
    for (const auto& h : kHashes)
        if (equalsNoCase(name, h.slug) || equalsNoCase(name, h.algorithm))
            return &h;
    return nullptr;
}

const CipherInfo* findCipher(std::string_view name)
{
    if (equalsNoCase(name, "aes"))
        name = "rijndael";
    for (const auto& c : kCiphers)
        if (equalsNoCase(name, c.slug) || equalsNoCase(name, c.algorithm))
            return &c;
    return nullptr;
}

const HashInfo& hashById(int id)
{
    for (const auto& h : kHashes)
        if (h.id == id)
            return h;
    throw std::out_of_range("unknown hash id");
}

const CipherInfo& cipherById(int id)
{
    for (const auto& c : kCiphers)
        if (c.id == id)
            return c;
    throw std::out_of_range("unknown cipher id");
}

} // namespace catalogue
} // namespace zelkora::crypto
