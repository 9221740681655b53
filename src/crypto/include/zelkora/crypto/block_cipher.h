#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zelkora/crypto/cipher.h"
#include "zelkora/crypto/errors.h"

namespace zelkora::crypto {

enum class CipherMode { CBC = 0, CFB8bit = 1, CFBblock = 2, OFB = 3, CTR = 4 };

// A cipher that transforms one block, made into a length-preserving cipher by
// five chaining modes. Every mode operation, setIV, getIV and reset throw
// BlockCipherError("Cipher not initialized") before changing anything when the
// object is not keyed.
class BlockCipher : public Cipher {
  public:
    int blockSize() const; // bits
    std::size_t blockBytes() const { return static_cast<std::size_t>(blockSize()) / 8; }

    CipherMode cipherMode() const noexcept { return mode_; }
    void setCipherMode(CipherMode mode) noexcept { mode_ = mode; }

    virtual void setIV(const void* value) = 0;
    // The current chaining value (not the stored IV).
    virtual void getIV(void* value) const = 0;

    // Exactly one block; in and out may be the same buffer.
    virtual void encryptECB(const void* in, void* out) = 0;
    virtual void decryptECB(const void* in, void* out) = 0;

    void encrypt(const void* in, void* out, std::size_t size) override;
    void decrypt(const void* in, void* out, std::size_t size) override;

    virtual void encryptCBC(const void* in, void* out, std::size_t size) = 0;
    virtual void decryptCBC(const void* in, void* out, std::size_t size) = 0;
    virtual void encryptCFB8bit(const void* in, void* out, std::size_t size) = 0;
    virtual void decryptCFB8bit(const void* in, void* out, std::size_t size) = 0;
    virtual void encryptCFBblock(const void* in, void* out, std::size_t size) = 0;
    virtual void decryptCFBblock(const void* in, void* out, std::size_t size) = 0;
    virtual void encryptOFB(const void* in, void* out, std::size_t size) = 0;
    virtual void decryptOFB(const void* in, void* out, std::size_t size) = 0;
    virtual void encryptCTR(const void* in, void* out, std::size_t size) = 0;
    virtual void decryptCTR(const void* in, void* out, std::size_t size) = 0;

    std::string encryptString(std::string_view text) override;
    std::string decryptString(std::string_view base64) override;
    std::u16string encryptString(std::u16string_view text) override;
    std::u16string decryptString(std::u16string_view base64) override;

  protected:
    void requireInitialized() const;

  private:
    CipherMode mode_ = CipherMode::CBC;
};

namespace detail {
void secureWipe(void* p, std::size_t n) noexcept;
inline void xorBytes(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}
} // namespace detail

// The modes for an N-byte block. Derived supplies:
//   void setupKey(const std::uint8_t* key, std::uint32_t sizeBits);
//   void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
//   void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
//   void burnKey() noexcept;                       // wipe the key schedule
// and optionally, for ciphers that can work on several blocks at once (CTR
// uses the first, CBC decryption the second; in may equal out),
//   void encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
//   void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const;
// Derived destructors call burn().
template <class Derived, std::size_t N> class BlockCipherN : public BlockCipher {
  public:
    static constexpr std::size_t kBlockBytes = N;
    static_assert(N == 8 || N == 16, "64- and 128-bit blocks only");

    BlockCipherN() { wipeChain(); }

    void init(const void* key, std::uint32_t sizeBits, const void* initVector = nullptr) override
    {
        Cipher::init(key, sizeBits, initVector);
        try {
            self().setupKey(static_cast<const std::uint8_t*>(key), sizeBits);
        } catch (...) {
            burn();
            throw;
        }
        if (initVector) {
            std::memcpy(iv_.data(), initVector, N);
        } else {
            iv_.fill(0);
            self().encryptBlock(iv_.data(), iv_.data());
        }
        cv_ = iv_;
    }

    void burn() override
    {
        wipeChain();
        self().burnKey();
        Cipher::burn();
    }

    void reset() override
    {
        requireInitialized();
        cv_ = iv_;
    }

    void setIV(const void* value) override
    {
        requireInitialized();
        std::memcpy(iv_.data(), value, N);
        cv_ = iv_;
    }

    void getIV(void* value) const override
    {
        requireInitialized();
        std::memcpy(value, cv_.data(), N);
    }

    void encryptECB(const void* in, void* out) override
    {
        requireInitialized();
        self().encryptBlock(static_cast<const std::uint8_t*>(in), static_cast<std::uint8_t*>(out));
    }

    void decryptECB(const void* in, void* out) override
    {
        requireInitialized();
        self().decryptBlock(static_cast<const std::uint8_t*>(in), static_cast<std::uint8_t*>(out));
    }

    void encryptCBC(const void* inp, void* outp, std::size_t size) override
    {
        requireInitialized();
        auto* in = static_cast<const std::uint8_t*>(inp);
        auto* out = static_cast<std::uint8_t*>(outp);
        const std::size_t blocks = size / N;
        std::uint8_t t[N];
        for (std::size_t i = 0; i < blocks; ++i, in += N, out += N) {
            detail::xorBytes(t, in, cv_.data(), N);
            self().encryptBlock(t, cv_.data());
            std::memcpy(out, cv_.data(), N);
        }
        tail(in, out, size % N);
    }

    void decryptCBC(const void* inp, void* outp, std::size_t size) override
    {
        requireInitialized();
        auto* in = static_cast<const std::uint8_t*>(inp);
        auto* out = static_cast<std::uint8_t*>(outp);
        std::size_t blocks = size / N;
        // Blocks go through D in batches so ciphers that can keep several
        // blocks in flight do; the ciphertext copy makes in-place work safe.
        constexpr std::size_t kBatch = 512 / N;
        alignas(64) std::uint8_t saved[kBatch * N];
        while (blocks > 0) {
            const std::size_t k = std::min(blocks, kBatch);
            std::memcpy(saved, in, k * N);
            decryptMany(saved, out, k);
            detail::xorBytes(out, out, cv_.data(), N);
            for (std::size_t j = 1; j < k; ++j)
                detail::xorBytes(out + j * N, out + j * N, saved + (j - 1) * N, N);
            std::memcpy(cv_.data(), saved + (k - 1) * N, N);
            in += k * N;
            out += k * N;
            blocks -= k;
        }
        tail(in, out, size % N);
    }

    void encryptCFB8bit(const void* in, void* out, std::size_t size) override { cfb8(in, out, size, true); }
    void decryptCFB8bit(const void* in, void* out, std::size_t size) override { cfb8(in, out, size, false); }
    void encryptCFBblock(const void* in, void* out, std::size_t size) override { cfbBlock(in, out, size, true); }
    void decryptCFBblock(const void* in, void* out, std::size_t size) override { cfbBlock(in, out, size, false); }
    void encryptOFB(const void* in, void* out, std::size_t size) override { ofb(in, out, size); }
    void decryptOFB(const void* in, void* out, std::size_t size) override { ofb(in, out, size); }
    void encryptCTR(const void* in, void* out, std::size_t size) override { ctr(in, out, size); }
    void decryptCTR(const void* in, void* out, std::size_t size) override { ctr(in, out, size); }

  protected:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }

    std::array<std::uint8_t, N>& chainingValue() { return cv_; }

    void encryptMany(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
    {
        if constexpr (requires(const Derived& d) { d.encryptBlocks(in, out, blocks); }) {
            self().encryptBlocks(in, out, blocks);
        } else {
            for (std::size_t j = 0; j < blocks; ++j)
                self().encryptBlock(in + j * N, out + j * N);
        }
    }

    void decryptMany(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) const
    {
        if constexpr (requires(const Derived& d) { d.decryptBlocks(in, out, blocks); }) {
            self().decryptBlocks(in, out, blocks);
        } else {
            for (std::size_t j = 0; j < blocks; ++j)
                self().decryptBlock(in + j * N, out + j * N);
        }
    }

    // The tail rule shared by CBC, CFB-block and OFB: CV := E(CV); out = tail ^ CV.
    void tail(const std::uint8_t* in, std::uint8_t* out, std::size_t r)
    {
        if (r == 0)
            return;
        self().encryptBlock(cv_.data(), cv_.data());
        detail::xorBytes(out, in, cv_.data(), r);
    }

  private:
    void wipeChain() noexcept
    {
        iv_.fill(0xFF);
        cv_.fill(0xFF);
    }

    void cfb8(const void* inp, void* outp, std::size_t size, bool encrypting)
    {
        requireInitialized();
        auto* in = static_cast<const std::uint8_t*>(inp);
        auto* out = static_cast<std::uint8_t*>(outp);
        std::uint8_t k[N];
        for (std::size_t i = 0; i < size; ++i) {
            self().encryptBlock(cv_.data(), k);
            const std::uint8_t b = in[i];
            const std::uint8_t c = static_cast<std::uint8_t>(b ^ k[0]);
            out[i] = c;
            std::memmove(cv_.data(), cv_.data() + 1, N - 1);
            cv_[N - 1] = encrypting ? c : b;
        }
    }

    void cfbBlock(const void* inp, void* outp, std::size_t size, bool encrypting)
    {
        requireInitialized();
        auto* in = static_cast<const std::uint8_t*>(inp);
        auto* out = static_cast<std::uint8_t*>(outp);
        const std::size_t blocks = size / N;
        std::uint8_t c[N];
        for (std::size_t i = 0; i < blocks; ++i, in += N, out += N) {
            std::memcpy(c, in, N);
            self().encryptBlock(cv_.data(), cv_.data());
            detail::xorBytes(out, c, cv_.data(), N);
            std::memcpy(cv_.data(), encrypting ? out : c, N);
        }
        tail(in, out, size % N);
    }

    void ofb(const void* inp, void* outp, std::size_t size)
    {
        requireInitialized();
        auto* in = static_cast<const std::uint8_t*>(inp);
        auto* out = static_cast<std::uint8_t*>(outp);
        const std::size_t blocks = size / N;
        for (std::size_t i = 0; i < blocks; ++i, in += N, out += N) {
            self().encryptBlock(cv_.data(), cv_.data());
            detail::xorBytes(out, in, cv_.data(), N);
        }
        tail(in, out, size % N);
    }

    // A run of counter blocks is encrypted at once, so ciphers with
    // encryptBlocks keep several blocks in flight; the counter advances once
    // per block, a partial last block included. The counter is kept as
    // big-endian 64-bit words while the run is built.
    void ctr(const void* inp, void* outp, std::size_t size)
    {
        requireInitialized();
        auto* in = static_cast<const std::uint8_t*>(inp);
        auto* out = static_cast<std::uint8_t*>(outp);
        constexpr std::size_t kBatch = 1024 / N;
        constexpr std::size_t kWords = N / 8;
        alignas(64) std::uint8_t stream[kBatch * N];
        const std::size_t used = std::min(kBatch, (size + N - 1) / N) * N; // the first run is the longest
        std::uint64_t counter[kWords];
        for (std::size_t w = 0; w < kWords; ++w)
            counter[w] = load64be(cv_.data() + 8 * w);
        while (size > 0) {
            const std::size_t k = std::min(kBatch, (size + N - 1) / N);
            for (std::size_t j = 0; j < k; ++j) {
                for (std::size_t w = 0; w < kWords; ++w)
                    store64be(stream + j * N + 8 * w, counter[w]);
                for (std::size_t w = kWords; w-- > 0;)
                    if (++counter[w] != 0)
                        break;
            }
            encryptMany(stream, stream, k);
            const std::size_t bytes = std::min(size, k * N);
            xorWords(out, in, stream, bytes);
            in += bytes;
            out += bytes;
            size -= bytes;
        }
        for (std::size_t w = 0; w < kWords; ++w)
            store64be(cv_.data() + 8 * w, counter[w]);
        detail::secureWipe(stream, used);
    }

    // Written out byte by byte so that compilers emit one byte-swapping load or store.
    static std::uint64_t load64be(const std::uint8_t* p) noexcept
    {
        return std::uint64_t{p[0]} << 56 | std::uint64_t{p[1]} << 48 | std::uint64_t{p[2]} << 40 |
               std::uint64_t{p[3]} << 32 | std::uint64_t{p[4]} << 24 | std::uint64_t{p[5]} << 16 |
               std::uint64_t{p[6]} << 8 | std::uint64_t{p[7]};
    }

    static void store64be(std::uint8_t* p, std::uint64_t v) noexcept
    {
        p[0] = static_cast<std::uint8_t>(v >> 56);
        p[1] = static_cast<std::uint8_t>(v >> 48);
        p[2] = static_cast<std::uint8_t>(v >> 40);
        p[3] = static_cast<std::uint8_t>(v >> 32);
        p[4] = static_cast<std::uint8_t>(v >> 24);
        p[5] = static_cast<std::uint8_t>(v >> 16);
        p[6] = static_cast<std::uint8_t>(v >> 8);
        p[7] = static_cast<std::uint8_t>(v);
    }

    static void xorWords(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* key, std::size_t n) noexcept
    {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, in + i, 8);
            std::memcpy(&b, key + i, 8);
            a ^= b;
            std::memcpy(out + i, &a, 8);
        }
        detail::xorBytes(out + i, in + i, key + i, n - i);
    }

    std::array<std::uint8_t, N> iv_{};
    std::array<std::uint8_t, N> cv_{};
};

template <class Derived> using BlockCipher64 = BlockCipherN<Derived, 8>;
template <class Derived> using BlockCipher128 = BlockCipherN<Derived, 16>;

} // namespace zelkora::crypto
