#pragma once

#include <cstddef>
#include <cstdint>

#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"

namespace zelkora::crypto {

// DES of FIPS 46-3: the key schedule and one-block transforms shared by DES
// and Triple DES. A schedule is 32 words: per round two words holding the
// eight 6-bit subkey groups in the layout the combined S-box/P tables use.
// Parity bits (the low bit of every key byte) are ignored.
template <class Derived> class DesBase : public BlockCipher64<Derived> {
  public:
    static void desKeySchedule(const std::uint8_t key[8], std::uint32_t schedule[32]) noexcept;
    static void desEncryptBlock(const std::uint32_t schedule[32], const std::uint8_t* in, std::uint8_t* out) noexcept;
    static void desDecryptBlock(const std::uint32_t schedule[32], const std::uint8_t* in, std::uint8_t* out) noexcept;

  protected:
    // CBC encryption with the chain kept behind the initial permutation: IP
    // is linear over XOR, so IP(P ^ C) = IP(P) ^ IP(C), and IP(C) is what the
    // rounds produced before FP. The permutations leave the serial chain.
    // Defined beside the ciphers that use it.
    template <class Rounds> void cbcEncryptPermuted(const void* inp, void* outp, std::size_t size, Rounds rounds);
};

namespace des_detail {
void keySchedule(const std::uint8_t key[8], std::uint32_t schedule[32]) noexcept;
void initialPermutation(std::uint32_t& l, std::uint32_t& r) noexcept;
void finalPermutation(std::uint32_t& l, std::uint32_t& r) noexcept;
void rounds(const std::uint32_t* schedule, std::uint32_t& l, std::uint32_t& r, bool forward) noexcept;
void crypt(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, bool forward) noexcept;
} // namespace des_detail

template <class Derived>
void DesBase<Derived>::desKeySchedule(const std::uint8_t key[8], std::uint32_t schedule[32]) noexcept
{
    des_detail::keySchedule(key, schedule);
}
template <class Derived>
void DesBase<Derived>::desEncryptBlock(const std::uint32_t schedule[32], const std::uint8_t* in,
                                       std::uint8_t* out) noexcept
{
    des_detail::crypt(schedule, in, out, true);
}
template <class Derived>
void DesBase<Derived>::desDecryptBlock(const std::uint32_t schedule[32], const std::uint8_t* in,
                                       std::uint8_t* out) noexcept
{
    des_detail::crypt(schedule, in, out, false);
}

// Single DES; shorter keys are padded with zero bytes to 8 bytes.
class Des final : public DesBase<Des> {
  public:
    Des() { burnKey(); }
    ~Des() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(23); }

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;                                               // schedule zero-filled
    void encryptCBC(const void* in, void* out, std::size_t size) override; // chaining value kept in registers

  private:
    std::uint32_t keyData_[32];
};

// Triple DES, EDE: C = E_K3(D_K2(E_K1(P))). The key is zero-padded to 24
// bytes; keys of 128 bits or less take K3 = K1 (two-key Triple DES).
class TripleDes final : public DesBase<TripleDes> {
  public:
    TripleDes() { burnKey(); }
    ~TripleDes() override { burn(); }
    const CipherInfo& info() const override { return catalogue::cipherById(24); }

    void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
    void burnKey() noexcept;                                               // schedules zero-filled
    void encryptCBC(const void* in, void* out, std::size_t size) override; // chaining value kept in registers

  private:
    std::uint32_t keyData_[3][32];
};

} // namespace zelkora::crypto
