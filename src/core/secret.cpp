#include "zelkora/core/secret.h"

#include <QString>
#include <atomic>
#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

#include "zelkora/crypto/block_cipher.h"

namespace zelkora::core {

void wipeMemory(void* p, std::size_t n) noexcept
{
    crypto::detail::secureWipe(p, n); // the one wipe of the program, in the crypto layer
}

bool isValidUtf8(std::string_view bytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        unsigned lowest = 0x80, highest = 0xBF; // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                lowest = 0xA0; // no overlong forms
            else if (c == 0xED)
                highest = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                lowest = 0x90;
            else if (c == 0xF4)
                highest = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length || p[1] < lowest || p[1] > highest)
            return false;
        for (std::size_t i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

void keepSecretsOutOfCoreDumps() noexcept
{
#ifdef __linux__
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#endif
}

SecretText SecretText::fromUtf8(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::u16string units(reinterpret_cast<const char16_t*>(text.constData()), static_cast<std::size_t>(text.size()));
    wipeMemory(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    return SecretText(std::move(units));
}

} // namespace zelkora::core
