#pragma once

#include <cstdint>

#include "internal/md_hash.h"

namespace zelkora::crypto {

// What SHA-384 and SHA-512 share (FIPS 180-4): the state, the 128-byte block
// buffering with its 128-bit length field, and the compression function. The
// two differ only in their initial value and how many words the digest takes.
class Sha512Base : public internal::MdHash {
  protected:
    Sha512Base();

    void compress(const std::uint8_t* blocks, std::size_t count) override;
    void writeDigest(std::uint8_t* digest) const override;
    void wipeState() noexcept override;

    std::uint64_t state_[8] = {};
};

class Sha384 final : public Sha512Base {
  public:
    ~Sha384() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void resetState() override;
};

class Sha512 final : public Sha512Base {
  public:
    ~Sha512() override { burnOnDestroy(); }
    const HashInfo& info() const override;

  private:
    void resetState() override;
};

} // namespace zelkora::crypto
