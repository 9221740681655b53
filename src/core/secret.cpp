/*
 * Holds the wipe routine for secret text, and builds SecretText from UTF-8 through a temporary
 * QString whose buffer is wiped once its UTF-16 units are copied out.
 */
#include "zelkora/core/secret.h"

#include "zelkora/crypto/block_cipher.h"

#include <QString>
#include <cstring>

namespace zelkora::core {

void wipeMemory(void* p, std::size_t n) noexcept
{
    crypto::detail::secureWipe(p, n); // the one wipe the crypto layer uses too
}

SecretText SecretText::fromUtf8(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::u16string units(reinterpret_cast<const char16_t*>(text.constData()), static_cast<std::size_t>(text.size()));
    // The byte count is the unit count times sizeof(QChar), so 5 UTF-16 units wipe 10 bytes.
    wipeMemory(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    return SecretText(std::move(units));
}

} // namespace zelkora::core
