#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/hash.h"

namespace zelkora::crypto::internal {

// What differs between the Merkle-Damgard hashes at the end of a message.
struct MdPadding {
    std::size_t blockBytes;    // 64 or 128
    std::uint8_t padByte;      // 0x80, or 0x01 for Tiger
    bool bigEndianLength;      // SHA family
    std::size_t lengthBytes;   // 8, or 16 for SHA-384/512 (bit count, high part zero-extended)
    const std::uint8_t* extra; // bytes placed just before the length (HAVAL's parameter field)
    std::size_t extraBytes;
};

// Buffering, counting and padding for the Merkle-Damgard hashes. A concrete
// hash supplies compress() over whole blocks, loads its chaining values in
// resetState() and writes them out in writeDigest(); wipeState() zeroes them.
class MdHash : public Hash {
  public:
    void init() final;
    void update(const void* buffer, std::size_t size) final;
    void finalize(void* digest) final;
    void burn() final;

  protected:
    explicit MdHash(const MdPadding& padding) : padding_(padding) {}

    virtual void compress(const std::uint8_t* blocks, std::size_t count) = 0;
    virtual void resetState() = 0;
    virtual void writeDigest(std::uint8_t* digest) const = 0;
    virtual void wipeState() noexcept = 0;

    // For destructors of concrete classes.
    void burnOnDestroy() noexcept;

  private:
    MdPadding padding_;
    alignas(16) std::uint8_t buffer_[128] = {};
    std::size_t index_ = 0;
    std::uint64_t bytes_ = 0; // message length in bytes (the bit count is taken mod 2^64 from it)
};

} // namespace zelkora::crypto::internal
