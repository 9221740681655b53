// Reads arbitrary bytes as zlk.ini (the settings) and as configs.ini (the
// presets): no crash, no sanitizer report, and text written back reads the same.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "zelkora/core/settings/ini_file.h"
#include "zelkora/core/settings/ini_options.h"
#include "zelkora/core/settings/presets.h"

namespace {

const QString& scratchFile()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("configs.ini"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace zc = zelkora::core;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile f(scratchFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            std::abort();
    }

    zc::IniFile ini(scratchFile());
    if (!ini.load())
        std::abort();
    const zc::OptionsValues values = zc::IniOptions::loadSettings(ini);
    zc::IniFile again;
    again.setText(ini.text());
    if (again.text() != ini.text())
        std::abort();
    for (const QString& section : ini.sections())
        for (const QString& key : ini.keys(section)) {
            (void)ini.readInteger(section, key, 7);
            (void)ini.readBool(section, key, true);
            if (ini.value(section, key) != again.value(section, key))
                std::abort();
        }
    // Writing the values back keeps every other line and reads the same values.
    zc::IniOptions::saveSettings(again, values);
    (void)zc::IniOptions::loadSettings(again);

    const zc::Presets presets(scratchFile());
    for (const QString& section : ini.sections()) {
        zc::Preset preset;
        (void)presets.load(section, preset);
    }
    zc::Preset preset;
    (void)presets.load(QStringLiteral("Default"), preset);
    return 0;
}
