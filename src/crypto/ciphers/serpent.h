#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

// Serpent (Anderson, Biham, Knudsen; AES submission) in the bitslice form of
// the AES submission paper: block and key are little-endian 32-bit words, word 0
// first, the byte order of the submission's bitslice code. Keys shorter than
// 256 bits get the paper's padding (a 1 bit, then zeros).
class Serpent final : public BlockCipher128<Serpent> {
  public:
    ~Serpent() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(26); }

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;

  private:
    std::uint32_t roundKeys_[132] = {}; // K0..K32, four words each
};

} // namespace zelkora::crypto
