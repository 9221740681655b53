#pragma once

// The encrypted file format:
//   salt (8 bytes) | IV (one block; block ciphers only) | body (as long as the source)
// The key is hash(salt || password as UTF-16LE) cut to min(max key, digest) bits;
// block ciphers run CBC with the stored IV; the body is transformed in 8192-byte
// cipher calls counted from the start of the body (RC4 restarts its indices on
// every call, so the chunking is part of the format). See docs/FILE-FORMAT.md.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zelkora/core/files/io.h"
#include "zelkora/core/files/job_error.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/stream.h"

namespace zelkora::core {

inline constexpr std::size_t kSaltBytes = 8;
inline constexpr std::size_t kChunkBytes = crypto::Cipher::kStreamChunk; // 8192
// Reads and writes go through buffers of this size; the cipher still sees 8192-byte calls.
inline constexpr std::size_t kIoBufferBytes = std::size_t{1} << 20;

struct Algorithms {
    const crypto::CipherInfo* cipher = nullptr;
    const crypto::HashInfo* hash = nullptr;
};

std::size_t ivBytes(const crypto::CipherInfo& cipher);
std::size_t headerBytes(const crypto::CipherInfo& cipher);
// min(largest key of the cipher, digest size), in bits.
std::uint32_t keyBits(const crypto::CipherInfo& cipher, const crypto::HashInfo& hash);

// A cipher keyed for one file (block ciphers in CBC mode with iv).
std::unique_ptr<crypto::Cipher> keyedCipher(const Algorithms& algorithms, const std::uint8_t* salt,
                                            std::u16string_view password, const std::uint8_t* iv);

// Fills the salt and IV of a new file (salt, then IV bytes).
using HeaderDraw = std::function<void(std::uint8_t* bytes, std::size_t size)>;

// Writes header and body of an encrypted file. bodySizeHint (the source size when
// known, else 0) only sets the progress maximum; the whole source is read.
// Salt and IV come from draw, or from the system's secure random source when it
// is empty; a header whose first bytes are near the sealed format's magic is
// drawn again (from the random source). Returns the body length.
std::uint64_t encryptToFormat(const Algorithms& algorithms, std::u16string_view password, crypto::ByteSource& in,
                              crypto::ByteSink& out, std::uint64_t bodySizeHint,
                              crypto::StreamProgress* progress = nullptr, const HeaderDraw& draw = {});
// Reads header and body of an encrypted file and writes the plain body. Throws
// JobError when the source is shorter than the header. Returns the body length.
// A block cipher body of at least kSplitCbcMinBytes (by bodySizeHint) is
// decrypted on cbcThreads threads (0: one per core; at most eight) when that is
// 2 or more; the result is the same bytes.
std::uint64_t decryptFromFormat(const Algorithms& algorithms, std::u16string_view password, crypto::ByteSource& in,
                                crypto::ByteSink& out, std::uint64_t bodySizeHint,
                                crypto::StreamProgress* progress = nullptr, unsigned cbcThreads = 0);
inline constexpr std::uint64_t kSplitCbcMinBytes = 64 * 1024;

} // namespace zelkora::core
