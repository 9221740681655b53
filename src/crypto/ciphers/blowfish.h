#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

// Blowfish (Schneier, 1993): 64-bit block, 16 rounds, keys of 1 to 56 bytes.
// Blocks are two big-endian 32-bit halves, as in the published test vectors.
class Blowfish final : public BlockCipher64<Blowfish> {
  public:
    Blowfish() { burnKey(); }
    ~Blowfish() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(5); }

    // Whole key bytes only (a 4-bit remainder is ignored); a key without a
    // whole byte is refused with "Invalid key size".
    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;                                               // S-boxes and P-array filled with 0xFF
    void encryptCBC(const void* in, void* out, std::size_t size) override; // chaining value kept in registers

  private:
    void encryptWords(std::uint32_t& l, std::uint32_t& r) const noexcept;
    template <bool Decrypt> void cryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;

    std::uint32_t s_[4][256];
    std::uint32_t p_[18];
};

} // namespace zelkora::crypto
