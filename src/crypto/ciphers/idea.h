#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

// IDEA (Lai and Massey): 64-bit block, 128-bit key, 8 rounds and an output
// transformation. Shorter keys are padded with zero bytes to 128 bits.
class Idea final : public BlockCipher64<Idea> {
  public:
    Idea() { burnKey(); }
    ~Idea() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(12); }

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const { crypt(ek_, in, out); }
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const { crypt(dk_, in, out); }
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
    {
        cryptBlocks(ek_, in, out, blocks);
    }
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
    {
        cryptBlocks(dk_, in, out, blocks);
    }
    void burnKey() noexcept;                                               // both subkey sets zero-filled
    void encryptCBC(const void* in, void* out, std::size_t size) override; // chaining value kept in registers

    // Multiplication modulo 2^16 + 1, with 0 standing for 2^16.
    static std::uint16_t mul(std::uint16_t a, std::uint16_t b) noexcept;

  private:
    static void crypt(const std::uint16_t* k, const std::uint8_t* in, std::uint8_t* out) noexcept;
    static void cryptBlocks(const std::uint16_t* subkeys, const std::uint8_t* in, std::uint8_t* out,
                            std::size_t blocks) noexcept;

    std::uint16_t ek_[52];
    std::uint16_t dk_[52];
};

} // namespace zelkora::crypto
