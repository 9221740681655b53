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

} // namespace zelkora::crypto
