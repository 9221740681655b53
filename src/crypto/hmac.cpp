#include "zelkora/crypto/hmac.h"

#include <algorithm>
#include <stdexcept>

#include "hashes/sha1_sha256.h"
#include "internal/bytes.h"

namespace zelkora::crypto {

HmacSha256::HmacSha256() : inner_(std::make_unique<Sha256>()), outer_(std::make_unique<Sha256>()) {}

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : HmacSha256()
{
    setKey(key);
}

HmacSha256::~HmacSha256()
{
    burn();
}

void HmacSha256::setKey(std::span<const std::uint8_t> key)
{
    std::uint8_t block[kBlockBytes] = {};
    if (key.size() > kBlockBytes) {
        inner_->init();
        inner_->update(key.data(), key.size());
        inner_->finalize(block);
    } else if (!key.empty()) {
        std::copy(key.begin(), key.end(), block);
    }
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        innerPad_[i] = static_cast<std::uint8_t>(block[i] ^ 0x36);
        outerPad_[i] = static_cast<std::uint8_t>(block[i] ^ 0x5C);
    }
    internal::secureWipe(block, sizeof block);
    internal::sha256Start(innerState_);
    internal::sha256Compress(innerState_, innerPad_, 1);
    internal::sha256Start(outerState_);
    internal::sha256Compress(outerState_, outerPad_, 1);
    keyed_ = true;
    restart();
}

void HmacSha256::restart()
{
    if (!keyed_)
        throw std::logic_error("HMAC without a key");
    inner_->init();
    inner_->update(innerPad_, kBlockBytes);
}

void HmacSha256::update(const void* data, std::size_t size)
{
    inner_->update(data, size);
}

void HmacSha256::finalize(std::uint8_t* tag)
{
    std::uint8_t innerDigest[kTagBytes];
    inner_->finalize(innerDigest);
    outer_->init();
    outer_->update(outerPad_, kBlockBytes);
    outer_->update(innerDigest, kTagBytes);
    outer_->finalize(tag);
    internal::secureWipe(innerDigest, sizeof innerDigest);
    restart();
}

namespace {

// Two messages of one length through SHA-256 side by side, from given states;
// the blocks are compressed in pairs, so the two stay in step.
class PairedSha256 {
  public:
    PairedSha256(const std::uint32_t* start, std::uint64_t bytesBefore) : bytes_(bytesBefore)
    {
        std::copy(start, start + 8, state_[0]);
        std::copy(start, start + 8, state_[1]);
    }
    PairedSha256(const PairedSha256&) = delete;
    PairedSha256& operator=(const PairedSha256&) = delete;
    ~PairedSha256()
    {
        internal::secureWipe(state_, sizeof state_);
        internal::secureWipe(buffer_, sizeof buffer_);
    }

    void update(const std::uint8_t* a, const std::uint8_t* b, std::size_t size)
    {
        constexpr std::size_t n = HmacSha256::kBlockBytes;
        bytes_ += size;
        if (index_ > 0) {
            const std::size_t take = std::min(size, n - index_);
            std::copy(a, a + take, buffer_[0] + index_);
            std::copy(b, b + take, buffer_[1] + index_);
            index_ += take;
            a += take;
            b += take;
            size -= take;
            if (index_ < n)
                return;
            internal::sha256CompressPair(state_[0], buffer_[0], state_[1], buffer_[1], 1);
            index_ = 0;
        }
        if (const std::size_t whole = size / n) {
            internal::sha256CompressPair(state_[0], a, state_[1], b, whole);
            a += whole * n;
            b += whole * n;
            size -= whole * n;
        }
        std::copy(a, a + size, buffer_[0]);
        std::copy(b, b + size, buffer_[1]);
        index_ = size;
    }

    // FIPS 180-4, 5.1.1: 0x80, zeros, the bit length as 64 bits big-endian.
    void finalize(std::uint8_t* digestA, std::uint8_t* digestB)
    {
        constexpr std::size_t n = HmacSha256::kBlockBytes;
        const std::uint64_t bits = bytes_ << 3;
        for (auto& buffer : buffer_) {
            std::size_t i = index_;
            buffer[i++] = 0x80;
            std::fill(buffer + i, buffer + n, std::uint8_t{0});
        }
        if (index_ + 1 > n - 8) {
            internal::sha256CompressPair(state_[0], buffer_[0], state_[1], buffer_[1], 1);
            std::fill(buffer_[0], buffer_[0] + n, std::uint8_t{0});
            std::fill(buffer_[1], buffer_[1] + n, std::uint8_t{0});
        }
        for (auto& buffer : buffer_)
            internal::store64be(buffer + n - 8, bits);
        internal::sha256CompressPair(state_[0], buffer_[0], state_[1], buffer_[1], 1);
        for (int i = 0; i < 8; ++i) {
            internal::store32be(digestA + 4 * i, state_[0][i]);
            internal::store32be(digestB + 4 * i, state_[1][i]);
        }
    }

  private:
    std::uint32_t state_[2][8];
    std::uint8_t buffer_[2][HmacSha256::kBlockBytes] = {};
    std::size_t index_ = 0;
    std::uint64_t bytes_;
};

} // namespace

void HmacSha256::tagPair(std::span<const std::span<const std::uint8_t>> first,
                         std::span<const std::span<const std::uint8_t>> second, std::uint8_t* firstTag,
                         std::uint8_t* secondTag) const
{
    if (!keyed_)
        throw std::logic_error("HMAC without a key");
    if (first.size() != second.size())
        throw std::invalid_argument("HMAC pair: messages in different pieces");
    for (std::size_t i = 0; i < first.size(); ++i)
        if (first[i].size() != second[i].size())
            throw std::invalid_argument("HMAC pair: pieces of different sizes");
    std::uint8_t inner[2][kTagBytes];
    {
        PairedSha256 hash(innerState_, kBlockBytes);
        for (std::size_t i = 0; i < first.size(); ++i)
            hash.update(first[i].data(), second[i].data(), first[i].size());
        hash.finalize(inner[0], inner[1]);
    }
    PairedSha256 hash(outerState_, kBlockBytes);
    hash.update(inner[0], inner[1], kTagBytes);
    hash.finalize(firstTag, secondTag);
    internal::secureWipe(inner, sizeof inner);
}

void HmacSha256::burn() noexcept
{
    internal::secureWipe(innerPad_, sizeof innerPad_);
    internal::secureWipe(outerPad_, sizeof outerPad_);
    internal::secureWipe(innerState_, sizeof innerState_);
    internal::secureWipe(outerState_, sizeof outerState_);
    if (inner_)
        inner_->burn();
    if (outer_)
        outer_->burn();
    keyed_ = false;
}

void hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data, std::uint8_t* tag)
{
    HmacSha256 mac(key);
    mac.update(data);
    mac.finalize(tag);
}

void hkdfExtract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm, std::uint8_t* prk)
{
    static constexpr std::uint8_t kZeroSalt[HmacSha256::kTagBytes] = {};
    hmacSha256(salt.empty() ? std::span<const std::uint8_t>(kZeroSalt) : salt, ikm, prk);
}

void hkdfExpand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info, std::span<std::uint8_t> out)
{
    constexpr std::size_t n = HmacSha256::kTagBytes;
    if (out.size() > 255 * n)
        throw std::invalid_argument("HKDF output longer than 255 blocks");
    HmacSha256 mac(prk);
    std::uint8_t t[n];
    std::size_t tBytes = 0;
    std::size_t done = 0;
    for (std::uint8_t counter = 1; done < out.size(); ++counter) {
        mac.update(t, tBytes);
        mac.update(info);
        mac.update(&counter, 1);
        mac.finalize(t);
        tBytes = n;
        const std::size_t take = std::min(n, out.size() - done);
        std::copy(t, t + take, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += take;
    }
    internal::secureWipe(t, sizeof t);
}

bool equalTags(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) noexcept
{
    volatile std::uint8_t diff = 0;
    for (std::size_t i = 0; i < size; ++i)
        diff = static_cast<std::uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

} // namespace zelkora::crypto
