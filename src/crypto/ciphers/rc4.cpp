#include "rc4.h"

#include <cstring>
#include <memory>

#include "internal/bytes.h"
#include "internal/registry.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace zelkora::crypto {

const CipherInfo& Rc4::info() const
{
    return catalogue::cipherById(19);
}

void Rc4::init(const void* key, std::uint32_t sizeBits, const void* initVector)
{
    (void)initVector;
    if (initialized_)
        burn();
    Cipher::init(key, sizeBits, nullptr);
    const std::size_t n = sizeBits / 8;
    if (n == 0) {
        // A 4-bit key holds no whole byte to repeat.
        burn();
        throw CipherError(kMsgInvalidKeySize);
    }
    const auto* k = static_cast<const std::uint8_t*>(key);
    for (int i = 0; i < 256; ++i)
        state_[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0, ki = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + state_[i] + k[ki]);
        std::swap(state_[i], state_[j]);
        if (++ki == n)
            ki = 0;
    }
    std::memcpy(original_, state_, sizeof state_);
}

void Rc4::burn()
{
    internal::secureFill(state_, 0xFF, sizeof state_);
    internal::secureFill(original_, 0xFF, sizeof original_);
    Cipher::burn();
}

void Rc4::reset()
{
    std::memcpy(state_, original_, sizeof state_);
}

void Rc4::encrypt(const void* inp, void* outp, std::size_t size)
{
    if (!initialized_)
        throw CipherError(kMsgCipherNotInitialized);
    const auto* in = static_cast<const std::uint8_t*>(inp);
    auto* out = static_cast<std::uint8_t*>(outp);
    std::uint8_t* s = state_;
    // i and j start at zero on every call. S[i + 1] is loaded before the
    // swap stores so the j chain does not wait on them; when j lands on
    // i + 1 the swap just wrote S[i] there, which replaces the early load.
    // That happens once in 256 bytes, so it is a branch, not a select: a
    // select would put the compare on the j chain, which sets the speed
    // (about a fifth slower).
    unsigned i = 1, j = 0;
    unsigned si = s[1];
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        std::uint64_t stream = 0;
#pragma GCC unroll 8
        for (int b = 0; b < 8; ++b) {
            j = (j + si) & 0xFF;
            const unsigned sj = s[j];
            const unsigned next = (i + 1) & 0xFF;
            unsigned sn = s[next];
            s[j] = static_cast<std::uint8_t>(si);
            s[i] = static_cast<std::uint8_t>(sj);
            if (next == j) [[unlikely]] {
#if defined(__GNUC__)
                asm volatile("" ::: "memory"); // keeps the compiler from turning the branch into a select
#endif
                sn = si;
            }
            stream |= std::uint64_t{s[(si + sj) & 0xFF]} << (8 * b);
            i = next;
            si = sn;
        }
        internal::store64le(out + k, internal::load64le(in + k) ^ stream);
    }
    for (; k < size; ++k) {
        j = (j + si) & 0xFF;
        const unsigned sj = s[j];
        s[j] = static_cast<std::uint8_t>(si);
        s[i] = static_cast<std::uint8_t>(sj);
        out[k] = static_cast<std::uint8_t>(in[k] ^ s[(si + sj) & 0xFF]);
        i = (i + 1) & 0xFF;
        si = s[i];
    }
}

void Rc4::decrypt(const void* in, void* out, std::size_t size)
{
    encrypt(in, out, size);
}

namespace internal {

std::unique_ptr<Cipher> makeRc4()
{
    return std::make_unique<Rc4>();
}

bool selfTestRc4()
{
    // RFC 6229, 40-bit key 0102030405: keystream at offset 0 is b2 39 63 05 f0.
    static constexpr std::uint8_t kKey[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    static constexpr std::uint8_t kPlain[5] = {0x48, 0x65, 0x6C, 0x6C, 0x6F}; // "Hello"
    static constexpr std::uint8_t kCipher[5] = {0x48 ^ 0xB2, 0x65 ^ 0x39, 0x6C ^ 0x63, 0x6C ^ 0x05, 0x6F ^ 0xF0};
    try {
        auto c = std::make_unique<Rc4>();
        c->init(kKey, 40, nullptr);
        std::uint8_t buf[5];
        c->encrypt(kPlain, buf, sizeof buf);
        const bool encOk = std::memcmp(buf, kCipher, sizeof buf) == 0;
        c->reset();
        c->decrypt(buf, buf, sizeof buf);
        const bool decOk = std::memcmp(buf, kPlain, sizeof buf) == 0;
        c->burn();
        return encOk && decOk;
    } catch (...) {
        return false;
    }
}

} // namespace internal

} // namespace zelkora::crypto
