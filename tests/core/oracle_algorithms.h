/*
 * Builds expected results for the file format tests without going through the engine. Digests come
 * from OpenSSL and single-block encryption from Crypto++, while CBC and chunked RC4 are written by
 * hand. referenceFile combines these into a whole encrypted file: salt, then the IV for block
 * ciphers, then the body. The Oracle* classes wrap the same libraries in the engine's Cipher and
 * Hash interfaces, each paired with a static info record whose factory creates it. anyAlgorithms
 * picks the catalogue's entries when they create an instance and these wrappers otherwise, and
 * batchOptions builds the batch settings the batch tests share.
 */
#pragma once

// Independent references for the file format tests: block ciphers, RC4 and the
// key-derivation hashes come from general crypto libraries (linked by the tests
// only); the CBC chaining, the tail rule and the RC4 restart per 8192-byte call
// are written out here by hand. Also two test-only algorithm classes (AES and
// SHA-256 over the oracles) that let the engine's tests run whatever the
// catalogue holds.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/des.h>
#include <cryptopp/idea.h>
#include <cryptopp/rc2.h>
#include <cryptopp/twofish.h>
#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelkora/core/files/batch.h"
#include "zelkora/core/files/file_format.h"
#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/hash.h"

namespace zktest {

using Bytes = std::vector<std::uint8_t>;

// Each UTF-16 code unit is written low byte first, so u"A" gives the bytes 41 00.
inline Bytes utf16le(std::u16string_view text)
{
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// OpenSSL digest by our slug.
inline Bytes oracleDigest(std::string_view hashSlug, const Bytes& data)
{
    // A slug outside this list gives nullptr and so an empty result, which referenceFile reads as
    // "no oracle for this hash".
    const EVP_MD* md = hashSlug == "md5"         ? EVP_md5()
                       : hashSlug == "sha1"      ? EVP_sha1()
                       : hashSlug == "sha256"    ? EVP_sha256()
                       : hashSlug == "sha384"    ? EVP_sha384()
                       : hashSlug == "sha512"    ? EVP_sha512()
                       : hashSlug == "ripemd160" ? EVP_ripemd160()
                                                 : nullptr;
    if (!md)
        return {};
    // The output buffer is sized from the digest length before hashing, so len is not needed
    // afterwards.
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
    return out;
}

// One-block encryption of a block cipher from Crypto++, keyed with key.
using BlockFn = std::function<void(const std::uint8_t* in, std::uint8_t* out)>;

template <class Cipher> BlockFn cryptoppBlock(const Bytes& key)
{
    // The keyed cipher object is held by shared_ptr so the returned std::function stays copyable
    // and keeps the key schedule alive.
    auto e = std::make_shared<typename Cipher::Encryption>(key.data(), key.size());
    return [e](const std::uint8_t* in, std::uint8_t* out) { e->ProcessBlock(in, out); };
}

inline BlockFn oracleBlock(std::string_view slug, const Bytes& key)
{
    if (slug == "rijndael")
        return cryptoppBlock<CryptoPP::AES>(key);
    if (slug == "blowfish")
        return cryptoppBlock<CryptoPP::Blowfish>(key);
    if (slug == "des")
        return cryptoppBlock<CryptoPP::DES>(key);
    if (slug == "3des")
        return cryptoppBlock<CryptoPP::DES_EDE3>(key);
    if (slug == "cast128")
        return cryptoppBlock<CryptoPP::CAST128>(key);
    if (slug == "idea")
        return cryptoppBlock<CryptoPP::IDEA>(key);
    if (slug == "twofish")
        return cryptoppBlock<CryptoPP::Twofish>(key);
    if (slug == "rc2") {
        // RC2 is built separately to pass Crypto++ an explicit effective key length in bits, 1024
        // here.
        auto e = std::make_shared<CryptoPP::RC2::Encryption>(key.data(), key.size(), 1024);
        return [e](const std::uint8_t* in, std::uint8_t* out) { e->ProcessBlock(in, out); };
    }
    // An empty function tells referenceFile that no oracle covers this cipher.
    return {};
}

// CBC over the whole body with the format's tail rule: a final partial block is
// XORed with E(last ciphertext block), or E(IV) when there is no full block.
inline Bytes referenceCbc(const BlockFn& e, std::size_t n, const Bytes& iv, const Bytes& plain)
{
    Bytes out(plain.size());
    // cv is the chaining value: first the IV, then each ciphertext block in turn.
    Bytes cv = iv, t(n);
    std::size_t i = 0;
    // Full blocks only: with n = 16 and 40 plaintext bytes, this loop covers bytes 0..31 and
    // leaves 8 tail bytes.
    for (; i + n <= plain.size(); i += n) {
        for (std::size_t j = 0; j < n; ++j)
            t[j] = plain[i + j] ^ cv[j];
        e(t.data(), cv.data());
        std::copy(cv.begin(), cv.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The tail is XORed with E(cv), so the ciphertext is exactly as long as the plaintext; in the
    // example, bytes 32..39 use the first 8 bytes of E(ciphertext block 16..31).
    if (i < plain.size()) {
        e(cv.data(), t.data());
        for (std::size_t j = 0; i + j < plain.size(); ++j)
            out[i + j] = plain[i + j] ^ t[j];
    }
    return out;
}

// RC4 whose indices restart at 0 on every 8192-byte call while the permutation carries on.
inline Bytes referenceRc4Chunked(const Bytes& key, const Bytes& plain)
{
    RC4_KEY k;
    RC4_set_key(&k, static_cast<int>(key.size()), key.data());
    Bytes out(plain.size());
    for (std::size_t off = 0; off < plain.size(); off += 8192) {
        // Zeroing x and y before each 8192-byte slice while keeping the state array makes the
        // output differ from plain RC4 once the input passes 8192 bytes.
        k.x = 0;
        k.y = 0;
        const std::size_t len = std::min<std::size_t>(8192, plain.size() - off);
        RC4(&k, len, plain.data() + off, out.data() + off);
    }
    return out;
}

// The whole encrypted file, built independently of the engine. Empty when no
// oracle covers the pair.
inline Bytes referenceFile(const zelkora::crypto::CipherInfo& cipher, const zelkora::crypto::HashInfo& hash,
                           std::u16string_view password, const Bytes& salt, const Bytes& iv, const Bytes& plain)
{
    // The key material is the salt followed by the UTF-16LE password, and its digest becomes the
    // key.
    Bytes material = salt;
    const Bytes pw = utf16le(password);
    material.insert(material.end(), pw.begin(), pw.end());
    Bytes key = oracleDigest(hash.slug, material);
    if (key.empty())
        return {};
    // The digest is cut to the cipher's maximum key size in bytes; for example, a 64-byte SHA-512
    // digest with a 256-bit maximum keeps its first 32 bytes.
    key.resize(std::min<std::size_t>(key.size(), static_cast<std::size_t>(cipher.maxKeySize) / 8));
    Bytes file = salt;
    Bytes body;
    // An RC4 file carries no IV; for block ciphers the IV follows the salt.
    if (cipher.slug == "rc4") {
        body = referenceRc4Chunked(key, plain);
    } else {
        const BlockFn e = oracleBlock(cipher.slug, key);
        if (!e)
            return {};
        file.insert(file.end(), iv.begin(), iv.end());
        body = referenceCbc(e, static_cast<std::size_t>(cipher.blockSize) / 8, iv, plain);
    }
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// --- Test-only algorithm classes over the oracles ---------------------------

class OracleAes;
class OracleSha256;
inline std::unique_ptr<zelkora::crypto::Cipher> makeOracleAes();
inline std::unique_ptr<zelkora::crypto::Hash> makeOracleSha256();

// Function-local statics give each info record a single address for the whole program run, which
// info() returns and anyAlgorithms hands out.
inline const zelkora::crypto::CipherInfo& oracleAesInfo()
{
    static const zelkora::crypto::CipherInfo info{9001, "OracleAES",    "rijndael",         256,
                                                  128,  &makeOracleAes, [] { return true; }};
    return info;
}
inline const zelkora::crypto::HashInfo& oracleSha256Info()
{
    static const zelkora::crypto::HashInfo info{9002, "OracleSHA256",    "sha256",
                                                256,  &makeOracleSha256, [] { return true; }};
    return info;
}

// AES from Crypto++ plugged into the engine's block cipher template, with 16 as its block
// parameter.
class OracleAes final : public zelkora::crypto::BlockCipherN<OracleAes, 16> {
  public:
    ~OracleAes() override { burn(); }
    const zelkora::crypto::CipherInfo& info() const override { return oracleAesInfo(); }
    // bits / 8 is the byte length Crypto++ expects (256 bits gives 32 bytes), and the encryption
    // and decryption directions each get their own key schedule.
    void setupKey(const std::uint8_t* key, std::uint32_t bits)
    {
        enc_.SetKey(key, bits / 8);
        dec_.SetKey(key, bits / 8);
    }
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const { enc_.ProcessBlock(in, out); }
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const { dec_.ProcessBlock(in, out); }
    void burnKey() noexcept {}

  private:
    CryptoPP::AES::Encryption enc_;
    CryptoPP::AES::Decryption dec_;
};

class OracleSha256 final : public zelkora::crypto::Hash {
  public:
    ~OracleSha256() override { EVP_MD_CTX_free(ctx_); }
    const zelkora::crypto::HashInfo& info() const override { return oracleSha256Info(); }
    // Each init restarts SHA-256 on the same context, so one object can hash several messages one
    // after another.
    void init() override
    {
        EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
        initialized_ = true;
    }
    void update(const void* buffer, std::size_t size) override
    {
        requireInitialized();
        EVP_DigestUpdate(ctx_, buffer, size);
    }
    void finalize(void* digest) override
    {
        requireInitialized();
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx_, static_cast<unsigned char*>(digest), &len);
        initialized_ = false;
    }
    void burn() override { initialized_ = false; }

  private:
    EVP_MD_CTX* ctx_ = EVP_MD_CTX_new();
};

// RC4 that restarts its indices on every call (the permutation carries on).
class OracleRc4;
inline std::unique_ptr<zelkora::crypto::Cipher> makeOracleRc4();
inline const zelkora::crypto::CipherInfo& oracleRc4Info()
{
    static const zelkora::crypto::CipherInfo info{9003,           "OracleRC4",        "rc4", 2048, 0,
                                                  &makeOracleRc4, [] { return true; }};
    return info;
}
// The engine-facing counterpart of referenceRc4Chunked: each encrypt call restarts x and y on the
// carried-over permutation, so its output matches that reference when the calls come in the same
// 8192-byte pieces.
class OracleRc4 final : public zelkora::crypto::Cipher {
  public:
    const zelkora::crypto::CipherInfo& info() const override { return oracleRc4Info(); }
    void init(const void* key, std::uint32_t bits, const void* iv = nullptr) override
    {
        // The base init runs first, then the RC4 schedule is set from bits / 8 key bytes, e.g. 128
        // bits gives 16 bytes.
        Cipher::init(key, bits, iv);
        RC4_set_key(&key_, static_cast<int>(bits / 8), static_cast<const unsigned char*>(key));
    }
    void encrypt(const void* in, void* out, std::size_t size) override
    {
        // Encrypting before init throws CipherError.
        if (!initialized_)
            throw zelkora::crypto::CipherError("Cipher not initialized");
        key_.x = 0;
        key_.y = 0;
        RC4(&key_, size, static_cast<const unsigned char*>(in), static_cast<unsigned char*>(out));
    }
    // RC4 XORs with the same keystream in both directions, so decryption is encryption.
    void decrypt(const void* in, void* out, std::size_t size) override { encrypt(in, out, size); }

  private:
    RC4_KEY key_{};
};
inline std::unique_ptr<zelkora::crypto::Cipher> makeOracleRc4()
{
    return std::make_unique<OracleRc4>();
}

inline std::unique_ptr<zelkora::crypto::Cipher> makeOracleAes()
{
    return std::make_unique<OracleAes>();
}
inline std::unique_ptr<zelkora::crypto::Hash> makeOracleSha256()
{
    return std::make_unique<OracleSha256>();
}

// The catalogue's Rijndael/SHA-256 when implemented, else the oracle-backed stand-ins.
inline zelkora::core::Algorithms anyAlgorithms()
{
    namespace cat = zelkora::crypto::catalogue;
    // A catalogue entry is used only if it exists and its create() returns an instance; otherwise
    // the oracle-backed info record is used.
    const auto* c = cat::findCipher("rijndael");
    const auto* h = cat::findHash("sha256");
    return {c && c->create() ? c : &oracleAesInfo(), h && h->create() ? h : &oracleSha256Info()};
}

// A classic batch with those algorithms: "_enc" results when encrypting, "_dec" when decrypting.
inline zelkora::core::BatchOptions batchOptions(bool encrypting, zelkora::core::NamingMode naming)
{
    zelkora::core::BatchOptions o;
    o.encrypting = encrypting;
    o.algorithms = anyAlgorithms();
    o.naming = naming;
    // With these suffixes, report.txt encrypts to report_enc.txt, and decrypting that gives
    // report_enc_dec.txt.
    o.suffix = encrypting ? QStringLiteral("_enc") : QStringLiteral("_dec");
    return o;
}

} // namespace zktest
