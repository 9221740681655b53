#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

// Twofish (Schneier et al., AES submission 1998) with full keying: the
// key-dependent S-boxes are merged with the MDS matrix into four tables at key
// set-up. The key length follows the size in bits (<= 128, <= 192, else 256);
// shorter keys are zero-padded, a trailing half byte is ignored.
class Twofish final : public BlockCipher128<Twofish> {
  public:
    ~Twofish() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(6); }

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;
    void encryptCBC(const void* in, void* out, std::size_t size) override; // chaining value kept in registers

  private:
    void encryptWords(std::uint32_t (&w)[4]) const noexcept;
    template <int W> void encryptGroup(const std::uint8_t* in, std::uint8_t* out) const;
    template <int W> void decryptGroup(const std::uint8_t* in, std::uint8_t* out) const;

    std::uint32_t subKeys_[40] = {};
    std::uint32_t sbox_[4][256] = {};
};

} // namespace zelkora::crypto
