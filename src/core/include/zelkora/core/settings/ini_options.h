#pragma once

#include <QString>
#include <QStringList>

#include "zelkora/core/codepage.h"

namespace zelkora::core {

class IniFile;

// The window's options as stored in "zlk.ini", section "Main". A value of this
// type is a snapshot taken from the window's controls (for a save) or the values
// read from the file, each key's default filling in for a missing or non-numeric
// value (for a load).
struct OptionsValues {
    bool clearPasses = true;
    bool dontNotify = false;
    int lang = 0; // language number: lngcbb item index + 1
    bool stayOnTop = false;
    bool useSkins = false;
    int useSkinIndex = 0;
    bool createBak = true;
    bool createNew = true; // new-file mode; false: replace mode
    QString suffEnc = QStringLiteral("_enc");
    QString suffDec = QStringLiteral("_dec");
    bool delSource = false;
    // The language's and the skin's names beside their positions: a list that
    // gained or lost an entry since the save still finds the entry chosen. Empty:
    // not stored (an older file); the position applies.
    QString langName;
    QString skinName;
    // New encryptions in the sealed format: on at a first start (no settings
    // file); a settings file without the key is an older version's, and keeps classic.
    bool sealed = true;
};

// Reads and writes the settings file. Saving writes the keys of the current mode
// only, in a fixed order, so keys of the other mode keep their stored values:
//   replace mode:  ClearPasses DontNotify Lang StayOnTop UseSkins UseSkinIndex CreateBak CreateNew
//   new-file mode: ClearPasses DontNotify Lang StayOnTop UseSkins UseSkinIndex SuffEnc SuffDec CreateNew DelSource
// then, in both modes, LangName and SkinName when known, and Sealed (keys other
// readers ignore: they read the keys above exactly as before).
// Saves from several threads are serialised; each rewrites the file atomically.
class IniOptions {
  public:
    static constexpr const char* kFileName = "zlk.ini";
    static constexpr const char* kSection = "Main";

    // The settings file of a program in appDir (DataPaths::settingsPath): beside an
    // unpacked copy in the user's own folder, else ~/.config/zelkora/zlk.ini.
    static QString settingsPath(const QString& appDir);

    // Reads the values of an open ini file.
    static OptionsValues loadSettings(const IniFile& ini);
    // Writes the keys in the write order of values.createNew's mode.
    static void saveSettings(IniFile& ini, const OptionsValues& values);

    // A file that is not UTF-8 (written by an earlier Windows version) is read in
    // the code page of the language it stores; languageNames are the languages
    // by number (empty: the built-in Russian and English).
    static CodePage legacyCodePage(const IniFile& ini, const QStringList& languageNames = {});

    // False when the file does not exist or cannot be read (nothing read).
    static bool loadFromFile(const QString& fileName, OptionsValues& values, const QStringList& languageNames = {});
    // Creates the file when missing; false when it cannot be written (also when
    // it is read-only: it is left alone). Lines the save does not write keep their bytes.
    static bool saveToFile(const QString& fileName, const OptionsValues& values, const QStringList& languageNames = {});
};

} // namespace zelkora::core
