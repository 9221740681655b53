#pragma once

#include <cstdint>

#include "internal/md_hash.h"

namespace zelkora::crypto {

// SHA-1 (FIPS 180-4). Uses the SHA extensions where the CPU has them.
class Sha1 final : public internal::MdHash {
  public:
    Sha1();
    ~Sha1() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void compress(const std::uint8_t* blocks, std::size_t count) override;
    void resetState() override;
    void writeDigest(std::uint8_t* digest) const override;
    void wipeState() noexcept override;

    alignas(16) std::uint32_t state_[5] = {};
};

// SHA-256 (FIPS 180-4). Uses the SHA extensions where the CPU has them.
class Sha256 final : public internal::MdHash {
  public:
    Sha256();
    ~Sha256() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void compress(const std::uint8_t* blocks, std::size_t count) override;
    void resetState() override;
    void writeDigest(std::uint8_t* digest) const override;
    void wipeState() noexcept override;

    alignas(16) std::uint32_t state_[8] = {};
};

namespace internal {
// SHA-256 on a bare state of 8 words: the initial value, and the compression
// of `count` 64-byte blocks (through the SHA extensions where the CPU has them).
void sha256Start(std::uint32_t* state);
void sha256Compress(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
// Two independent states, each over its own `count` blocks: the SHA extensions
// hash the two side by side, the portable code one after the other.
void sha256CompressPair(std::uint32_t* stateA, const std::uint8_t* a, std::uint32_t* stateB, const std::uint8_t* b,
                        std::size_t count);
} // namespace internal

} // namespace zelkora::crypto
