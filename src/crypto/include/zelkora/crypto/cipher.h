#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelkora/crypto/stream.h"

namespace zelkora::crypto {

struct CipherInfo;
struct HashInfo;

// Base of every cipher. Keyed by init() (raw key bits) or initStr() (a password
// through a hash); burn() wipes the key; reset() returns to the state right
// after keying.
class Cipher {
  public:
    static constexpr std::size_t kStreamChunk = 8192;

    Cipher() = default;
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    virtual ~Cipher() = default; // concrete classes burn in their destructor

    virtual const CipherInfo& info() const = 0;
    int id() const;
    std::string_view algorithm() const;
    int maxKeySize() const; // bits
    bool isBlockCipher() const;

    // Base part: burns an old key, accepts 0 < sizeBits <= maxKeySize() with
    // sizeBits a multiple of 4, else throws CipherError("Invalid key size").
    // Overrides call it first, then set up their key.
    virtual void init(const void* key, std::uint32_t sizeBits, const void* initVector = nullptr);
    // The key is the first min(maxKeySize, hash size) bits of the digest of the
    // password; any failure is reported as CipherError(kMsgHashDigestAlloc).
    void initStr(std::string_view key, const HashInfo& hash);
    void initStr(std::u16string_view key, const HashInfo& hash);

    virtual void burn();
    virtual void reset() {}
    virtual void encrypt(const void* in, void* out, std::size_t size) = 0;
    virtual void decrypt(const void* in, void* out, std::size_t size) = 0;

    // Bytes -> encrypt -> Base64, and back. Block ciphers use CFB 8-bit here.
    virtual std::string encryptString(std::string_view text);
    virtual std::string decryptString(std::string_view base64);
    virtual std::u16string encryptString(std::u16string_view text);
    virtual std::u16string decryptString(std::u16string_view base64);

    // The chunk loop of the file format: size/8192 chunks of 8192 bytes and one
    // remainder chunk, each read once, transformed in place and written. A
    // short read is transformed and written as read. Returns the bytes read.
    std::uint64_t encryptStream(ByteSource& in, ByteSink& out, std::uint64_t size, StreamProgress* progress = nullptr);
    std::uint64_t decryptStream(ByteSource& in, ByteSink& out, std::uint64_t size, StreamProgress* progress = nullptr);

    bool initialized() const noexcept { return initialized_; }

  protected:
    bool initialized_ = false;

  private:
    template <class Text> void initStrImpl(Text key, const HashInfo& hash);
    std::uint64_t streamImpl(ByteSource& in, ByteSink& out, std::uint64_t size, StreamProgress* progress,
                             bool encrypting);
};

} // namespace zelkora::crypto
