#include "zelkora/crypto/block_cipher.h"

#include "internal/bytes.h"
#include "internal/string_ops.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

int BlockCipher::blockSize() const
{
    return info().blockSize;
}

void BlockCipher::requireInitialized() const
{
    if (!initialized_)
        throw BlockCipherError(kMsgCipherNotInitialized);
}

void BlockCipher::encrypt(const void* in, void* out, std::size_t size)
{
    switch (mode_) {
    case CipherMode::CBC:
        encryptCBC(in, out, size);
        break;
    case CipherMode::CFB8bit:
        encryptCFB8bit(in, out, size);
        break;
    case CipherMode::CFBblock:
        encryptCFBblock(in, out, size);
        break;
    case CipherMode::OFB:
        encryptOFB(in, out, size);
        break;
    case CipherMode::CTR:
        encryptCTR(in, out, size);
        break;
    }
}

void BlockCipher::decrypt(const void* in, void* out, std::size_t size)
{
    switch (mode_) {
    case CipherMode::CBC:
        decryptCBC(in, out, size);
        break;
    case CipherMode::CFB8bit:
        decryptCFB8bit(in, out, size);
        break;
    case CipherMode::CFBblock:
        decryptCFBblock(in, out, size);
        break;
    case CipherMode::OFB:
        decryptOFB(in, out, size);
        break;
    case CipherMode::CTR:
        decryptCTR(in, out, size);
        break;
    }
}

std::string BlockCipher::encryptString(std::string_view text)
{
    return detail::encryptString8(text, [this](const void* i, void* o, std::size_t n) { encryptCFB8bit(i, o, n); });
}
std::string BlockCipher::decryptString(std::string_view b64)
{
    return detail::decryptString8(b64, [this](const void* i, void* o, std::size_t n) { decryptCFB8bit(i, o, n); });
}
std::u16string BlockCipher::encryptString(std::u16string_view text)
{
    return detail::encryptString16(text, [this](const void* i, void* o, std::size_t n) { encryptCFB8bit(i, o, n); });
}
std::u16string BlockCipher::decryptString(std::u16string_view b64)
{
    return detail::decryptString16(b64, [this](const void* i, void* o, std::size_t n) { decryptCFB8bit(i, o, n); });
}

namespace detail {
void secureWipe(void* p, std::size_t n) noexcept
{
    internal::secureWipe(p, n);
}
} // namespace detail

} // namespace zelkora::crypto
