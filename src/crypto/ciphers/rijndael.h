#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

// Rijndael with a 128-bit block: AES (FIPS-197) for 128-, 192- and 256-bit
// keys. Shorter keys are zero-padded up to the next of 16, 24 or 32 bytes; a
// trailing half byte is ignored. Uses AES-NI where the CPU has it.
class Rijndael final : public BlockCipher128<Rijndael> {
  public:
    ~Rijndael() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(9); }

    void encryptCBC(const void* in, void* out, std::size_t size) override;
    void decryptCBC(const void* in, void* out, std::size_t size) override;
    void encryptCTR(const void* in, void* out, std::size_t size) override;
    void decryptCTR(const void* in, void* out, std::size_t size) override;

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;

  private:
    static constexpr int kMaxRounds = 14;

    // Row r holds round key r as four little-endian column words (row 0 of
    // the column in the low byte): the byte order of FIPS-197, which is also
    // the layout AES-NI loads. drk_ is the schedule of the equivalent inverse
    // cipher (FIPS-197 5.3.5), used in reverse order by decryption.
    alignas(16) std::uint32_t rk_[kMaxRounds + 1][4] = {};
    alignas(16) std::uint32_t drk_[kMaxRounds + 1][4] = {};
    std::uint32_t numRounds_ = 0;
};

} // namespace zelkora::crypto
