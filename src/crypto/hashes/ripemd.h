#pragma once

#include <cstdint>

#include "internal/md_hash.h"

namespace zelkora::crypto {

// RIPEMD-128 and RIPEMD-160 (Dobbertin, Bosselaers, Preneel, "RIPEMD-160: A
// strengthened version of RIPEMD", FSE 1996; ISO/IEC 10118-3).
class Ripemd128 final : public internal::MdHash {
  public:
    Ripemd128() : MdHash({64, 0x80, false, 8, nullptr, 0}) {}
    ~Ripemd128() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void compress(const std::uint8_t* blocks, std::size_t count) override;
    void resetState() override;
    void writeDigest(std::uint8_t* digest) const override;
    void wipeState() noexcept override;

    std::uint32_t state_[4] = {};
};

class Ripemd160 final : public internal::MdHash {
  public:
    Ripemd160() : MdHash({64, 0x80, false, 8, nullptr, 0}) {}
    ~Ripemd160() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void compress(const std::uint8_t* blocks, std::size_t count) override;
    void resetState() override;
    void writeDigest(std::uint8_t* digest) const override;
    void wipeState() noexcept override;

    std::uint32_t state_[5] = {};
};

} // namespace zelkora::crypto
