// The file steps of a job as every system does them, Windows included: putting a
// result in place with and without replacing, telling files apart, write
// protection, stale temporaries, and the system code page.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "file_fixtures.h"
#include "zelkora/core/codepage.h"
#include "zelkora/core/files/job_error.h"
#include "zelkora/core/files/staged_file.h"
#include "zelkora/core/settings/data_paths.h"

namespace zc = zelkora::core;
using zktest::readFile;
using zktest::writeFile;

namespace {

class StagedFilePortable : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList temporaries() const
    {
        QStringList found;
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (zc::isTemporaryName(name))
                found << name;
        return found;
    }
    // A staged file holding data, finished, not yet committed.
    std::unique_ptr<zc::StagedFile> staged(const QString& name, const QByteArray& data)
    {
        auto file = std::make_unique<zc::StagedFile>(path(name));
        file->open();
        file->write(data.constData(), static_cast<std::size_t>(data.size()));
        file->finish(zc::FileIdentity{});
        return file;
    }
    static void setModified(const QString& file, const QDateTime& when)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir_;
};

TEST_F(StagedFilePortable, CommitReplacingPutsTheNewFileInTheOldOnesPlace)
{
    for (const bool existed : {true, false}) {
        const QString name = existed ? QStringLiteral("old файл.bin") : QStringLiteral("new файл.bin");
        if (existed)
            writeFile(path(name), "the old contents, longer than the new");
        auto file = staged(name, "new");
        file->commitReplacing();
        EXPECT_EQ(readFile(path(name)), QByteArray("new")) << existed;
        EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(u',').toStdString();
    }
}

TEST_F(StagedFilePortable, CommitWithoutReplacingTakesTheFirstFreeName)
{
    writeFile(path("a.txt"), "mine");
    writeFile(path("a (1).txt"), "mine too");
    auto file = staged("a.txt", "result");
    const QString taken = file->commitWithoutReplacing(
        [&](int i) { return i == 0 ? path("a.txt") : path(QStringLiteral("a (%1).txt").arg(i)); });
    EXPECT_EQ(taken, path("a (2).txt"));
    EXPECT_EQ(readFile(path("a.txt")), QByteArray("mine"));
    EXPECT_EQ(readFile(path("a (1).txt")), QByteArray("mine too"));
    EXPECT_EQ(readFile(taken), QByteArray("result"));
    EXPECT_TRUE(temporaries().isEmpty());
}

TEST_F(StagedFilePortable, IdentityTellsFilesApartAndFollowsARename)
{
    writeFile(path("one"), "1");
    writeFile(path("two"), "2");
    const zc::FileIdentity one = zc::identifyFile(path("one"));
    const zc::FileIdentity two = zc::identifyFile(path("two"));
    ASSERT_TRUE(one.exists && two.exists);
    EXPECT_TRUE(one.regular);
    EXPECT_NE(one.inode, two.inode);
    EXPECT_EQ(one.device, two.device);
    ASSERT_TRUE(QFile::rename(path("one"), path("three")));
    const zc::FileIdentity moved = zc::identifyFile(path("three"));
    EXPECT_EQ(moved.device, one.device);
    EXPECT_EQ(moved.inode, one.inode);
    EXPECT_EQ(moved.size, 1u);
    // Seconds since the epoch, as the stale-temporary rule compares them.
    EXPECT_NEAR(static_cast<double>(moved.mtimeSec), static_cast<double>(QDateTime::currentSecsSinceEpoch()), 86400.0);

    const zc::FileIdentity missing = zc::identifyFile(path("none"));
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(missing.error, ENOENT);
    const zc::FileIdentity folder = zc::identifyFile(dir_.path());
    EXPECT_TRUE(folder.exists);
    EXPECT_FALSE(folder.regular);
    EXPECT_EQ(zc::notRegularFileCode(folder), zc::ReasonCode::IsFolderNotRegular);
}

TEST_F(StagedFilePortable, AReadOnlyFileHasNoWritePermission)
{
    writeFile(path("ro"), "x");
    EXPECT_NE(zc::identifyFile(path("ro")).mode & 0200u, 0u);
    // On Windows this sets the read-only attribute.
    ASSERT_TRUE(
        QFile::setPermissions(path("ro"), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_EQ(zc::identifyFile(path("ro")).mode & 0222u, 0u);
    QFile::setPermissions(path("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(StagedFilePortable, StaleTemporariesGoUnlessInUse)
{
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    const QString stale = path(".zelkora-0123456789abcdef.tmp");
    const QString fresh = path(".zelkora-fedcba9876543210.tmp");
    const QString lookalike = path(".zelkora-notatemporary.tmp");
    writeFile(stale, "left by a killed run");
    writeFile(fresh, "left by a run killed this very second");
    writeFile(lookalike, "the user's");
    setModified(stale, hourAgo);
    setModified(lookalike, hourAgo);
    // A running job's temporaries, however old: one being written, one finished and
    // waiting for its rename (closed, but still held).
    zc::StagedFile running(path("result"));
    running.open();
    running.write("x", 1);
    setModified(running.temporaryPath(), hourAgo);
    auto waiting = staged("waiting", "complete");
    setModified(waiting->temporaryPath(), hourAgo);

    EXPECT_EQ(zc::removeStaleTemporaries(dir_.path()), 2);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(lookalike));
    EXPECT_TRUE(QFile::exists(running.temporaryPath()));
    ASSERT_TRUE(QFile::exists(waiting->temporaryPath()));
    waiting->commitReplacing();
    EXPECT_EQ(readFile(path("waiting")), QByteArray("complete"));
}

// A file read by one run is refused to every other (lock by lock), and free again
// once the lock ends; reading, writing and renaming by other programs go on.
TEST_F(StagedFilePortable, AHeldFileIsInUseForOtherRunsOnly)
{
    writeFile(path("source"), "data");
    auto first = std::make_unique<zc::SourceFile>(path("source"), true, true);
    zc::FileLock held = first->takeLock();
    first.reset();
    const auto refused = [&](const std::function<void()>& take) {
        try {
            take();
        } catch (const zc::JobError& e) {
            return e.reason().code == zc::ReasonCode::InUse;
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { zc::SourceFile again(path("source"), true, true); }));
    EXPECT_TRUE(refused([&] { (void)zc::lockExistingFile(path("source")); }));
    zc::SourceFile unlocked(path("source"), true, false); // a reading that takes no lock
    char byte = 0;
    EXPECT_EQ(unlocked.read(&byte, 1), 1u);
    unlocked.close();
    EXPECT_EQ(readFile(path("source")), QByteArray("data"));
    writeFile(path("source"), "other program");
    ASSERT_TRUE(QFile::rename(path("source"), path("renamed")));
    EXPECT_TRUE(refused([&] { (void)zc::lockExistingFile(path("renamed")); }));

    held.release();
    EXPECT_FALSE(refused([&] { zc::SourceFile again(path("renamed"), true, true); }));
}

TEST(CodePagePortable, TheSystemCodePageIsEightBitText)
{
    // One byte per character in the system's ANSI code page (a character it lacks
    // becomes "?"), never UTF-8, even in a process whose own code page is UTF-8.
#ifdef _WIN32
    DWORD system = 0;
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                   reinterpret_cast<LPWSTR>(&system), sizeof system / sizeof(WCHAR));
    if (system == CP_UTF8)
        GTEST_SKIP() << "this system's own ANSI code page is UTF-8 (Wine in a UTF-8 locale)";
#endif
    for (const char16_t* text : {u"Grüße", u"Привет", u"abc"}) {
        const std::string bytes = zc::toCodePage(QStringView(text), zc::CodePage::System);
        EXPECT_EQ(bytes.size(), std::char_traits<char16_t>::length(text));
    }
    EXPECT_EQ(zc::toCodePage(u"abc", zc::CodePage::System), "abc");
}

TEST(DataPathsPortable, APortableCopyKeepsItsSettingsBesideItself)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(zc::DataPaths(dir.path()).settingsPath(), QDir(dir.path()).filePath("zlk.ini"));
    // Deciding that wrote nothing there.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

#ifdef _WIN32
TEST(DataPathsPortable, TheUsersOwnSettingsFolderIsInTheRoamingProfile)
{
    QTemporaryDir roaming;
    ASSERT_TRUE(roaming.isValid());
    const QByteArray saved = qgetenv("APPDATA");
    qputenv("APPDATA", QDir::toNativeSeparators(roaming.path()).toUtf8());
    EXPECT_EQ(zc::DataPaths::userConfigFolder(), QDir(roaming.path()).filePath("Zelkora"));
    qputenv("APPDATA", saved);
}
#endif

} // namespace
