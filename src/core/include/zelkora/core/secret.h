#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelkora::core {

// Overwrites n bytes in a way the optimiser may not drop.
void wipeMemory(void* p, std::size_t n) noexcept;

// The longest password taken, in UTF-8 bytes: longer input is refused rather
// than read on (a password file that is a device could be endless).
inline constexpr std::size_t kMaxPasswordBytes = 64 * 1024;

// Whether bytes are well-formed UTF-8: no stray or missing continuation bytes,
// overlong forms, surrogates or values above U+10FFFF. A password that is not
// would decode lossily, and different passwords would become equal.
bool isValidUtf8(std::string_view bytes) noexcept;

// From now on this process leaves no core dump (on Linux it is marked not
// dumpable, which also keeps other processes of the user from reading its
// memory, and its core size limit is 0): a password or key in memory must not
// end up in a file. Called once a password may be held; cheap to call again.
void keepSecretsOutOfCoreDumps() noexcept;

// A password as UTF-16 code units, wiped when it is cleared or destroyed.
// Move-only, so no stray copies are left behind.
class SecretText {
  public:
    SecretText() = default;
    explicit SecretText(std::u16string text) : text_(std::move(text))
    {
        if (!text_.empty())
            keepSecretsOutOfCoreDumps();
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }
    SecretText& operator=(SecretText&& other) noexcept
    {
        if (this != &other) {
            clear();
            text_ = std::move(other.text_);
            other.clear();
        }
        return *this;
    }
    ~SecretText() { clear(); }

    // UTF-8 bytes to UTF-16 (malformed sequences become U+FFFD).
    static SecretText fromUtf8(std::string_view utf8);

    std::u16string_view view() const noexcept { return text_; }
    bool empty() const noexcept { return text_.empty(); }
    bool operator==(const SecretText& other) const noexcept { return text_ == other.text_; }
    void clear() noexcept
    {
        wipeMemory(text_.data(), text_.capacity() * sizeof(char16_t));
        text_.clear();
    }

  private:
    std::u16string text_;
};

} // namespace zelkora::core
