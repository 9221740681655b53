#pragma once

// The sealed file format: authenticated encryption beside the classic format.
//   header (72 bytes) | header tag (32) | chunk records
// A password gives an Argon2id master key per batch (the batch salt and the
// Argon2id parameters are in every header); HKDF-SHA-256 with a per-file salt
// gives each file its cipher key and its MAC key. The body is cut into 64 KiB
// chunks, each encrypted (block ciphers in CTR mode, RC4 with a fresh key per
// chunk) and followed by HMAC-SHA-256 over the header, the chunk index, a
// last-chunk flag and the chunk's ciphertext. docs/FILE-FORMAT.md has the layout
// byte by byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelkora/core/files/job_error.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/stream.h"

namespace zelkora::core {

inline constexpr std::array<std::uint8_t, 8> kSealedMagic = {0x89, 'Z', 'K', 'S', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint8_t kSealedVersion = 1;
inline constexpr std::size_t kSealedHeaderBytes = 72;
inline constexpr std::size_t kSealedTagBytes = 32;
inline constexpr std::size_t kSealedPreambleBytes = kSealedHeaderBytes + kSealedTagBytes;
inline constexpr std::size_t kSealedChunkBytes = 65536;
inline constexpr std::size_t kSealedRecordBytes = kSealedChunkBytes + kSealedTagBytes;
inline constexpr std::size_t kBatchSaltBytes = 16;
inline constexpr std::size_t kFileSaltBytes = 32;
inline constexpr std::size_t kMasterKeyBytes = 32;
// RC4 drops this much keystream after each chunk's keying (RFC 4345).
inline constexpr std::size_t kRc4DropBytes = 1536;

inline constexpr const char* kSealedFailure = "wrong password or damaged file";

// Argon2id cost: memory in KiB, passes (t), lanes (p).
struct KdfParams {
    std::uint32_t memoryKiB = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 0;
    friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

// What this program writes: about half a second on the two cores it was tuned
// on. RFC 9106's second recommended option (t = 3, p = 4) with twice its 64 MiB.
// Files written with other settings keep theirs in their headers.
inline constexpr KdfParams kDefaultKdf{131072, 3, 4};
// The most a file may ask for; larger values are refused before anything is allocated.
inline constexpr KdfParams kMaxKdf{1048576, 10, 8};

// Wrong password, or a file that was changed, cut short, extended or assembled from others.
class SealedError : public JobError {
  public:
    SealedError() : JobError(kSealedFailure) {}
};

bool startsWithSealedMagic(const void* data, std::size_t size);

// Bytes already taken from a source (to tell the format), then the rest of it.
class PrefixedSource final : public crypto::ByteSource {
  public:
    PrefixedSource(std::span<const std::uint8_t> prefix, crypto::ByteSource& in) : prefix_(prefix), in_(in) {}
    std::size_t read(void* buffer, std::size_t size) override;

  private:
    std::span<const std::uint8_t> prefix_;
    crypto::ByteSource& in_;
};

// RFC 9106 Argon2id, version 0x13, through libargon2. secret and associatedData
// are the optional K and X inputs (the format uses neither).
void argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, const KdfParams& params,
              std::span<std::uint8_t> out, std::span<const std::uint8_t> secret = {},
              std::span<const std::uint8_t> associatedData = {});

// The password of one batch and the master keys derived from it. Encrypting
// draws one batch salt and runs Argon2id once; decrypting runs it once per
// distinct (batch salt, parameters) met and keeps the result. Wiped on destruction.
class SealedKeyring {
  public:
    explicit SealedKeyring(std::u16string_view password, KdfParams params = kDefaultKdf);
    SealedKeyring(const SealedKeyring&) = delete;
    SealedKeyring& operator=(const SealedKeyring&) = delete;
    ~SealedKeyring();

    const KdfParams& params() const { return params_; }
    // Argon2id runs so far.
    int derivations() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return derivations_;
    }

    // The batch salt and master key new files are written with.
    const std::uint8_t* encryptionMaster(std::array<std::uint8_t, kBatchSaltBytes>& batchSalt);
    // The master key for a header's salt and parameters (within kMaxKdf, checked by the caller).
    // Safe to call from several threads; a key stays where it is while the keyring lives.
    const std::uint8_t* masterFor(const std::uint8_t* batchSalt, const KdfParams& params);

  private:
    const std::uint8_t* masterForLocked(const std::uint8_t* batchSalt, const KdfParams& params);
    struct Entry {
        std::array<std::uint8_t, kBatchSaltBytes> salt;
        KdfParams params;
        std::array<std::uint8_t, kMasterKeyBytes> key;
    };
    std::string password_; // UTF-8
    KdfParams params_;
    bool haveBatchSalt_ = false;
    std::array<std::uint8_t, kBatchSaltBytes> batchSalt_{};
    std::deque<Entry> cache_; // never moves an entry: callers hold pointers to keys
    int derivations_ = 0;
    mutable std::mutex mutex_; // jobs of one batch run on several threads
};

// The readable facts of a sealed header.
struct SealedHeader {
    const crypto::CipherInfo* cipher = nullptr;
    KdfParams kdf;
    std::array<std::uint8_t, kBatchSaltBytes> batchSalt{};
    std::array<std::uint8_t, kFileSaltBytes> fileSalt{};
};

// Parses and checks the 72 header bytes (magic, version, cipher, mode, limits)
// without deriving anything. Throws SealedError for a header this program
// cannot have written (another version included).
SealedHeader parseSealedHeader(const std::uint8_t* header);

// The cipher key is min(largest key, 256) bits.
std::uint32_t sealedKeyBits(const crypto::CipherInfo& cipher);

// Writes a sealed file; returns the plaintext length.
std::uint64_t encryptSealed(const crypto::CipherInfo& cipher, SealedKeyring& keys, crypto::ByteSource& in,
                            crypto::ByteSink& out, std::uint64_t sizeHint, crypto::StreamProgress* progress = nullptr);

// Reads a sealed file and writes its plaintext, each chunk only after its tag
// was checked. prefix holds bytes already taken from in (format detection).
// Throws SealedError at the first failure. Returns the plaintext length.
std::uint64_t decryptSealed(SealedKeyring& keys, crypto::ByteSource& in, crypto::ByteSink& out, std::uint64_t sizeHint,
                            crypto::StreamProgress* progress = nullptr, std::span<const std::uint8_t> prefix = {},
                            SealedHeader* headerOut = nullptr);

namespace testing {
// Tests only: fixed batch and file salts instead of random ones; empty restores.
void setFixedSealedSalts(std::string batchSalt, std::string fileSalt);
} // namespace testing

} // namespace zelkora::core
