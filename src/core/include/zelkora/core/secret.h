#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelkora::core {

// Overwrites n bytes in a way the optimiser may not drop.
void wipeMemory(void* p, std::size_t n) noexcept;

// A password as UTF-16 code units, wiped when it is cleared or destroyed.
// Move-only, so no stray copies are left behind.
class SecretText {
  public:
    SecretText() = default;
    explicit SecretText(std::u16string text) : text_(std::move(text)) {}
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
