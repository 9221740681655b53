// Parses arbitrary command lines of the window (NUL-separated words): no crash,
// no sanitizer report, and every path kept is absolute.

#include <QDir>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "zelkora/core/start_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0) {
            words << QString::fromUtf8(reinterpret_cast<const char*>(data + start), static_cast<qsizetype>(i - start));
            start = i + 1;
        }
    const auto parsed = zelkora::core::StartArguments::parse(words);
    for (const QString& path : parsed.paths)
        if (!QDir::isAbsolutePath(path))
            std::abort();
    return 0;
}
