#pragma once

// Digests computed by independent libraries (OpenSSL, Crypto++), for the
// hashes they implement exactly as Zelkora does: all but HAVAL, whose pad byte
// differs from every library's. Test-only.

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md4.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>
#include <cryptopp/tiger.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace zk_test {

// A streaming digest by slug ("md5", "sha256"...); valid() is false for a hash
// no oracle has.
class OracleDigest {
  public:
    explicit OracleDigest(std::string_view slug)
    {
        if (slug == "md5")
            md_ = EVP_md5();
        else if (slug == "sha1")
            md_ = EVP_sha1();
        else if (slug == "sha256")
            md_ = EVP_sha256();
        else if (slug == "sha384")
            md_ = EVP_sha384();
        else if (slug == "sha512")
            md_ = EVP_sha512();
        else if (slug == "md4")
            cpp_ = std::make_unique<CryptoPP::Weak::MD4>();
        else if (slug == "ripemd128")
            cpp_ = std::make_unique<CryptoPP::RIPEMD128>();
        else if (slug == "ripemd160")
            cpp_ = std::make_unique<CryptoPP::RIPEMD160>();
        else if (slug == "tiger")
            cpp_ = std::make_unique<CryptoPP::Tiger>();
        if (md_ != nullptr) {
            ctx_ = EVP_MD_CTX_new();
            EVP_DigestInit_ex(ctx_, md_, nullptr);
        }
    }
    ~OracleDigest() { EVP_MD_CTX_free(ctx_); }
    OracleDigest(const OracleDigest&) = delete;
    OracleDigest& operator=(const OracleDigest&) = delete;

    bool valid() const { return ctx_ != nullptr || cpp_ != nullptr; }

    void update(const void* data, std::size_t size)
    {
        if (ctx_ != nullptr)
            EVP_DigestUpdate(ctx_, data, size);
        else
            cpp_->Update(static_cast<const CryptoPP::byte*>(data), size);
    }

    // Uppercase hexadecimal digest.
    std::string hex()
    {
        std::uint8_t out[64];
        std::size_t n = 0;
        if (ctx_ != nullptr) {
            unsigned int len = 0;
            EVP_DigestFinal_ex(ctx_, out, &len);
            n = len;
        } else {
            n = cpp_->DigestSize();
            cpp_->Final(out);
        }
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            s.push_back(kDigits[out[i] >> 4]);
            s.push_back(kDigits[out[i] & 15]);
        }
        return s;
    }

  private:
    const EVP_MD* md_ = nullptr;
    EVP_MD_CTX* ctx_ = nullptr;
    std::unique_ptr<CryptoPP::HashTransformation> cpp_;
};

// One-shot digest, or nothing when no oracle has the hash.
inline std::optional<std::string> oracleHex(std::string_view slug, std::string_view bytes)
{
    OracleDigest d(slug);
    if (!d.valid())
        return std::nullopt;
    d.update(bytes.data(), bytes.size());
    return d.hex();
}

// The UTF-16LE bytes of ASCII text.
inline std::string utf16le(std::string_view ascii)
{
    std::string s;
    for (char c : ascii) {
        s.push_back(c);
        s.push_back('\0');
    }
    return s;
}

} // namespace zk_test
