#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelkora::core {

// Digest text: two uppercase hexadecimal digits per byte, high nibble first,
// no separators (0x0A gives "0A").
std::string digestText(const void* digest, std::size_t size);

// The same into a caller's buffer of 2 * size chars (no terminator).
void writeDigestText(const std::uint8_t* digest, std::size_t size, char* out);

} // namespace zelkora::core
