#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

// A 64-bit block cipher with the key layout, delta and sum schedule of TEA
// (Wheeler and Needham, 1994) but its own round function:
//   x += (y << 4) + (k0 ^ y) + ((y >> 5) ^ sum) + k1
// Files written so far depend on this round, so published TEA vectors do not
// apply. Big-endian key words and block halves.
class Tea final : public BlockCipher64<Tea> {
  public:
    ~Tea() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(25); }

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;

  private:
    std::uint32_t key_[4] = {};
};

} // namespace zelkora::crypto
