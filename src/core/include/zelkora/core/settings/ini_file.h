#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "zelkora/core/codepage.h"

namespace zelkora::core {

// A text file in the classic profile format ("ini"): "[Section]" lines open a
// section, "key=value" lines follow. Section and key names compare without
// regard to case. Setting a key updates its line in place (or appends it to its
// section, creating the section at the end of the file when missing); every
// other line, comments and blank lines included, is written back byte for
// byte. Values are stored as they stand: no quoting, no escapes. The text is
// UTF-8 (a UTF-8 byte-order mark is kept); a file that is not valid UTF-8 was
// written in a legacy 8-bit code page (earlier Windows versions wrote the
// system's ANSI code page) and is read in the one given, its new lines written
// in it too, unless one of them holds a character that code page lacks: then
// the whole file is written as UTF-8, so no text is ever lost.
// Replaces the contents of fileName with data so that a reader sees the whole
// old file or the whole new one, never a part: the data goes to a temporary file
// in the same folder, is synced to the disk, then renamed over the old file.
// Any failed write, sync, close or rename leaves the old file untouched, removes
// the temporary file and returns false with the reason in error. The old file's
// permission bits (and, where the process may, owner and group) are kept; a
// symbolic link at fileName keeps pointing at the file that gets the data.
bool replaceFileContents(const QString& fileName, const QByteArray& data, QString& error);

class IniFile {
  public:
    IniFile() = default;
    explicit IniFile(QString fileName, CodePage legacyCodePage = CodePage::Windows1251);

    // Reads the file; returns false (and holds no lines) when it cannot be read.
    // A missing file is not an error for the profile format: callers decide.
    bool load();
    // Writes the whole text atomically (a temporary file renamed over the old one,
    // after every byte is on the disk). On failure the old file is left as it was
    // and error, when given, says why.
    bool save(QString* error = nullptr) const;

    const QString& fileName() const { return fileName_; }
    bool exists() const;
    // The file exists and its permissions forbid writing it (no write bit at all,
    // or none this user may use): save() leaves it alone.
    bool readOnly() const;
    // The file as read was not UTF-8: it was decoded in the legacy code page.
    bool legacyEncoded() const { return legacy_; }
    // Decodes the text read again in another legacy code page (nothing changes for UTF-8).
    void setLegacyCodePage(CodePage codePage);

    void setText(const QString& text);
    QString text() const;

    QStringList sections() const;
    bool hasSection(const QString& section) const;
    // Keys of a section in file order (first spelling of each).
    QStringList keys(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;

    // The raw value (surrounding blanks trimmed), or nullopt when the key is absent.
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal integer; missing or not a number gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // Any integer other than 0 is true; missing or not a number gives the default.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

  private:
    int findSection(const QString& section) const; // line index of "[section]", -1 when absent
    int findKey(int sectionLine, const QString& key) const;
    int sectionEnd(int sectionLine) const; // index after the section's last non-blank line

    void decode();
    QByteArray encoded() const;

    QString fileName_;
    CodePage codePage_ = CodePage::Windows1251;
    bool legacy_ = false;
    QByteArray bom_;
    QStringList lines_;
    // The bytes of each line as read, with its line break; null for a line that
    // was written (or set as text) since.
    QList<QByteArray> raw_;
};

} // namespace zelkora::core
