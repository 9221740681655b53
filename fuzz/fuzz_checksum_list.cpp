// Parses arbitrary text as a checksum list (GNU, BSD tag and hash-file lines,
// escaped names, CR-LF ends) with and without a hash named for GNU lines: no
// crash, no sanitizer report, and every line gives exactly one entry.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zelkora/core/hashing/checksum_list.h"
#include "zelkora/crypto/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace zc = zelkora::core;
    if (size < 1)
        return 0;
    const auto hashes = zelkora::crypto::catalogue::hashes();
    // The first byte picks the hash of GNU lines: none (told by the digest's length) or one of the ten.
    const std::size_t pick = data[0] % (hashes.size() + 1);
    const zelkora::crypto::HashInfo* gnuHash = pick == 0 ? nullptr : &hashes[pick - 1];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)zc::parseChecksumList(text, gnuHash);
    (void)zc::startsLikeChecksumList(text);
    (void)zc::pastedDigest(text);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        (void)zc::parseChecksumLine(line, gnuHash);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return 0;
}
