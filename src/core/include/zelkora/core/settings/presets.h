#pragma once

#include <QString>
#include <QStringList>

#include "zelkora/core/codepage.h"

namespace zelkora::core {

// Named cipher/hash choices in "configs.ini": one section per preset, named by the
// identifier without blanks at either end (compared without regard to case), with
// the keys "Cipher" and "Hash" = item indexes in the window's sorted cipher and
// hash lists, and beside them "CipherName" and "HashName" = the algorithms'
// display names, which name the entries whatever the lists hold (readers that do
// not know them go by the indexes).
struct Preset {
    int cipher = 0;
    int hash = 0;
    QString cipherName; // empty: not stored
    QString hashName;
    bool found = false; // the file holds a section of that name (else the defaults above)
};

class Presets {
  public:
    static constexpr const char* kFileName = "configs.ini";

    // legacyCodePage: what a file that is not UTF-8 (written by an earlier Windows
    // version) is read in, and its new lines written in.
    explicit Presets(QString fileName, CodePage legacyCodePage = CodePage::Windows1251);
    // configs.ini in the current working directory.
    static QString defaultPath();
    // configs.ini beside the settings file. A configs.ini in workingDir (where
    // earlier versions kept it) is read once, when the new place has none: its
    // bytes become the new file's; it stays where it is.
    static QString pathBeside(const QString& settingsPath, const QString& workingDir);

    const QString& fileName() const { return fileName_; }

    // The identifier as the file holds it: without blanks at either end.
    static QString normalizedName(const QString& id) { return id.trimmed(); }
    // An identifier the file can hold as a section name: something left after
    // normalizing, and no "[", "]" or control character (line breaks) in it.
    static bool isValidName(const QString& id);

    // False when the file cannot be written or the name is not valid. Saving a
    // name again updates its section in place.
    bool save(const QString& id, const Preset& preset) const;
    // A missing file or section gives the defaults 0 and 0 (found stays false);
    // false only when an existing file cannot be read.
    bool load(const QString& id, Preset& preset) const;
    // The names stored, in the order of the file, each once (the first spelling
    // of names that differ only in case); empty when there is no readable file.
    QStringList names() const;

  private:
    QString fileName_;
    CodePage codePage_;
};

} // namespace zelkora::core
