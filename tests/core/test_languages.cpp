/*
 * Checks the message catalogue and the Translator over it. It covers which IDS_ texts exist in
 * each language, and how the active language falls back to language 1 when its own text is empty.
 * It also covers the refusal of language numbers outside 1..count, window items that are never
 * translated, and reading and writing the catalogue as a sectioned text file that keeps quotes,
 * escaped line breaks and extra languages.
 */
#include <gtest/gtest.h>

#include "zelkora/core/texts/languages.h"

#include <QFile>
#include <QTemporaryDir>

using namespace zelkora::core;

TEST(Messages, CatalogueHoldsBothLanguagesWithTheirBlanks)
{
    // A default-constructed Translator already holds the built-in catalogue, with language 1
    // active, which is why the Russian texts below come out before any switch.
    Translator t;
    ASSERT_EQ(t.data().names(), QStringList({"Russian", "English"}));
    int ids = 0;
    // Walks IDS_0 to IDS_47 inclusive, 48 ids, and expects five of them to be blank in both
    // languages, so 48 - 5 = 43 must be present.
    for (int i = 0; i <= 47; ++i) {
        const QString id = QStringLiteral("IDS_%1").arg(i);
        const bool absent = i == 18 || i == 39 || i == 44 || i == 45 || i == 46;
        EXPECT_EQ(t.data().text(1, id).isEmpty(), absent) << id.toStdString();
        EXPECT_EQ(t.data().text(2, id).isEmpty(), absent) << id.toStdString();
        ids += absent ? 0 : 1;
    }
    EXPECT_EQ(ids, 43);
    EXPECT_EQ(t.textOrDefault("IDS_11"), "Ошибка");
    // The leading space is part of the text, so callers can append these pieces without adding
    // separators.
    EXPECT_EQ(t.textOrDefault("IDS_19"), " Нет");
    EXPECT_EQ(t.textOrDefault("IDS_0"), "Файл \"");
    ASSERT_TRUE(t.setActiveLanguage(2));
    EXPECT_EQ(t.textOrDefault("IDS_20"), " Yes");
    EXPECT_EQ(t.textOrDefault("IDS_13"), "Done: ");
    // A failed job's box after the switch, built from its parts.
    EXPECT_EQ(t.textOrDefault("IDS_0") + "C:\\a.txt" + t.textOrDefault("IDS_10") + "\r\n" + t.textOrDefault("IDS_8"),
              "File \"C:\\a.txt\" is not encrypted!\r\nMaybe, file not found or its uses by other application.");
    // A missing or unknown id gives an empty string, not the id itself, so the caller's
    // concatenation simply loses that piece.
    EXPECT_EQ(t.textOrDefault("IDS_18"), ""); // not in the catalogue
    EXPECT_EQ(t.textOrDefault("NOPE"), "");
}

TEST(Messages, FallBackToTheDefaultLanguageAndRefuseBadNumbers)
{
    LanguageData d;
    d.addLanguage("Russian");
    d.addLanguage("English");
    d.addLanguage("Deutsch");
    d.setText(1, "IDS_11", "Ошибка");
    d.setText(2, "IDS_11", "Error");
    d.setText(3, "IDS_6", "Information");
    Translator t;
    t.setData(d);
    EXPECT_TRUE(t.setActiveLanguage(3));
    EXPECT_EQ(t.textOrDefault("IDS_6"), "Information");
    // The id is asked for in lower case and still finds IDS_11, so lookup ignores case. The German
    // slot is empty, so the text comes from language 1.
    EXPECT_EQ(t.textOrDefault("ids_11"), "Ошибка"); // empty in German: Russian
    // Languages are numbered from 1, so 0 and count + 1 (4 here) are refused, and a refused number
    // leaves language 3 active.
    EXPECT_FALSE(t.setActiveLanguage(0));
    EXPECT_FALSE(t.setActiveLanguage(4));
    EXPECT_EQ(t.activeLanguage(), 3);
}

TEST(Languages, ExcludedItemsAreNeverTranslated)
{
    Translator t;
    for (const char* item : {"lblKeySize.Caption", "edtSuffEnc.Text", "TfrmMain.Caption", "edtHashFile.FileName",
                             "ZK_rijndael1.Algorithm", "anything.InitialDir"})
        EXPECT_TRUE(isExcludedItem(item)) << item;
    EXPECT_FALSE(isExcludedItem("btnEncode.Caption"));
    LanguageData d = LanguageData::builtIn();
    // Even when the catalogue does hold a text for an excluded item, windowText returns a null
    // QString. The caller can then keep the window's own text rather than blank it.
    d.setText(2, "lblKeySize.Caption", "99");
    t.setData(d);
    t.setActiveLanguage(2);
    EXPECT_TRUE(t.windowText("lblKeySize.Caption").isNull());
    // The "&" before a letter stays in the translated caption, because it marks the Alt+letter
    // shortcut.
    EXPECT_EQ(t.windowText("btnEncode.Caption"), "En&crypt"); // with its Alt+letter
}

TEST(Languages, FileRoundTripKeepsBlanksQuotesAndLineBreaks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("langs.ini");
    const LanguageData built = LanguageData::builtIn();
    ASSERT_TRUE(built.saveToFile(path));
    const auto back = LanguageData::fromFile(path);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->names(), built.names());
    for (const QString& item : built.items()) {
        for (int lang = 1; lang <= 2; ++lang)
            EXPECT_EQ(back->text(lang, item), built.text(lang, item)) << item.toStdString();
    }
}

TEST(Languages, HandWrittenFileAddsALanguage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("langs.ini");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A quoted value keeps its leading space, and an unquoted value may end in a lone quote. In an
    // unquoted value "\n" becomes a line break and "\\" a single backslash. The third section
    // becomes language 3.
    f.write("\xEF\xBB\xBF[Russian]\nIDS_19=\" Нет\"\n[English]\nIDS_19=\" No\"\n[Deutsch]\nIDS_19=\" Nein\"\n"
            "IDS_0=Datei \"\nmmoHowTo.Lines=eins\\nzwei\\\\drei\n");
    f.close();
    const auto d = LanguageData::fromFile(path);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->names(), QStringList({"Russian", "English", "Deutsch"}));
    EXPECT_EQ(d->text(3, "IDS_19"), " Nein");
    EXPECT_EQ(d->text(3, "IDS_0"), "Datei \"");
    EXPECT_EQ(d->text(3, "mmoHowTo.Lines"), "eins\nzwei\\drei");

    QString error;
    // A file that does not exist gives no value and fills the optional error text.
    EXPECT_FALSE(LanguageData::fromFile(dir.filePath("none.ini"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}
