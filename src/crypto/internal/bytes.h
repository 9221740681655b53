#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelkora::crypto::internal {

inline std::uint32_t load32le(const std::uint8_t* p) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

inline std::uint32_t load32be(const std::uint8_t* p) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    return v;
}

inline std::uint64_t load64le(const std::uint8_t* p) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline std::uint64_t load64be(const std::uint8_t* p) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

inline void store32le(std::uint8_t* p, std::uint32_t v) noexcept
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline void store32be(std::uint8_t* p, std::uint32_t v) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline void store64le(std::uint8_t* p, std::uint64_t v) noexcept
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline void store64be(std::uint8_t* p, std::uint64_t v) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline constexpr std::uint32_t rotl32(std::uint32_t x, int n) noexcept
{
    return std::rotl(x, n);
}
inline constexpr std::uint32_t rotr32(std::uint32_t x, int n) noexcept
{
    return std::rotr(x, n);
}
inline constexpr std::uint64_t rotl64(std::uint64_t x, int n) noexcept
{
    return std::rotl(x, n);
}
inline constexpr std::uint64_t rotr64(std::uint64_t x, int n) noexcept
{
    return std::rotr(x, n);
}

// Byte n of a 32-bit word, counted from the least significant, as a table index.
inline constexpr std::uint32_t b0(std::uint32_t x) noexcept
{
    return x & 0xFF;
}
inline constexpr std::uint32_t b1(std::uint32_t x) noexcept
{
    return (x >> 8) & 0xFF;
}
inline constexpr std::uint32_t b2(std::uint32_t x) noexcept
{
    return (x >> 16) & 0xFF;
}
inline constexpr std::uint32_t b3(std::uint32_t x) noexcept
{
    return x >> 24;
}

// A wipe the optimiser cannot drop.
void secureWipe(void* p, std::size_t n) noexcept;
void secureFill(void* p, std::uint8_t value, std::size_t n) noexcept;

// Wipes a buffer when its scope ends, by return or by exception.
class WipeOnExit {
  public:
    WipeOnExit(void* p, std::size_t n) noexcept : p_(p), n_(n) {}
    ~WipeOnExit() { secureWipe(p_, n_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    void* p_;
    std::size_t n_;
};

template <class T> void wipeObject(T& object) noexcept
{
    secureWipe(&object, sizeof(T));
}

} // namespace zelkora::crypto::internal
