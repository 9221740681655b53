/*
 * Moves the option values between an OptionsValues and the keys of one INI section through
 * IniFile. Loading reads each key with the default of a new OptionsValues. A file in a legacy code
 * page is decoded with the code page of the language its own Lang or LangName points to. Saving
 * loads the existing file first, so lines it does not write stay as they were, then writes the
 * options and saves, all under one mutex.
 */
#include "zelkora/core/settings/ini_options.h"

#include "zelkora/core/settings/data_paths.h"
#include "zelkora/core/settings/ini_file.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace zelkora::core {

namespace {

QMutex& saveMutex()
{
    // The mutex is made on first use and only keeps saveToFile calls in this process from running
    // at the same time.
    static QMutex m;
    return m;
}

} // namespace

QString IniOptions::settingsPath(const QString& appDir)
{
    return DataPaths(appDir).settingsPath();
}

OptionsValues IniOptions::loadSettings(const IniFile& ini)
{
    const QString s = QString::fromLatin1(kSection);
    // d supplies the defaults; LangName, SkinName and Sealed are given theirs directly.
    const OptionsValues d;
    OptionsValues v;
    v.clearPasses = ini.readBool(s, QStringLiteral("ClearPasses"), d.clearPasses);
    v.dontNotify = ini.readBool(s, QStringLiteral("DontNotify"), d.dontNotify);
    v.lang = ini.readInteger(s, QStringLiteral("Lang"), d.lang);
    v.stayOnTop = ini.readBool(s, QStringLiteral("StayOnTop"), d.stayOnTop);
    v.useSkins = ini.readBool(s, QStringLiteral("UseSkins"), d.useSkins);
    v.useSkinIndex = ini.readInteger(s, QStringLiteral("UseSkinIndex"), d.useSkinIndex);
    v.createBak = ini.readBool(s, QStringLiteral("CreateBak"), d.createBak);
    v.createNew = ini.readBool(s, QStringLiteral("CreateNew"), d.createNew);
    v.suffEnc = ini.readString(s, QStringLiteral("SuffEnc"), d.suffEnc);
    v.suffDec = ini.readString(s, QStringLiteral("SuffDec"), d.suffDec);
    v.delSource = ini.readBool(s, QStringLiteral("DelSource"), d.delSource);
    v.langName = ini.readString(s, QStringLiteral("LangName"), QString());
    v.skinName = ini.readString(s, QStringLiteral("SkinName"), QString());
    v.sealed = ini.readBool(s, QStringLiteral("Sealed"), false);
    return v;
}

void IniOptions::saveSettings(IniFile& ini, const OptionsValues& v)
{
    const QString s = QString::fromLatin1(kSection);
    ini.writeBool(s, QStringLiteral("ClearPasses"), v.clearPasses);
    ini.writeBool(s, QStringLiteral("DontNotify"), v.dontNotify);
    ini.writeInteger(s, QStringLiteral("Lang"), v.lang);
    ini.writeBool(s, QStringLiteral("StayOnTop"), v.stayOnTop);
    ini.writeBool(s, QStringLiteral("UseSkins"), v.useSkins);
    ini.writeInteger(s, QStringLiteral("UseSkinIndex"), v.useSkinIndex);
    // Only the keys of the chosen mode are written; keys of the other mode keep whatever the file
    // already holds.
    if (v.createNew) {
        ini.writeString(s, QStringLiteral("SuffEnc"), v.suffEnc);
        ini.writeString(s, QStringLiteral("SuffDec"), v.suffDec);
        ini.writeBool(s, QStringLiteral("CreateNew"), true);
        ini.writeBool(s, QStringLiteral("DelSource"), v.delSource);
    } else {
        ini.writeBool(s, QStringLiteral("CreateBak"), v.createBak);
        ini.writeBool(s, QStringLiteral("CreateNew"), false);
    }
    // An empty name leaves any stored name in place.
    if (!v.langName.isEmpty())
        ini.writeString(s, QStringLiteral("LangName"), v.langName);
    if (!v.skinName.isEmpty())
        ini.writeString(s, QStringLiteral("SkinName"), v.skinName);
    ini.writeBool(s, QStringLiteral("Sealed"), v.sealed);
}

CodePage IniOptions::legacyCodePage(const IniFile& ini, const QStringList& languageNames)
{
    const QStringList names =
        languageNames.isEmpty() ? QStringList{QStringLiteral("Russian"), QStringLiteral("English")} : languageNames;
    const QString s = QString::fromLatin1(kSection);
    const int lang = ini.readInteger(s, QStringLiteral("Lang"), 0);
    // Lang counts from 1: with the default list, Lang=2 gives "English", while 0 or a number past
    // the end falls back to LangName, then to the first name.
    QString name = lang >= 1 && lang <= names.size() ? names[lang - 1] : QString();
    if (name.isEmpty())
        name = ini.readString(s, QStringLiteral("LangName"), QString());
    if (name.isEmpty())
        name = names.constFirst(); // the default language
    return legacyCodePageOfLanguage(name);
}

namespace {

bool loadIni(IniFile& ini, const QStringList& languageNames)
{
    if (!ini.load())
        return false;
    // A UTF-8 file needs no code page, so only a legacy file has its language looked up.
    if (ini.legacyEncoded())
        ini.setLegacyCodePage(IniOptions::legacyCodePage(ini, languageNames));
    return true;
}

} // namespace

bool IniOptions::loadFromFile(const QString& fileName, OptionsValues& values, const QStringList& languageNames)
{
    IniFile ini(fileName);
    // A missing or unreadable file gives false and leaves values as they were.
    if (!ini.exists() || !loadIni(ini, languageNames))
        return false;
    values = loadSettings(ini);
    return true;
}

bool IniOptions::saveToFile(const QString& fileName, const OptionsValues& values, const QStringList& languageNames)
{
    QMutexLocker lock(&saveMutex());
    IniFile ini(fileName);
    // An existing file that is read-only or cannot be loaded gives false and nothing is written; a
    // missing file is made anew.
    if (ini.exists() && (ini.readOnly() || !loadIni(ini, languageNames)))
        return false;
    saveSettings(ini, values);
    return ini.save();
}

} // namespace zelkora::core
