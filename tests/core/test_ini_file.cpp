#include <gtest/gtest.h>

#include "zelkora/core/settings/ini_file.h"
#include "zelkora/core/settings/ini_options.h"
#include "zelkora/core/settings/presets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zelkora::core;

namespace {

QString readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void writeAll(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

} // namespace

TEST(IniFile, ReadsCaseInsensitiveNamesAndTypedValues)
{
    IniFile ini;
    ini.setText(QStringLiteral("; comment\r\n[Main]\r\nClearPasses=0\r\n  Lang = 2 \r\nName=a=b\r\nBad=x1\r\n"
                               "[other]\r\nLang=9\r\n"));
    EXPECT_EQ(ini.readInteger("MAIN", "lang", 0), 2);
    EXPECT_FALSE(ini.readBool("main", "CLEARPASSES", true));
    EXPECT_EQ(ini.readString("Main", "Name", ""), "a=b");
    EXPECT_EQ(ini.readInteger("Main", "Bad", 7), 7);       // not a number: the default
    EXPECT_EQ(ini.readInteger("Main", "Missing", -3), -3); // missing: the default
    EXPECT_TRUE(ini.readBool("Other", "Lang", false));     // any integer other than 0 is true
    EXPECT_EQ(ini.sections(), QStringList({"Main", "other"}));
}

TEST(IniFile, WritesInPlaceAndKeepsOtherLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    writeAll(path, "; keep me\r\n[main]\r\nA=1\r\n\r\n# and me\r\nb=2\r\n\r\n[Next]\r\nc=3\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    ini.writeInteger("MAIN", "B", 5);    // updated where it stands, spelling of the key kept
    ini.writeString("Main", "New", "x"); // appended to its section
    ini.writeString("Fresh", "k", "v");  // a new section at the end
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readAll(path), "; keep me\r\n[main]\r\nA=1\r\n\r\n# and me\r\nb=5\r\nNew=x\r\n\r\n[Next]\r\nc=3\r\n"
                             "[Fresh]\r\nk=v\r\n");
}

TEST(IniFile, MissingAndUnwritableFiles)
{
    QTemporaryDir dir;
    IniFile missing(dir.filePath("none.ini"));
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.load());
    EXPECT_EQ(missing.readInteger("Main", "Lang", 4), 4);
    IniFile bad(dir.filePath("no/such/folder/x.ini"));
    bad.writeBool("Main", "A", true);
    EXPECT_FALSE(bad.save());
}

TEST(IniOptions, DefaultsWhenKeysAreMissingOrNotNumbers)
{
    IniFile ini;
    ini.setText("[Main]\nDontNotify=abc\nUseSkinIndex=\n");
    const OptionsValues v = IniOptions::loadSettings(ini);
    const OptionsValues d;
    EXPECT_EQ(v.clearPasses, true);
    EXPECT_EQ(v.dontNotify, false);
    EXPECT_EQ(v.lang, 0);
    EXPECT_EQ(v.useSkinIndex, 0);
    EXPECT_EQ(v.createBak, true);
    EXPECT_EQ(v.createNew, true);
    EXPECT_EQ(v.suffEnc, "_enc");
    EXPECT_EQ(v.suffDec, "_dec");
    EXPECT_EQ(v.delSource, d.delSource);
}

TEST(IniOptions, WriteOrdersLeaveTheOtherModesKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("zlk.ini");
    OptionsValues v;
    v.lang = 2;
    v.createNew = false;
    v.createBak = false;
    v.sealed = false;
    ASSERT_TRUE(IniOptions::saveToFile(path, v));
    EXPECT_EQ(readAll(path), "[Main]\r\nClearPasses=1\r\nDontNotify=0\r\nLang=2\r\nStayOnTop=0\r\nUseSkins=0\r\n"
                             "UseSkinIndex=0\r\nCreateBak=0\r\nCreateNew=0\r\nSealed=0\r\n");

    // New-file mode: CreateBak stays as it was; the new keys follow in their order.
    v.createNew = true;
    v.sealed = true;
    v.createBak = true;
    v.suffEnc = "_e";
    v.delSource = true;
    ASSERT_TRUE(IniOptions::saveToFile(path, v));
    EXPECT_EQ(readAll(path),
              "[Main]\r\nClearPasses=1\r\nDontNotify=0\r\nLang=2\r\nStayOnTop=0\r\nUseSkins=0\r\n"
              "UseSkinIndex=0\r\nCreateBak=0\r\nCreateNew=1\r\nSealed=1\r\nSuffEnc=_e\r\nSuffDec=_dec\r\n"
              "DelSource=1\r\n");

    // Back to replace mode: the suffixes and DelSource keep their stored values.
    v.createNew = false;
    v.suffEnc = "_other";
    v.delSource = false;
    ASSERT_TRUE(IniOptions::saveToFile(path, v));
    OptionsValues back;
    ASSERT_TRUE(IniOptions::loadFromFile(path, back));
    EXPECT_EQ(back.suffEnc, "_e");
    EXPECT_TRUE(back.delSource);
    EXPECT_FALSE(back.createNew);
    EXPECT_TRUE(back.createBak);
    EXPECT_TRUE(back.sealed);
}

// "Sealed" is a key of its own: a first start (no file) writes sealed files,
// a file without the key (written by an older version) reads as the classic
// format, and the other keys read as before.
TEST(IniOptions, SealedKeyIsOptional)
{
    EXPECT_TRUE(OptionsValues{}.sealed);
    QTemporaryDir dir;
    const QString path = dir.filePath("zlk.ini");
    for (const auto& [line, expected] : {std::pair{"", false}, std::pair{"Sealed=1\r\n", true},
                                         std::pair{"Sealed=0\r\n", false}, std::pair{"Sealed=x\r\n", false}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[Main]\r\nClearPasses=0\r\nCreateNew=0\r\n") + line);
        f.close();
        OptionsValues v;
        ASSERT_TRUE(IniOptions::loadFromFile(path, v));
        EXPECT_EQ(v.sealed, expected) << line;
        EXPECT_FALSE(v.clearPasses);
        EXPECT_FALSE(v.createNew);
    }
}

TEST(IniOptions, SettingsBesideAWritableProgramElseInTheConfigFolder)
{
    QTemporaryDir dir;
    EXPECT_EQ(IniOptions::settingsPath(dir.path()), QDir(dir.path()).filePath("zlk.ini"));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString elsewhere = IniOptions::settingsPath(dir.path());
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (QFileInfo(dir.path()).isWritable()) // running as root: every folder is writable
        GTEST_SKIP() << "folder permissions are not enforced for this user";
    EXPECT_NE(elsewhere, QDir(dir.path()).filePath("zlk.ini"));
    EXPECT_TRUE(elsewhere.endsWith("/zlk.ini"));
}

TEST(Presets, SaveLoadCaseInsensitiveAndMissing)
{
    QTemporaryDir dir;
    const Presets presets(dir.filePath("configs.ini"));
    Preset p;
    p.cipher = 5;
    p.hash = 3;
    EXPECT_TRUE(presets.load("any", p)); // no file: defaults, no failure
    EXPECT_EQ(p.cipher, 0);
    EXPECT_EQ(p.hash, 0);

    auto at = [](int cipher, int hash) {
        Preset q;
        q.cipher = cipher;
        q.hash = hash;
        return q;
    };
    ASSERT_TRUE(presets.save("Work", at(7, 2)));
    ASSERT_TRUE(presets.save("WORK", at(8, 1))); // the same preset
    ASSERT_TRUE(presets.save("home", at(1, 9)));
    ASSERT_TRUE(presets.load("work", p));
    EXPECT_EQ(p.cipher, 8);
    EXPECT_EQ(p.hash, 1);
    ASSERT_TRUE(presets.load("nothing", p)); // unknown section: the first entries
    EXPECT_EQ(p.cipher, 0);
    EXPECT_EQ(p.hash, 0);
    EXPECT_EQ(readAll(presets.fileName()), "[Work]\r\nCipher=8\r\nHash=1\r\n[home]\r\nCipher=1\r\nHash=9\r\n");

    const Presets nowhere(dir.filePath("missing/dir/configs.ini"));
    EXPECT_FALSE(nowhere.save("x", at(1, 1)));
}

// A name is stored without blanks at either end, so saving and loading read it
// alike; a name that cannot be a section name is refused and nothing is written.
TEST(Presets, NamesAndAlgorithmNames)
{
    QTemporaryDir dir;
    const Presets presets(dir.filePath("configs.ini"));
    Preset p;
    p.cipher = 14;
    p.hash = 9;
    p.cipherName = QStringLiteral("Rijndael");
    p.hashName = QStringLiteral("Tiger");
    ASSERT_TRUE(presets.save(" my set ", p));
    ASSERT_TRUE(presets.save("My Set", p));
    for (const char* bad : {"a[b", "b]", "", "  ", "x\ny"})
        EXPECT_FALSE(presets.save(QString::fromLatin1(bad), p)) << bad;
    EXPECT_EQ(readAll(presets.fileName()),
              "[my set]\r\nCipher=14\r\nHash=9\r\nCipherName=Rijndael\r\nHashName=Tiger\r\n");
    Preset back;
    ASSERT_TRUE(presets.load("MY SET  ", back));
    EXPECT_EQ(back.cipher, 14);
    EXPECT_EQ(back.cipherName, QStringLiteral("Rijndael"));
    EXPECT_EQ(back.hashName, QStringLiteral("Tiger"));
}

#ifdef Q_OS_UNIX
namespace {

// The three writers of settings files, each asked to rewrite path.
struct SettingsWriter {
    const char* name;
    std::function<bool(const QString& path)> save;
};

const SettingsWriter kSettingsWriters[] = {
    {"IniFile",
     [](const QString& path) {
         IniFile ini(path);
         ini.load();
         ini.writeString("Main", "Lang", "3");
         QString error;
         const bool ok = ini.save(&error);
         EXPECT_EQ(ok, error.isEmpty()) << error.toStdString();
         return ok;
     }},
    {"IniOptions", [](const QString& path) { return IniOptions::saveToFile(path, OptionsValues{}); }},
    {"Presets",
     [](const QString& path) {
         return Presets(path).save("home", Preset{1, 9, {}, {}});
     }},
};

// Old settings with enough text that rewriting them needs a few KiB.
QString oldSettings()
{
    return "; " + QString(3000, u'x') + "\r\n[Main]\r\nLang=1\r\n[home]\r\nCipher=2\r\nHash=3\r\n";
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// While alive, files of this process cannot grow past limit bytes: a write
// beyond it fails with EFBIG, the way a full disk fails it with ENOSPC.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace

// A write that fails half way (here at 2 KiB of a 3 KiB file) leaves the old
// settings file exactly as it was, and no temporary file beside it.
TEST(SettingsFiles, AFailedWriteLeavesTheOldFile)
{
    for (const SettingsWriter& writer : kSettingsWriters) {
        SCOPED_TRACE(writer.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("zlk.ini");
        writeAll(path, oldSettings());
        {
            FileSizeLimit limit(2048);
            EXPECT_FALSE(writer.save(path));
        }
        EXPECT_EQ(readAll(path), oldSettings());
        EXPECT_EQ(entries(dir.path()), QStringList{"zlk.ini"});
        EXPECT_TRUE(writer.save(path)); // room again: the save goes through
        EXPECT_NE(readAll(path), oldSettings());
        EXPECT_EQ(entries(dir.path()), QStringList{"zlk.ini"});
    }
}

// The same on a real, full file system (a small tmpfs; needs root).
TEST(SettingsFiles, AFullDiskLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::geteuid() != 0 || ::mount("zk-test", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    for (const SettingsWriter& writer : kSettingsWriters) {
        SCOPED_TRACE(writer.name);
        const QString path = dir.filePath("configs.ini");
        const QString filler = dir.filePath("filler");
        writeAll(path, oldSettings());
        {
            QFile fill(filler);
            ASSERT_TRUE(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(512, 'f');
            while (fill.write(block) == block.size()) {
            }
        }
        EXPECT_FALSE(writer.save(path));
        EXPECT_EQ(readAll(path), oldSettings());
        EXPECT_EQ(entries(dir.path()), QStringList({"configs.ini", "filler"}));
        QFile::remove(filler);
        EXPECT_TRUE(writer.save(path));
        QFile::remove(path);
    }
}

// A rewrite keeps what the old file was: its permission bits, and a symbolic
// link at the name stays a link to the file that gets the new text.
TEST(SettingsFiles, PermissionsAndLinksAreKept)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini"), link = dir.filePath("zlk.ini");
    writeAll(real, oldSettings());
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));
    for (const SettingsWriter& writer : kSettingsWriters)
        EXPECT_TRUE(writer.save(link)) << writer.name;
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(readAll(real).contains("[home]\r\nCipher=1\r\nHash=9"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), QStringList({"real.ini", "zlk.ini"}));
}
#endif
