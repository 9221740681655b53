// Settings files written by earlier Windows versions: in the ANSI code page of
// the user's language (windows-1251 for Russian), not UTF-8. They are read in
// that code page, and every line a save does not write keeps its bytes.

#include <gtest/gtest.h>

#include "zelkora/core/settings/ini_file.h"
#include "zelkora/core/settings/ini_options.h"
#include "zelkora/core/settings/presets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace zelkora::core;

namespace {

QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(ZK_TEST_DATA_DIR "/fixtures/settings/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

// Windows-1251 bytes of a text (the fixtures' own code page), by the published table.
QByteArray cp1251(const QString& text)
{
    const std::optional<std::string> bytes = toCodePageExactly(text, CodePage::Windows1251);
    return bytes ? QByteArray::fromStdString(*bytes) : QByteArray();
}

} // namespace

TEST(LegacySettings, FixturesAreWindowsCodePagesNotUtf8)
{
    const QByteArray zlk = fixture("zlk-windows-1251.ini");
    ASSERT_FALSE(zlk.isEmpty());
    // "_шифр" in windows-1251 is 5F F8 E8 F4 F0 (unicode.org's CP1251 table).
    EXPECT_TRUE(zlk.contains(QByteArray::fromHex("5f f8 e8 f4 f0 0d 0a")));
    EXPECT_TRUE(
        fixture("configs-windows-1251.ini").contains(QByteArray::fromHex("5bc4eeece0f8ede8e95d"))); // [Домашний]
    EXPECT_TRUE(fixture("zlk-windows-1252.ini").contains(QByteArray::fromHex("5f636166e9")));       // _café
}

TEST(LegacySettings, ZlkIniIsReadInItsLanguagesCodePageAndKeptByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zlk.ini");
    const QByteArray original = fixture("zlk-windows-1251.ini");
    writeBytes(path, original);

    OptionsValues v;
    ASSERT_TRUE(IniOptions::loadFromFile(path, v));
    EXPECT_EQ(v.suffEnc, QStringLiteral("_шифр"));
    EXPECT_EQ(v.suffDec, QStringLiteral("_расш"));
    EXPECT_EQ(v.lang, 1);

    // A save that changes one key: that line changes, a new key is added at the
    // section's end, every other byte stays (the Cyrillic comment and suffixes included).
    v.dontNotify = true;
    ASSERT_TRUE(IniOptions::saveToFile(path, v));
    QByteArray expected = original;
    expected.replace("DontNotify=0\r\n", "DontNotify=1\r\n");
    expected += "Sealed=0\r\n";
    EXPECT_EQ(readBytes(path), expected);
    // Saved again unchanged: not one byte moves.
    ASSERT_TRUE(IniOptions::saveToFile(path, v));
    EXPECT_EQ(readBytes(path), expected);

    // A suffix typed in the window is written in the file's code page.
    v.suffEnc = QStringLiteral("_зашифр");
    ASSERT_TRUE(IniOptions::saveToFile(path, v));
    QByteArray withSuffix = expected;
    withSuffix.replace(cp1251(QStringLiteral("SuffEnc=_шифр\r\n")), cp1251(QStringLiteral("SuffEnc=_зашифр\r\n")));
    EXPECT_EQ(readBytes(path), withSuffix);
    OptionsValues back;
    ASSERT_TRUE(IniOptions::loadFromFile(path, back));
    EXPECT_EQ(back.suffEnc, QStringLiteral("_зашифр"));

    // English users' files were windows-1252.
    const QString english = dir.filePath("en.ini");
    writeBytes(english, fixture("zlk-windows-1252.ini"));
    ASSERT_TRUE(IniOptions::loadFromFile(english, back));
    EXPECT_EQ(back.lang, 2);
    EXPECT_EQ(back.suffEnc, QStringLiteral("_café"));
    EXPECT_EQ(back.suffDec, QStringLiteral("_déc"));
}

TEST(LegacySettings, CyrillicPresetNamesRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("configs.ini");
    const QByteArray original = fixture("configs-windows-1251.ini");
    writeBytes(path, original);
    const Presets presets(path, legacyCodePageOfLanguage(QStringLiteral("Russian")));

    Preset p;
    ASSERT_TRUE(presets.load(QStringLiteral("домашний"), p)); // names compare without regard to case
    EXPECT_EQ(p.cipher, 1);
    EXPECT_EQ(p.hash, 6);
    ASSERT_TRUE(presets.load(QStringLiteral("Работа АЕС"), p));
    EXPECT_EQ(p.cipher, 15);
    ASSERT_TRUE(presets.load(QStringLiteral("ёлка"), p));
    EXPECT_EQ(p.cipher, 3);
    EXPECT_EQ(p.hash, 2);

    // A new preset: the old bytes stay, the new section comes in the same code page.
    Preset dacha;
    dacha.cipher = 4;
    dacha.hash = 5;
    ASSERT_TRUE(presets.save(QStringLiteral("Дача"), dacha));
    const QByteArray withDacha = original + "\r\n" + cp1251(QStringLiteral("[Дача]\r\nCipher=4\r\nHash=5\r\n"));
    EXPECT_EQ(readBytes(path), withDacha);
    ASSERT_TRUE(presets.load(QStringLiteral("ДАЧА"), p));
    EXPECT_EQ(p.cipher, 4);
    ASSERT_TRUE(presets.load(QStringLiteral("Домашний"), p));
    EXPECT_EQ(p.hash, 6);

    // A name the code page cannot hold: the file becomes UTF-8, no name is lost.
    ASSERT_TRUE(presets.save(QStringLiteral("東京"), dacha));
    const QByteArray utf8 = readBytes(path);
    EXPECT_TRUE(utf8.contains(QStringLiteral("[Домашний]").toUtf8()));
    EXPECT_TRUE(utf8.contains(QStringLiteral("[東京]").toUtf8()));
    for (const char* name : {"Домашний", "Работа АЕС", "Ёлка", "Дача", "東京"}) {
        Preset any;
        any.cipher = -1;
        ASSERT_TRUE(presets.load(QString::fromUtf8(name), any));
        EXPECT_GE(any.cipher, 1) << name;
    }
}

#ifdef Q_OS_UNIX
TEST(LegacySettings, ReadOnlyFilesAreNotWritten)
{
    QTemporaryDir dir;
    const QString zlk = dir.filePath("zlk.ini"), configs = dir.filePath("configs.ini");
    writeBytes(zlk, fixture("zlk-windows-1251.ini"));
    writeBytes(configs, fixture("configs-windows-1251.ini"));
    for (const QString& path : {zlk, configs})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    OptionsValues v;
    ASSERT_TRUE(IniOptions::loadFromFile(zlk, v));
    v.dontNotify = true;
    EXPECT_FALSE(IniOptions::saveToFile(zlk, v));
    EXPECT_FALSE(Presets(configs).save(QStringLiteral("new"), Preset{}));
    EXPECT_EQ(readBytes(zlk), fixture("zlk-windows-1251.ini"));
    EXPECT_EQ(readBytes(configs), fixture("configs-windows-1251.ini"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(zlk).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"configs.ini", "zlk.ini"})); // no temporary file left
}
#endif

TEST(Presets, LiveBesideTheSettingsAndAnOldWorkingFolderFileIsReadOnce)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("config");
    QDir(dir.path()).mkpath("work");
    const QString settings = dir.filePath("config/zlk.ini");
    const QString work = dir.filePath("work");
    writeBytes(work + "/configs.ini", fixture("configs-windows-1251.ini"));

    const QString path = Presets::pathBeside(settings, work);
    EXPECT_EQ(path, dir.filePath("config/configs.ini"));
    EXPECT_EQ(readBytes(path), fixture("configs-windows-1251.ini"));
    EXPECT_TRUE(QFileInfo::exists(work + "/configs.ini")); // left where it was

    // Once the new place has its file, the working folder's is not read again.
    writeBytes(work + "/configs.ini", "[other]\r\nCipher=9\r\n");
    EXPECT_EQ(Presets::pathBeside(settings, work), path);
    EXPECT_EQ(readBytes(path), fixture("configs-windows-1251.ini"));

    // No old file anywhere: nothing is created.
    QTemporaryDir empty;
    const QString none = Presets::pathBeside(empty.filePath("zlk.ini"), empty.filePath("nowhere"));
    EXPECT_FALSE(QFileInfo::exists(none));
}
