// Every reason of a file's failure reads in both languages from langs.ini,
// and in English exactly as the command line has always printed it.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "zelkora/core/files/file_selection.h"
#include "zelkora/core/files/sealed_format.h"
#include "zelkora/core/reason.h"
#include "zelkora/core/texts/languages.h"

using namespace zelkora::core;

namespace {

// Collects the distinct markers %1..%9 in a text. Using a set means their order and repeats don't
// matter when two languages are compared.
QSet<QString> placeholders(const QString& text)
{
    QSet<QString> found;
    static const QRegularExpression marker(QStringLiteral("%[1-9]"));
    for (const auto& m : marker.globalMatch(text))
        found.insert(m.captured());
    return found;
}

// Latin words a Russian sentence may keep: names and standards, and the one-letter Argon2 parameters.
bool latinAllowed(const QString& word)
{
    // latinWords tests whole runs of letters against this set, so a single "m" passes but the same
    // letter inside a longer word does not.
    static const QSet<QString> allowed{"Zelkora", "UTF", "RFC", "m", "t", "p", "x"};
    return allowed.contains(word);
}

// Returns each maximal run of ASCII letters that is not in the allowed set. Cyrillic letters never
// match the pattern, so a purely Russian text gives an empty list.
QStringList latinWords(const QString& text)
{
    QStringList words;
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
    for (const auto& m : latin.globalMatch(text))
        if (!latinAllowed(m.captured()))
            words << m.captured();
    return words;
}

// Decides by Unicode script, so any single Cyrillic character anywhere in the text counts.
bool hasCyrillic(const QString& text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

// Writes the built-in catalogue to langs.ini and reads it back, so the checks run on texts that
// have passed through the file format. It uses EXPECT rather than ASSERT because it returns a
// value. If the read fails, the failure is recorded and a default Translator, holding the built-in
// texts, is returned.
Translator fromLangsIni(const QTemporaryDir& dir)
{
    const QString file = dir.filePath(QStringLiteral("langs.ini"));
    EXPECT_TRUE(LanguageData::builtIn().saveToFile(file));
    std::optional<LanguageData> data = LanguageData::fromFile(file);
    EXPECT_TRUE(data.has_value());
    Translator t;
    if (data)
        t.setData(std::move(*data));
    return t;
}

} // namespace

TEST(Reasons, EveryCodeAndSystemErrorReadsInBothLanguagesFromLangsIni)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Translator t = fromLangsIni(dir);
    QStringList ids;
    for (const ReasonCode code : allReasonCodes())
        ids << reasonTextId(code);
    for (const int error : namedSystemErrors())
        ids << systemErrorTextId(error);
    ids << QString::fromLatin1(kOtherSystemErrorId);
    // Set size equal to list size means no id appears twice across reason codes, named system
    // errors and the generic system-error id.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << "an id serves two reasons";
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        const QString russian = t.data().text(1, id);
        const QString english = t.data().text(2, id);
        ASSERT_FALSE(russian.isEmpty());
        ASSERT_FALSE(english.isEmpty());
        // Both languages must use the same placeholders, so every argument lands somewhere
        // whichever language is shown.
        EXPECT_EQ(placeholders(russian), placeholders(english));
        EXPECT_TRUE(latinWords(russian).isEmpty()) << latinWords(russian).join(' ').toStdString();
        EXPECT_FALSE(hasCyrillic(english)) << english.toStdString();
        // mid(4) drops the four characters of "IDS_", so for example "IDS_250" gives 250, which
        // lies inside the 200..399 block.
        const int n = int(id.mid(4).toInt());
        EXPECT_TRUE(n >= 200 && n < 400) << "the reasons keep to their own block of ids";
    }
}

// Each code shown with arguments (and, where the sentence ends with one, a system error):
// the Russian window shows no English word but the arguments, the English one no Russian.
TEST(Reasons, ShownWithArgumentsInTheWindowsLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Translator t = fromLangsIni(dir);
    for (const ReasonCode code : allReasonCodes()) {
        const QString english = t.data().text(2, reasonTextId(code));
        const auto count = placeholders(english).size();
        SCOPED_TRACE(reasonTextId(code).toStdString());
        // The variant with a system error is tried only when the sentence has at least one
        // placeholder. That last placeholder then takes the system error's words instead of an
        // argument, hence count - 1 arguments below.
        for (const bool system : {false, true}) {
            if (system && count == 0)
                continue;
            Reason reason(code);
            for (qsizetype i = 0; i < count - (system ? 1 : 0); ++i)
                reason.args << QStringLiteral("/ф%1").arg(i + 1);
            reason.systemError = system ? EACCES : 0;
            ASSERT_TRUE(t.setActiveLanguage(1));
            const QString russian = reason.text([&](const QString& id) { return t.textOrDefault(id); });
            EXPECT_TRUE(latinWords(russian).isEmpty()) << russian.toStdString();
            // No "%" left means every placeholder was filled by an argument or by the system
            // error.
            EXPECT_FALSE(russian.contains(u'%')) << russian.toStdString();
            for (const QString& arg : reason.args) {
                EXPECT_TRUE(russian.contains(arg)) << russian.toStdString();
            }
            if (system) {
                // EACCES is expected to be given in Russian words rather than as the platform's
                // English message.
                EXPECT_TRUE(russian.contains(QStringLiteral("нет доступа"))) << russian.toStdString();
            }
            ASSERT_TRUE(t.setActiveLanguage(2));
            const QString shown = reason.text([&](const QString& id) { return t.textOrDefault(id); });
            // Removes every "/ф" plus digit argument first, so any Cyrillic still left must come
            // from the English sentence itself.
            EXPECT_FALSE(hasCyrillic(QString(shown).remove(QRegularExpression(QStringLiteral("/ф\\d")))))
                << shown.toStdString();
        }
    }
}

TEST(Reasons, EnglishIsTheCommandLinesSentence)
{
    const struct {
        Reason reason;
        QString english;
    } cases[] = {
        {Reason(ReasonCode::ResultExists, {"/x/a_enc.txt"}), "/x/a_enc.txt already exists; it is kept"},
        {Reason(ReasonCode::NotEnoughSpace, {"/x", "1000", "12"}),
         "not enough free space for the results in /x: 1000 bytes to write, 12 available"},
        {Reason(ReasonCode::TooShortForHeader, {"16", "Blowfish"}),
         "it is shorter than the 16-byte header of a file encrypted with Blowfish, so it is not such a file"},
        {Reason::system(ReasonCode::CannotWrite, {"/x/a"}, ENOSPC),
         "cannot write /x/a: " + QString::fromLocal8Bit(std::strerror(ENOSPC))},
        {Reason::system(ReasonCode::CannotWriteBackupToDisk, {"/x/a.bak"}, EIO),
         "cannot write the backup /x/a.bak to the disk: " + QString::fromLocal8Bit(std::strerror(EIO))},
        {Reason::systemWords(ReasonCode::CannotCreate, {"/x/a"}, "Access is denied."),
         "cannot create /x/a: Access is denied."},
        {Reason::system(ReasonCode::SystemError, {}, EISDIR), "Is a directory"},
        {Reason(ReasonCode::Internal, {"Cipher not initialized"}), "Cipher not initialized"},
        // An argument that looks like a placeholder stays as it is.
        {Reason(ReasonCode::ResultTwice, {"/x/%2.txt", "/y"}),
         "/x/%2.txt is already the result of /y, earlier in this batch"},
        {Reason(ReasonCode::UnrepresentableName), QString::fromLatin1(kUnrepresentableName)},
        {Reason(ReasonCode::SealedFailure), QString::fromLatin1(kSealedFailure)},
        {Reason(), ""},
    };
    // english() needs no Translator: it builds the sentence the command line prints, whichever
    // language a window has active.
    for (const auto& c : cases)
        EXPECT_EQ(c.reason.english(), c.english);
}

TEST(Reasons, SystemErrorsInRussian)
{
    // Builds each Russian sentence through the same lookup a window uses, falling back through
    // textOrDefault.
    Translator t; // the built-in texts, Russian active
    const auto russian = [&](const Reason& r) {
        return r.text([&](const QString& id) { return t.textOrDefault(id); });
    };
    EXPECT_EQ(russian(Reason::system(ReasonCode::CannotWrite, {"/x/a"}, ENOSPC)),
              "не удалось записать /x/a: на диске нет свободного места");
    EXPECT_EQ(russian(Reason::system(ReasonCode::CannotOpen, {}, ENOENT)),
              "не удалось открыть файл для чтения: нет такого файла или папки");
    // A rare error is told by its number.
    EXPECT_EQ(russian(Reason::system(ReasonCode::SystemError, {}, EXDEV)),
              QStringLiteral("системная ошибка %1").arg(EXDEV));
#ifdef Q_OS_UNIX
    // Only built on Unix, where /dev/null is a device node rather than a regular file.
    EXPECT_EQ(russian(notARegularFileReason(QStringLiteral("/dev/null"))), "это устройство, а не обычный файл");
#endif
}
