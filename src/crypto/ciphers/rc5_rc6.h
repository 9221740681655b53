#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"

namespace zelkora::crypto {

// RC5-32/12/b (Rivest, "The RC5 Encryption Algorithm", FSE 1994): 64-bit
// blocks, 12 rounds, keys of 1 to 256 bytes.
class Rc5 final : public BlockCipher64<Rc5> {
  public:
    static constexpr int kRounds = 12;
    static constexpr std::size_t kTableWords = 2 * kRounds + 2;

    Rc5() { burnKey(); }
    ~Rc5() override { burn(); }
    const CipherInfo& info() const override;

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;

    void encryptCBC(const void* in, void* out, std::size_t size) override;

  private:
    std::uint32_t s_[kTableWords];
};

// RC6-32/20/b (Rivest, Robshaw, Sidney, Yin, "The RC6 Block Cipher", AES
// submission 1998): 128-bit blocks, 20 rounds, keys of 1 to 256 bytes.
class Rc6 final : public BlockCipher128<Rc6> {
  public:
    static constexpr int kRounds = 20;
    static constexpr std::size_t kTableWords = 2 * kRounds + 4;

    Rc6() { burnKey(); }
    ~Rc6() override { burn(); }
    const CipherInfo& info() const override;

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;

    void encryptCBC(const void* in, void* out, std::size_t size) override;

  private:
    std::uint32_t s_[kTableWords];
};

} // namespace zelkora::crypto
