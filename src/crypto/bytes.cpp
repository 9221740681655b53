#include "internal/bytes.h"

#include <cstring>

namespace zelkora::crypto::internal {

void secureFill(void* p, std::uint8_t value, std::size_t n) noexcept
{
    if (n == 0)
        return; // an empty buffer may have no address at all (memset of null is undefined)
#if defined(__GNUC__) || defined(__clang__)
    // A plain memset (word-wide, vectorised) followed by a barrier that tells
    // the compiler the bytes are read afterwards, so the stores cannot be
    // dropped as dead (the technique of explicit_bzero).
    std::memset(p, value, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    auto* volatile q = static_cast<volatile std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i)
        q[i] = value;
#endif
}

void secureWipe(void* p, std::size_t n) noexcept
{
    secureFill(p, 0, n);
}

} // namespace zelkora::crypto::internal
