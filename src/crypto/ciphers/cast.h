#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

// CAST-128 (RFC 2144): 64-bit block, 12 rounds for keys up to 80 bits and 16
// above; shorter keys are padded with zero bytes to 128 bits.
class Cast128 final : public BlockCipher64<Cast128> {
  public:
    Cast128() { burnKey(); }
    ~Cast128() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(7); }

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;                                               // subkeys filled with 0xFF, rounds 0
    void encryptCBC(const void* in, void* out, std::size_t size) override; // chaining value kept in registers

  private:
    void encryptWords(std::uint32_t& l, std::uint32_t& r) const noexcept;

    std::uint32_t km_[16]; // masking subkeys Km1..Km16
    std::uint32_t kr_[16]; // rotation subkeys Kr1..Kr16, low 5 bits
    std::uint32_t rounds_ = 0;
};

// CAST-256 (RFC 2612): 128-bit block, 48 rounds in 12 quad-rounds; keys are
// padded with zero bytes to 256 bits.
class Cast256 final : public BlockCipher128<Cast256> {
  public:
    Cast256() { burnKey(); }
    ~Cast256() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(15); }

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;                                               // Kr and Km filled with 0xFF
    void encryptCBC(const void* in, void* out, std::size_t size) override; // chaining value kept in registers

  private:
    std::uint32_t kr_[12][4];
    std::uint32_t km_[12][4];
};

} // namespace zelkora::crypto
