// Reads arbitrary bytes as langs.ini: no crash, no sanitizer report; a file
// that loads looks its messages up in every language, and saved again it loads
// with the same languages.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "zelkora/core/texts/languages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace zc = zelkora::core;
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("langs.ini"));
    static const QString saved = dir.filePath(QStringLiteral("saved.ini"));
    {
        QFile f(path);
        const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            std::abort();
    }
    QString error;
    auto languages = zc::LanguageData::fromFile(path, &error);
    if (!languages)
        return 0;
    if (languages->count() < 1)
        std::abort();
    zc::Translator translator;
    translator.setData(*languages);
    for (int language = 1; language <= languages->count(); ++language) {
        if (!translator.setActiveLanguage(language))
            std::abort();
        for (const QString& item : languages->items()) {
            (void)translator.textOrDefault(item);
            (void)translator.windowText(item);
        }
    }
    if (languages->saveToFile(saved)) {
        const auto reread = zc::LanguageData::fromFile(saved);
        if (!reread || reread->count() != languages->count())
            std::abort();
    }
    return 0;
}
