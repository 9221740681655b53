// The sealed format's reader on arbitrary bytes. The first byte picks what the
// rest is:
//   0: a whole file: the 72-byte header is parsed, and decrypted with the
//      password "fuzz" when its Argon2id cost is tiny;
//   1: the records after a valid header and header tag (cheap Argon2id), so
//      that damaged, cut and extended records reach the record checks;
//   2: a valid file of the plaintext given, cut or extended at a point the
//      next bytes choose; it must decrypt only when left whole.
// No crash, no sanitizer report, and anything but a whole valid file fails
// with the one sealed error.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zelkora/core/files/sealed_format.h"
#include "zelkora/crypto/catalogue.h"

namespace {

namespace zc = zelkora::core;
namespace zk = zelkora::crypto;

constexpr zc::KdfParams kCheap{8, 1, 1};

struct VectorSink final : zk::ByteSink {
    std::vector<std::uint8_t> bytes;
    void write(const void* data, std::size_t size) override
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

const zk::CipherInfo& anyCipher(std::uint8_t pick)
{
    const auto ciphers = zk::catalogue::ciphers();
    for (std::size_t i = 0; i < ciphers.size(); ++i) {
        const zk::CipherInfo& c = ciphers[(pick + i) % ciphers.size()];
        if (c.create() && zc::sealedWriteRefusal(c).isEmpty()) // one that may write sealed files
            return c;
    }
    std::abort();
}

std::vector<std::uint8_t> sealedFile(const zk::CipherInfo& cipher, const std::uint8_t* plain, std::size_t size)
{
    zc::SealedKeyring keys(u"fuzz", kCheap);
    zk::MemorySource in(plain, size);
    VectorSink out;
    zc::encryptSealed(cipher, keys, in, out, size);
    return out.bytes;
}

// Decrypts file; true when it decrypted, false on the sealed error.
bool decrypts(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>* plain = nullptr)
{
    zc::SealedKeyring keys(u"fuzz", kCheap);
    zk::MemorySource in(file.data(), file.size());
    VectorSink out;
    try {
        zc::decryptSealed(keys, in, out, file.size());
    } catch (const zc::SealedError&) {
        return false;
    } catch (const zc::SealedRefusal&) { // a newer version, an unknown cipher, too costly a key derivation
        return false;
    }
    if (plain)
        *plain = std::move(out.bytes);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        if (size >= zc::kSealedHeaderBytesV1) {
            try {
                const zc::SealedHeader header = zc::parseSealedHeader(data, size);
                if (header.kdf.memoryKiB > 64 || header.kdf.passes > 2 || header.kdf.lanes > 2)
                    return 0;
            } catch (const std::exception&) { // a damaged header, or a refused one (newer, unknown, too costly)
                return 0;
            }
        }
        (void)decrypts(std::vector<std::uint8_t>(data, data + size));
        return 0;
    }
    if (mode == 1) {
        static const std::vector<std::uint8_t> preamble = [] {
            auto file = sealedFile(anyCipher(0), nullptr, 0);
            file.resize(zc::kSealedHeaderBytesV2 + zc::kSealedTagBytes);
            return file;
        }();
        std::vector<std::uint8_t> file = preamble;
        file.insert(file.end(), data, data + size);
        (void)decrypts(file);
        return 0;
    }
    // A cut or an extension of a valid file is always refused.
    const zk::CipherInfo& cipher = anyCipher(data[0]);
    const std::size_t where = data[1 % size];
    const std::uint8_t* plain = data + std::min<std::size_t>(size, 2);
    const std::size_t plainSize = size - std::min<std::size_t>(size, 2);
    std::vector<std::uint8_t> file = sealedFile(cipher, plain, plainSize);
    std::vector<std::uint8_t> back;
    if (!decrypts(file, &back) || back != std::vector<std::uint8_t>(plain, plain + plainSize))
        std::abort();
    std::vector<std::uint8_t> changed = file;
    if (where % 2 == 0)
        changed.resize(changed.size() - 1 - where / 2 % changed.size());
    else
        changed.insert(changed.end(), where / 2 + 1, static_cast<std::uint8_t>(where));
    if (decrypts(changed))
        std::abort();
    return 0;
}
