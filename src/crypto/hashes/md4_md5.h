#pragma once

#include <cstdint>

#include "internal/md_hash.h"

namespace zelkora::crypto {

// MD4 (RFC 1320).
class Md4 final : public internal::MdHash {
  public:
    Md4();
    ~Md4() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void compress(const std::uint8_t* blocks, std::size_t count) override;
    void resetState() override;
    void writeDigest(std::uint8_t* digest) const override;
    void wipeState() noexcept override;

    std::uint32_t state_[4] = {};
};

// MD5 (RFC 1321).
class Md5 final : public internal::MdHash {
  public:
    Md5();
    ~Md5() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void compress(const std::uint8_t* blocks, std::size_t count) override;
    void resetState() override;
    void writeDigest(std::uint8_t* digest) const override;
    void wipeState() noexcept override;

    std::uint32_t state_[4] = {};
};

} // namespace zelkora::crypto
