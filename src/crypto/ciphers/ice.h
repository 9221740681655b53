#pragma once

// The ICE family (Matthew Kwan, 1997): Thin-ICE (level 0, 8 rounds), ICE
// (level 1, 16 rounds) and ICE-2 (level 2, 32 rounds); 64-bit block, keyed
// bit permutation in the round function.

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"

namespace zelkora::crypto {

class IceBase : public BlockCipher64<IceBase> {
  public:
    ~IceBase() override { burn(); }

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;

  protected:
    explicit IceBase(int level) : level_(level) {}

  private:
    struct Subkey {
        std::uint32_t xl, xr, salt; // 20-bit XOR keys of the two halves, 20-bit permutation mask
    };
    static constexpr int kMaxRounds = 32;

    void buildSubkeys(std::uint16_t kb[4], int first, const int* rotation) noexcept;
    template <bool Decrypt> void cryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;

    const int level_;
    std::uint32_t rounds_ = 0;
    Subkey schedule_[kMaxRounds] = {};
};

class Ice final : public IceBase {
  public:
    Ice() : IceBase(1) {}
    const CipherInfo& info() const override;
};

class ThinIce final : public IceBase {
  public:
    ThinIce() : IceBase(0) {}
    const CipherInfo& info() const override;
};

class Ice2 final : public IceBase {
  public:
    Ice2() : IceBase(2) {}
    const CipherInfo& info() const override;
};

} // namespace zelkora::crypto
