#pragma once

// HMAC-SHA-256 (RFC 2104, FIPS 198-1) and HKDF-SHA-256 (RFC 5869), over the
// library's own SHA-256.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zelkora::crypto {

class Hash;

class HmacSha256 {
  public:
    static constexpr std::size_t kTagBytes = 32;
    static constexpr std::size_t kBlockBytes = 64;

    HmacSha256();
    // Keys longer than one block are hashed first (RFC 2104, 2).
    explicit HmacSha256(std::span<const std::uint8_t> key);
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;
    ~HmacSha256();

    // Sets the key and starts a message; the key is kept for later restarts.
    void setKey(std::span<const std::uint8_t> key);
    // Starts a new message under the same key.
    void restart();
    void update(const void* data, std::size_t size);
    void update(std::span<const std::uint8_t> data) { update(data.data(), data.size()); }
    // Writes the 32-byte tag and restarts.
    void finalize(std::uint8_t* tag);
    // The tags of two messages under this key, each given as its pieces in
    // order: the two lists must be equally long and their pieces pairwise of
    // equal sizes (else std::invalid_argument). Where the CPU has the SHA
    // extensions the two messages are hashed side by side, much faster than
    // one after the other. Leaves a message under way through update() alone.
    void tagPair(std::span<const std::span<const std::uint8_t>> first,
                 std::span<const std::span<const std::uint8_t>> second, std::uint8_t* firstTag,
                 std::uint8_t* secondTag) const;
    // Wipes the key and the state.
    void burn() noexcept;

  private:
    std::unique_ptr<Hash> inner_;
    std::unique_ptr<Hash> outer_;
    std::uint8_t innerPad_[kBlockBytes] = {};
    std::uint8_t outerPad_[kBlockBytes] = {};
    // SHA-256's state after the inner and the outer pad block.
    std::uint32_t innerState_[8] = {};
    std::uint32_t outerState_[8] = {};
    bool keyed_ = false;
};

void hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data, std::uint8_t* tag);

// RFC 5869, 2.2: PRK = HMAC(salt, ikm); an empty salt stands for 32 zero bytes.
void hkdfExtract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm, std::uint8_t* prk);
// RFC 5869, 2.3: out.size() <= 255 * 32, else std::invalid_argument.
void hkdfExpand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// Compares two tags in time that does not depend on where they differ.
bool equalTags(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) noexcept;

} // namespace zelkora::crypto
