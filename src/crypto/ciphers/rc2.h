#pragma once

// RC2 (RFC 2268): 64-bit block, keys of 1 to 128 bytes, effective key length
// always 1024 bits.

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"

namespace zelkora::crypto {

class Rc2 final : public BlockCipher64<Rc2> {
  public:
    ~Rc2() override { burn(); }
    const CipherInfo& info() const override;

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;
    void encryptCBC(const void* in, void* out, std::size_t size) override; // chaining value kept in registers

  private:
    std::uint16_t k_[64] = {}; // expanded key K[0..63]
};

} // namespace zelkora::crypto
