#pragma once

// MARS with the key expansion of the first-round AES submission (1998): a
// 47-word temporary array and seven stirring passes. Two details of the
// multiplication-key fix-up differ from the submission (see mars.cpp); files
// depend on them.

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"

namespace zelkora::crypto {

class Mars final : public BlockCipher128<Mars> {
  public:
    ~Mars() override { burn(); }
    const CipherInfo& info() const override;

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;

    // The mask of the multiplication-key fix-up: bits of w inside runs of ten
    // or more equal bits, minus the ends of each run and bits 0 and 1.
    static std::uint32_t fixupMask(std::uint32_t w) noexcept;
    // Replaces the 40 expanded key words of a keyed instance (tests check the
    // data path with another implementation's expanded key).
    void loadExpandedKey(const std::uint32_t* words) noexcept;

  private:
    std::uint32_t k_[40] = {};
};

} // namespace zelkora::crypto
