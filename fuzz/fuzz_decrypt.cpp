// Decrypts arbitrary bytes as an encrypted file with any cipher, hash and
// password: no crash, no sanitizer report, and the output is exactly the input
// minus the header (or the "shorter than its header" failure).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zelkora/core/files/file_format.h"
#include "zelkora/crypto/catalogue.h"

namespace {

struct CountingSink final : zelkora::crypto::ByteSink {
    std::uint64_t bytes = 0;
    void write(const void*, std::size_t size) override { bytes += size; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace zk = zelkora::crypto;
    namespace zc = zelkora::core;
    if (size < 3)
        return 0;
    const auto ciphers = zk::catalogue::ciphers();
    const auto hashes = zk::catalogue::hashes();
    const zk::CipherInfo& cipher = ciphers[data[0] % ciphers.size()];
    const zk::HashInfo& hash = hashes[data[1] % hashes.size()];
    static const auto implemented = [] {
        std::vector<bool> ok;
        for (const auto& c : zk::catalogue::ciphers())
            ok.push_back(c.create() != nullptr);
        for (const auto& h : zk::catalogue::hashes())
            ok.push_back(h.create() != nullptr);
        return ok;
    }();
    if (!implemented[data[0] % ciphers.size()] || !implemented[ciphers.size() + data[1] % hashes.size()])
        return 0;
    const std::size_t pwUnits = std::min<std::size_t>(data[2] % 16, (size - 3) / 2);
    std::u16string password;
    for (std::size_t i = 0; i < pwUnits; ++i)
        password.push_back(static_cast<char16_t>(data[3 + 2 * i] | (data[4 + 2 * i] << 8)));
    const std::uint8_t* file = data + 3 + 2 * pwUnits;
    const std::size_t fileSize = size - 3 - 2 * pwUnits;

    zk::MemorySource in(file, fileSize);
    CountingSink out;
    const std::size_t header = zc::headerBytes(cipher);
    try {
        const std::uint64_t body = zc::decryptFromFormat({&cipher, &hash}, password, in, out, fileSize);
        if (fileSize < header || body != fileSize - header || out.bytes != body)
            std::abort();
    } catch (const zc::JobError&) {
        if (fileSize >= header)
            std::abort();
    }
    return 0;
}
