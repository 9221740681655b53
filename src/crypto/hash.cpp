#include "zelkora/crypto/hash.h"

#include "internal/bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace zelkora::crypto {

int Hash::id() const
{
    return info().id;
}
std::string_view Hash::algorithm() const
{
    return info().algorithm;
}
int Hash::hashSize() const
{
    return info().hashSize;
}

void Hash::requireInitialized() const
{
    if (!initialized_)
        throw HashError(kMsgHashNotInitialized);
}

void Hash::updateStr(std::string_view bytes)
{
    update(bytes.data(), bytes.size());
}

void Hash::updateStr(std::u16string_view text)
{
    // The text may be a password: its bytes are wiped however update() ends.
    std::vector<std::uint8_t> bytes(text.size() * 2);
    const internal::WipeOnExit wipeBytes(bytes.data(), bytes.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    update(bytes.data(), bytes.size());
}

std::uint64_t Hash::updateStream(ByteSource& source, std::uint64_t size)
{
    std::uint8_t buffer[8192];
    const internal::WipeOnExit wipeBuffer(buffer, sizeof buffer);
    std::uint64_t total = 0;
    for (std::uint64_t k = size / sizeof buffer; k > 0; --k) {
        const std::size_t r = source.read(buffer, sizeof buffer);
        update(buffer, r);
        total += r;
    }
    if (const std::size_t rest = static_cast<std::size_t>(size % sizeof buffer)) {
        const std::size_t r = source.read(buffer, rest);
        update(buffer, r);
        total += r;
    }
    return total;
}

std::size_t MemorySource::read(void* buffer, std::size_t size)
{
    const std::size_t n = std::min(size, size_ - pos_);
    if (n > 0)
        std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

} // namespace zelkora::crypto
