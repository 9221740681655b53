#include "zelkora/core/hashing/string_hash_job.h"

#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "zelkora/core/hashing/digest_text.h"
#include "zelkora/core/secret.h"
#include "zelkora/crypto/errors.h"
#include "zelkora/crypto/hash.h"

namespace zelkora::core {
namespace {

constexpr std::size_t kMaxDigestBytes = 64;

// Repetitions between two looks at the clock and the cancel flag: a few
// thousand keeps both off the profile even for the fastest hash, and short
// enough (milliseconds) for the slowest.
constexpr std::int64_t kCheckEvery = 4096;
constexpr auto kProgressInterval = std::chrono::milliseconds(40);

// Digest text of one byte, as stored in memory: two 8-bit digits, or two
// UTF-16LE code units.
struct HexTables {
    std::array<std::array<std::uint8_t, 2>, 256> narrow{};
    std::array<std::array<std::uint8_t, 4>, 256> wide{};
};

constexpr HexTables makeHexTables()
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    HexTables t;
    for (std::size_t b = 0; b < 256; ++b) {
        const auto hi = static_cast<std::uint8_t>(kDigits[b >> 4]);
        const auto lo = static_cast<std::uint8_t>(kDigits[b & 0x0F]);
        t.narrow[b] = {hi, lo};
        t.wide[b] = {hi, 0, lo, 0};
    }
    return t;
}

constexpr HexTables kHex = makeHexTables();

} // namespace

std::string StringHashJob::run(const JobCallbacks& callbacks)
{
    const std::int64_t count = input_.count;
    if (count <= 0)
        return {};
    const std::size_t digestBytes = hash_.digestBytes();
    if (digestBytes == 0 || digestBytes > kMaxDigestBytes)
        throw std::logic_error("unsupported digest size");
    const auto total = static_cast<std::uint64_t>(count);

    std::uint8_t digest[kMaxDigestBytes];
    hash_.init();
    if (input_.utf16)
        hash_.updateStr(std::u16string_view(reinterpret_cast<const char16_t*>(input_.text.utf16()),
                                            static_cast<std::size_t>(input_.text.size())));
    else {
        // The text may be a secret: its code-page bytes do not outlive the update.
        std::string bytes = toCodePage(input_.text, input_.codePage);
        hash_.updateStr(bytes);
        wipeMemory(bytes.data(), bytes.size());
    }
    hash_.finalize(digest);

    // Every further repetition hashes the digest text of the previous one,
    // built in a fixed buffer: 2 bytes per digest byte, or 4 as UTF-16LE.
    alignas(16) std::uint8_t text[4 * kMaxDigestBytes];
    const bool wide = input_.utf16;
    const std::size_t textBytes = (wide ? 4 : 2) * digestBytes;
    auto lastReport = std::chrono::steady_clock::now();
    for (std::int64_t i = 2; i <= count; ++i) {
        if (wide) {
            for (std::size_t k = 0; k < digestBytes; ++k)
                std::memcpy(text + 4 * k, kHex.wide[digest[k]].data(), 4);
        } else {
            for (std::size_t k = 0; k < digestBytes; ++k)
                std::memcpy(text + 2 * k, kHex.narrow[digest[k]].data(), 2);
        }
        hash_.init();
        hash_.update(text, textBytes);
        hash_.finalize(digest);
        if (i % kCheckEvery == 0) {
            if (callbacks.cancelled && callbacks.cancelled())
                throw crypto::CancelledError();
            if (callbacks.progress) {
                const auto now = std::chrono::steady_clock::now();
                if (now - lastReport >= kProgressInterval) {
                    lastReport = now;
                    callbacks.progress(static_cast<std::uint64_t>(i), total);
                }
            }
        }
    }
    if (callbacks.progress)
        callbacks.progress(total, total);
    return digestText(digest, digestBytes);
}

} // namespace zelkora::core
