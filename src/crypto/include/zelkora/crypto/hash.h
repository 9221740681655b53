#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelkora/crypto/stream.h"

namespace zelkora::crypto {

struct HashInfo;

// Base of every hash function. An object is uninitialized until init(); update
// and finalize on an uninitialized object throw HashError("Hash not
// initialized") and change nothing; finalize() burns the object.
class Hash {
  public:
    Hash() = default;
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    virtual ~Hash() = default; // concrete classes burn in their destructor

    // Class-level facts of the object's actual class.
    virtual const HashInfo& info() const = 0;
    int id() const;
    std::string_view algorithm() const;
    int hashSize() const; // bits
    std::size_t digestBytes() const { return static_cast<std::size_t>(hashSize()) / 8; }

    virtual void init() = 0;
    virtual void update(const void* buffer, std::size_t size) = 0;
    // Writes hashSize()/8 bytes to digest, then burns.
    virtual void finalize(void* digest) = 0;
    // Zeroes every buffer, counter and chaining value; clears the initialized flag.
    virtual void burn() = 0;

    // 8-bit text: its bytes as they are, no terminator.
    void updateStr(std::string_view bytes);
    // UTF-16 text: the code units little-endian, two bytes each, no BOM, no terminator.
    void updateStr(std::u16string_view text);
    // Feeds size bytes from source through one 8192-byte buffer: size/8192 reads
    // of 8192 and one read of the remainder; short reads are passed on as they
    // are, never retried. Returns the bytes fed.
    std::uint64_t updateStream(ByteSource& source, std::uint64_t size);

    bool initialized() const noexcept { return initialized_; }

  protected:
    void requireInitialized() const;

    bool initialized_ = false;
};

} // namespace zelkora::crypto
