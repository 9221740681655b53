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

void HmacSha256::burn() noexcept
{
    internal::secureWipe(innerPad_, sizeof innerPad_);
    internal::secureWipe(outerPad_, sizeof outerPad_);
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
