#pragma once

#include <cstdint>

#include "internal/md_hash.h"

namespace zelkora::crypto {

// HAVAL with 5 passes and a 256-bit output (Zheng, Pieprzyk, Seberry, "HAVAL -
// a one-way hashing algorithm with variable length of output", AUSCRYPT '92).
// One deliberate difference from the paper: the first pad byte is 0x80, not
// 0x01. Keys of files written so far and the digests users have recorded
// depend on it.
class Haval final : public internal::MdHash {
  public:
    Haval() : Haval(0x80) {}
    // The paper's own padding is padByte 0x01: only for checking the
    // compression function against published HAVAL-256/5 values.
    explicit Haval(std::uint8_t padByte);
    ~Haval() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void compress(const std::uint8_t* blocks, std::size_t count) override;
    void resetState() override;
    void writeDigest(std::uint8_t* digest) const override;
    void wipeState() noexcept override;

    std::uint32_t state_[8] = {};
};

} // namespace zelkora::crypto
