#pragma once

#include <cstdint>

#include "internal/md_hash.h"

namespace zelkora::crypto {

// Tiger/192 (Anderson, Biham, "Tiger: A Fast New Hash Function", FSE 1996),
// with the paper's padding: the first pad byte is 0x01 (Tiger2 uses 0x80).
class Tiger final : public internal::MdHash {
  public:
    Tiger() : MdHash({64, 0x01, false, 8, nullptr, 0}) {}
    ~Tiger() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void compress(const std::uint8_t* blocks, std::size_t count) override;
    void resetState() override;
    void writeDigest(std::uint8_t* digest) const override;
    void wipeState() noexcept override;

    std::uint64_t state_[3] = {};
};

} // namespace zelkora::crypto
