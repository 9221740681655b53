#pragma once

// MISTY1 (RFC 2994): 64-bit block, 128-bit key, 8 FO rounds with FL layers.

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"

namespace zelkora::crypto {

class Misty1 final : public BlockCipher64<Misty1> {
  public:
    ~Misty1() override { burn(); }
    const CipherInfo& info() const override;

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;

  private:
    // K1..K8, K'1..K'8 and the 9-bit and 7-bit halves of K'i (RFC 2994, 2.2).
    std::uint32_t ek_[32] = {};
};

} // namespace zelkora::crypto
