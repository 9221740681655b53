/*
 * Stores named cipher and hash choices as sections of one INI file, each with Cipher and Hash
 * numbers and optional names. Each call builds and loads its own IniFile, so nothing is kept
 * between calls. Names go through normalizedName and must be non-empty, with no brackets or
 * control characters, because they become section headers.
 */
#include "zelkora/core/settings/presets.h"

#include "zelkora/core/settings/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zelkora::core {

Presets::Presets(QString fileName, CodePage legacyCodePage) : fileName_(std::move(fileName)), codePage_(legacyCodePage)
{
}

QString Presets::defaultPath()
{
    // The path depends on the working folder at the time of the call.
    return QDir::current().filePath(QString::fromLatin1(kFileName));
}

QString Presets::pathBeside(const QString& settingsPath, const QString& workingDir)
{
    const QString path = QFileInfo(settingsPath).absoluteDir().filePath(QString::fromLatin1(kFileName));
    const QFileInfo earlier(QDir(workingDir).filePath(QString::fromLatin1(kFileName)));
    // A presets file is copied from the working folder only if none exists beside the settings yet
    // and the two paths are not the same file.
    if (!QFileInfo::exists(path) && earlier.isFile() &&
        earlier.canonicalFilePath() != QFileInfo(path).canonicalFilePath()) {
        QFile old(earlier.filePath());
        QString error;
        if (old.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = old.readAll();
            if (old.error() == QFileDevice::NoError)
                replaceFileContents(path, bytes, error); // no copy: the presets stay readable where they were
        }
    }
    return path;
}

bool Presets::isValidName(const QString& id)
{
    const QString name = normalizedName(id);
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c == u'[' || c == u']' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool Presets::save(const QString& id, const Preset& preset) const
{
    if (!isValidName(id))
        return false;
    const QString name = normalizedName(id);
    IniFile ini(fileName_, codePage_);
    // An existing file that is read-only or cannot be loaded gives false; a missing one is created
    // by save.
    if (ini.exists() && (ini.readOnly() || !ini.load()))
        return false;
    ini.writeInteger(name, QStringLiteral("Cipher"), preset.cipher);
    ini.writeInteger(name, QStringLiteral("Hash"), preset.hash);
    // An empty name leaves any stored name in the section.
    if (!preset.cipherName.isEmpty())
        ini.writeString(name, QStringLiteral("CipherName"), preset.cipherName);
    if (!preset.hashName.isEmpty())
        ini.writeString(name, QStringLiteral("HashName"), preset.hashName);
    return ini.save();
}

bool Presets::load(const QString& id, Preset& preset) const
{
    preset = Preset{};
    IniFile ini(fileName_, codePage_);
    // A missing file is no error: the preset stays at its defaults with found false.
    if (!ini.exists())
        return true;
    if (!ini.load())
        return false;
    const QString name = normalizedName(id);
    preset.found = !name.isEmpty() && ini.hasSection(name);
    // The reads run even when the section is missing, and give 0 and empty names.
    preset.cipher = ini.readInteger(name, QStringLiteral("Cipher"), 0);
    preset.hash = ini.readInteger(name, QStringLiteral("Hash"), 0);
    preset.cipherName = ini.readString(name, QStringLiteral("CipherName"), QString());
    preset.hashName = ini.readString(name, QStringLiteral("HashName"), QString());
    return true;
}

QStringList Presets::names() const
{
    IniFile ini(fileName_, codePage_);
    if (!ini.exists() || !ini.load())
        return {};
    QStringList out;
    for (const QString& section : ini.sections()) {
        const QString name = normalizedName(section);
        // Section names that fail isValidName and names that differ only in case from an earlier
        // one are left out.
        if (isValidName(name) && !out.contains(name, Qt::CaseInsensitive))
            out << name;
    }
    return out;
}

} // namespace zelkora::core
