#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zelkora::core {

// Translation data: for each translatable item one text per language. An item is
// a message id ("IDS_11") or a property of a window control ("btnEncode.Caption",
// "btnEncode.Hint", "cbbPriority.Items"...). Item names compare without regard to
// case. Multi-line items (".Items", ".Lines", ".TitleCaptions", ".HTMLText" and the
// like) hold their lines separated by '\n'. Languages are numbered from 1.
class LanguageData {
  public:
    // Russian (1) and English (2), the texts the program is built with.
    static LanguageData builtIn();

    // Reads a language file: one section per language, in file order, named by the
    // language's display name; keys are item names, values the texts. In a value
    // "\n" stands for a line break and "\\" for a backslash; a value written
    // between double quotes keeps its leading and trailing blanks (the outer quotes
    // are removed when the value both starts and ends with one). Returns nullopt
    // (with a reason) when the file cannot be read or defines no language.
    static std::optional<LanguageData> fromFile(const QString& fileName, QString* error = nullptr);
    // Writes the data in the format fromFile() reads.
    bool saveToFile(const QString& fileName) const;

    int count() const { return static_cast<int>(names_.size()); }
    QStringList names() const { return names_; }
    // Adds a language (or returns the number of an existing one of that name).
    int addLanguage(const QString& name);

    // The text of item in language (1-based); empty when none is stored.
    QString text(int language, const QString& item) const;
    void setText(int language, const QString& item, const QString& text);
    // Every item that has a text in some language, in first-seen order.
    QStringList items() const { return items_; }

  private:
    QStringList names_;
    std::vector<QHash<QString, QString>> texts_; // per language, keyed by lower-case item
    QStringList items_;
};

// Items and properties that keep their value in every language: the values the
// program or the user puts there (caption with version, sizes, folders, suffixes,
// results, algorithm names) survive a change of language.
bool isExcludedItem(const QString& item);

// The active language and the message lookup.
class Translator {
  public:
    Translator();

    void setData(LanguageData data);
    const LanguageData& data() const { return data_; }

    int activeLanguage() const { return active_; }
    // Refuses (returns false, changes nothing) a number outside 1..count().
    bool setActiveLanguage(int language);
    int defaultLanguage() const { return 1; }

    // Text of a message in the active language; empty there: in the default
    // language; empty there too: in the first language; unknown id: empty.
    QString textOrDefault(const QString& id) const;
    // Text of a window item for the active language by the same fall-back rule;
    // null for excluded items (they are never touched).
    QString windowText(const QString& item) const;

  private:
    LanguageData data_;
    int active_ = 1;
};

} // namespace zelkora::core
