#pragma once

#include <span>

namespace zelkora::core {

// One translatable item with its Russian and English texts (UTF-8).
struct BuiltInText {
    const char* item;
    const char* russian;
    const char* english;
};

std::span<const BuiltInText> builtInTexts();

} // namespace zelkora::core
