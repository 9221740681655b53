#include "zelkora/crypto/cipher.h"

#include <memory>
#include <vector>

#include "internal/bytes.h"
#include "internal/string_ops.h"
#include "zelkora/crypto/base64.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace zelkora::crypto {

int Cipher::id() const
{
    return info().id;
}
std::string_view Cipher::algorithm() const
{
    return info().algorithm;
}
int Cipher::maxKeySize() const
{
    return info().maxKeySize;
}
bool Cipher::isBlockCipher() const
{
    return info().blockSize > 0;
}

void Cipher::init(const void* key, std::uint32_t sizeBits, const void* initVector)
{
    (void)key;
    (void)initVector;
    if (initialized_)
        burn();
    const auto max = static_cast<std::uint32_t>(maxKeySize());
    if (sizeBits == 0 || sizeBits % 4 != 0 || sizeBits > max)
        throw CipherError(kMsgInvalidKeySize);
    initialized_ = true;
}

template <class Text> void Cipher::initStrImpl(Text key, const HashInfo& hashInfo)
{
    if (initialized_)
        burn();
    std::vector<std::uint8_t> digest;
    try {
        digest.resize(static_cast<std::size_t>(hashInfo.hashSize) / 8);
        {
            std::unique_ptr<Hash> hash = hashInfo.create();
            if (!hash)
                throw CipherError(kMsgHashDigestAlloc);
            hash->init();
            hash->updateStr(key);
            hash->finalize(digest.data());
        }
        const auto bits = static_cast<std::uint32_t>(std::min(maxKeySize(), hashInfo.hashSize));
        init(digest.data(), bits, nullptr);
        internal::secureFill(digest.data(), 0xFF, digest.size());
    } catch (...) {
        internal::secureFill(digest.data(), 0xFF, digest.size());
        if (initialized_)
            burn();
        throw CipherError(kMsgHashDigestAlloc);
    }
}

void Cipher::initStr(std::string_view key, const HashInfo& hash)
{
    initStrImpl(key, hash);
}
void Cipher::initStr(std::u16string_view key, const HashInfo& hash)
{
    initStrImpl(key, hash);
}

void Cipher::burn()
{
    initialized_ = false;
}

namespace {

std::vector<std::uint8_t> utf16Bytes(std::u16string_view text)
{
    std::vector<std::uint8_t> bytes(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return bytes;
}

std::u16string widen(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string narrow(std::u16string_view text)
{
    std::string out(text.size(), '?');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

} // namespace

// The string operations, parameterised by the transform a cipher kind uses.
namespace detail {

std::string encryptString8(std::string_view text, const Transform& op)
{
    std::vector<std::uint8_t> out(text.size());
    op(text.data(), out.data(), out.size());
    return base64::encodeString(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

std::string decryptString8(std::string_view b64, const Transform& op)
{
    std::string bytes = base64::decodeString(b64);
    op(bytes.data(), bytes.data(), bytes.size());
    return bytes;
}

std::u16string encryptString16(std::u16string_view text, const Transform& op)
{
    std::vector<std::uint8_t> bytes = utf16Bytes(text);
    op(bytes.data(), bytes.data(), bytes.size());
    return widen(base64::encodeString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

std::u16string decryptString16(std::u16string_view b64, const Transform& op)
{
    std::string bytes = base64::decodeString(narrow(b64));
    const std::size_t units = bytes.size() / 2;
    op(bytes.data(), bytes.data(), units * 2);
    std::u16string out(units, u'\0');
    for (std::size_t i = 0; i < units; ++i)
        out[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return out;
}

} // namespace detail

std::string Cipher::encryptString(std::string_view text)
{
    return detail::encryptString8(text, [this](const void* i, void* o, std::size_t n) { encrypt(i, o, n); });
}
std::string Cipher::decryptString(std::string_view b64)
{
    return detail::decryptString8(b64, [this](const void* i, void* o, std::size_t n) { decrypt(i, o, n); });
}
std::u16string Cipher::encryptString(std::u16string_view text)
{
    return detail::encryptString16(text, [this](const void* i, void* o, std::size_t n) { encrypt(i, o, n); });
}
std::u16string Cipher::decryptString(std::u16string_view b64)
{
    return detail::decryptString16(b64, [this](const void* i, void* o, std::size_t n) { decrypt(i, o, n); });
}

std::uint64_t Cipher::streamImpl(ByteSource& in, ByteSink& out, std::uint64_t size, StreamProgress* progress,
                                 bool encrypting)
{
    alignas(64) std::uint8_t chunk[kStreamChunk];
    const internal::WipeOnExit wipeChunk(chunk, sizeof chunk);
    std::uint64_t total = 0;
    std::uint64_t position = 0;
    if (progress) {
        progress->setPosition(0);
        progress->setMax(size / kStreamChunk);
    }
    auto step = [&](std::size_t want) {
        if (progress && !progress->beforeChunk())
            throw CancelledError();
        const std::size_t r = in.read(chunk, want);
        ++position;
        if (progress)
            progress->setPosition(position);
        total += r;
        if (encrypting)
            encrypt(chunk, chunk, r);
        else
            decrypt(chunk, chunk, r);
        out.write(chunk, r);
    };
    for (std::uint64_t k = size / kStreamChunk; k > 0; --k)
        step(kStreamChunk);
    if (const auto rest = static_cast<std::size_t>(size % kStreamChunk))
        step(rest);
    return total;
}

std::uint64_t Cipher::encryptStream(ByteSource& in, ByteSink& out, std::uint64_t size, StreamProgress* progress)
{
    return streamImpl(in, out, size, progress, true);
}

std::uint64_t Cipher::decryptStream(ByteSource& in, ByteSink& out, std::uint64_t size, StreamProgress* progress)
{
    return streamImpl(in, out, size, progress, false);
}

} // namespace zelkora::crypto
