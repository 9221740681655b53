#pragma once

// The sealed file format: authenticated encryption beside the classic format.
//   header (72 bytes in version 1, 74 in version 2) | header tag (32) | chunk records
// A password gives an Argon2id master key per batch (the batch salt and the
// Argon2id parameters are in every header); HKDF-SHA-256 with a per-file salt
// gives each file its cipher key and its MAC key. The body is cut into 64 KiB
// chunks, each encrypted and followed by HMAC-SHA-256 over the header, the chunk
// index, a last-chunk flag and the chunk's ciphertext. Version 2 (what new files
// are) keys every 1 MiB segment of the body afresh, binds the header's fields
// into its key derivation, normalises the password to NFC and writes only
// ciphers that can protect a file; version 1 files are read as they always
// were. docs/FILE-FORMAT.md has both layouts byte by byte.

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
// New files are version 2; version 1 files are still read.
inline constexpr std::uint8_t kSealedVersion = 2;
inline constexpr std::size_t kSealedHeaderBytesV1 = 72;
inline constexpr std::size_t kSealedHeaderBytesV2 = 74; // version 1's and the key length
inline constexpr std::size_t kSealedMaxHeaderBytes = kSealedHeaderBytesV2;
inline constexpr std::size_t kSealedTagBytes = 32;
inline constexpr std::size_t kSealedChunkBytes = 65536;
inline constexpr std::size_t kSealedRecordBytes = kSealedChunkBytes + kSealedTagBytes;
inline constexpr std::size_t kBatchSaltBytes = 16;
inline constexpr std::size_t kFileSaltBytes = 32;
inline constexpr std::size_t kMasterKeyBytes = 32;
// RC4 drops this much keystream after each chunk's keying (RFC 4345).
inline constexpr std::size_t kRc4DropBytes = 1536;
// Version 2: chunks per segment, each segment under a key of its own. 1 MiB is
// 2^17 blocks of a 64-bit cipher, well below the 2^20 blocks NIST SP 800-67
// allows one Triple DES key.
inline constexpr std::uint64_t kSealedSegmentChunks = 16;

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
// The most a file may ask for, a small multiple of what this program writes:
// memory up to 4 times kDefaultKdf's, memory times passes up to 4 times
// kDefaultKdf's (earlier versions wrote m = 192 MiB, t = 3, p = 2: 1.5 times),
// lanes up to 8. More is refused before anything is allocated.
inline constexpr std::uint32_t kMaxKdfMemoryKiB = 4 * kDefaultKdf.memoryKiB;
inline constexpr std::uint64_t kMaxKdfMemoryPasses = std::uint64_t{4} * kDefaultKdf.memoryKiB * kDefaultKdf.passes;
inline constexpr std::uint32_t kMaxKdfLanes = 8;

// Wrong password, or a file that was changed, cut short, extended or assembled from others.
class SealedError : public JobError {
  public:
    SealedError() : JobError(ReasonCode::SealedFailure) {}
};

// A sealed file this program will not read, for a reason it can name: a newer
// version, a cipher it does not know, a key derivation costlier than it allows.
class SealedRefusal : public JobError {
  public:
    using JobError::JobError;
};

// Exactly the magic.
bool startsWithSealedMagic(const void* data, std::size_t size);
// Within kSealedMagicDistance of the magic: a sealed file (damaged unless
// exact), never a classic one. At most 4 of the 64 bits differ, or at most 2
// of the 8 bytes: a few flipped bits or one or two overwritten bytes still
// name the file sealed, while a random classic salt lands that close once in
// about 7.6 * 10^12 files (2.4 million of the 2^64 values).
bool nearSealedMagic(const void* data, std::size_t size);

// Why a cipher cannot write sealed files (it still reads version 1 files), or empty.
Reason sealedWriteRefusal(const crypto::CipherInfo& cipher);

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
// distinct (batch salt, parameters, version) met and keeps the result. Version 2
// feeds Argon2id the password in Unicode NFC, version 1 as typed. Wiped on destruction.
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
    // The master key for a header's salt, parameters and version (the parameters checked by the caller).
    // Safe to call from several threads; a key stays where it is while the keyring lives.
    const std::uint8_t* masterFor(const std::uint8_t* batchSalt, const KdfParams& params, int version);

  private:
    const std::uint8_t* masterForLocked(const std::uint8_t* batchSalt, const KdfParams& params, int version);
    struct Entry {
        std::array<std::uint8_t, kBatchSaltBytes> salt;
        KdfParams params;
        int version;
        std::array<std::uint8_t, kMasterKeyBytes> key;
    };
    std::string password_;    // UTF-8, as typed (version 1)
    std::string passwordNfc_; // UTF-8, NFC (version 2)
    KdfParams params_;
    bool haveBatchSalt_ = false;
    std::array<std::uint8_t, kBatchSaltBytes> batchSalt_{};
    std::deque<Entry> cache_; // never moves an entry: callers hold pointers to keys
    int derivations_ = 0;
    mutable std::mutex mutex_; // jobs of one batch run on several threads
};

// The readable facts of a sealed header.
struct SealedHeader {
    int version = 0;
    std::size_t headerBytes = 0; // without the tag
    const crypto::CipherInfo* cipher = nullptr;
    KdfParams kdf;
    std::array<std::uint8_t, kBatchSaltBytes> batchSalt{};
    std::array<std::uint8_t, kFileSaltBytes> fileSalt{};
};

// The header's length by its version byte (header[8]); 0 for a version this
// program does not know.
std::size_t sealedHeaderBytes(std::uint8_t version);

// Parses and checks a header (magic, version, cipher, mode, limits) without
// deriving anything; size is how many bytes of it are at hand. Throws
// SealedRefusal for a newer version, an unknown cipher or too costly a key
// derivation, SealedError for any other header this program cannot have written.
SealedHeader parseSealedHeader(const std::uint8_t* header, std::size_t size);

// What a sealed file holds, without the password: its header and the length of
// its plaintext, from the header and the file's size. Throws as parseSealedHeader,
// and SealedError when the size cannot be that of a sealed file.
struct SealedFileFacts {
    SealedHeader header;
    std::uint64_t plaintextBytes = 0;
};
SealedFileFacts inspectSealed(crypto::ByteSource& in, std::uint64_t fileSize);

// The cipher key is min(largest key, 256) bits.
std::uint32_t sealedKeyBits(const crypto::CipherInfo& cipher);

// Writes a sealed file of version 2; returns the plaintext length. Throws
// JobError for a cipher sealedWriteRefusal names.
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
// Tests only: the version new files are written in (1 or 2; 1 allows every cipher).
void setSealedWriteVersion(int version);
} // namespace testing

} // namespace zelkora::core
