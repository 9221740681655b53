#include <gtest/gtest.h>

#include "zelkora/crypto/base64.h"

namespace b64 = zelkora::crypto::base64;

TEST(Base64, Rfc4648Section10)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(b64::encodeString(std::string_view(plain)), encoded);
        EXPECT_EQ(b64::decodeString(std::string_view(encoded)), plain);
    }
}

TEST(Base64, TolerantDecoding)
{
    // Characters past the last whole group are ignored.
    EXPECT_EQ(b64::decodeString(std::string_view("Zm9vY")), "foo");
    EXPECT_EQ(b64::decodeString(std::string_view("Zm9vYm")), "foo");
    EXPECT_EQ(b64::decodeString(std::string_view("Zm9vYmE")), "foo");
    EXPECT_EQ(b64::decodeString(std::string_view("Zm9")), "");
    // A padded group in the middle yields its bytes and decoding goes on.
    EXPECT_EQ(b64::decodeString(std::string_view("Zg==Zm9v")), "ffoo");
    // A character outside the alphabet keeps the previous group's slot value.
    EXPECT_EQ(b64::decodeString(std::string_view("Zm9v*m9v")), "foofoo");
}

TEST(Base64, Utf16RoundTripAndOddByte)
{
    const std::u16string text = u"Zelkora \u0416";
    const std::u16string enc = b64::encodeString(std::u16string_view(text));
    EXPECT_EQ(b64::decodeString(std::u16string_view(enc)), text);
    // "Zm9v" decodes to three bytes: the odd last byte is dropped.
    EXPECT_EQ(b64::decodeString(std::u16string_view(u"Zm9v")), std::u16string(1, char16_t(0x6F66)));
}
