/*
 * Turns digest bytes into uppercase hexadecimal text, two characters per byte, written either into
 * a caller's buffer or into a new string.
 */
#include "zelkora/core/hashing/digest_text.h"

namespace zelkora::core {

// out must have room for 2 * size characters, and no terminator is written.
void writeDigestText(const std::uint8_t* digest, std::size_t size, char* out)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
}

std::string digestText(const void* digest, std::size_t size)
{
    // Sized up front so writeDigestText fills it in place: a 20-byte digest gives 40 characters.
    std::string text(2 * size, '\0');
    writeDigestText(static_cast<const std::uint8_t*>(digest), size, text.data());
    return text;
}

} // namespace zelkora::core
