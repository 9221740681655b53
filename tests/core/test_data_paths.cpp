// Where skins, langs.ini and zlk.ini are found: an unpacked copy beside itself,
// an installed program in the user's and the system's folders, never in bin/.

#include <gtest/gtest.h>

#include "zelkora/core/settings/data_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zelkora::core;

namespace {

// Points the XDG folders into a scratch folder for one test.
class DataPathsTest : public ::testing::Test {
  protected:
    // The XDG variables are saved, then pointed into root_ so that no real user or system folder
    // is read or written.
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "the XDG folders of Linux (Windows: test_staged_file_portable.cpp)";
#endif
        ASSERT_TRUE(root_.isValid());
        // qgetenv gives a null QByteArray for an unset variable, which lets TearDown unset it
        // again instead of leaving it set to empty.
        for (const char* var : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME"})
            saved_.emplace_back(var, qgetenv(var));
        qputenv("XDG_DATA_HOME", path("home/.local/share").toUtf8());
        qputenv("XDG_DATA_DIRS", (path("usr/share") + ':' + path("opt/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", path("home/.config").toUtf8());
    }
    void TearDown() override
    {
        for (const auto& [var, value] : saved_) {
            if (value.isNull())
                qunsetenv(var);
            else
                qputenv(var, value);
        }
    }

    // cleanPath makes the expected paths compare equal to the cleaned paths DataPaths returns.
    QString path(const QString& rel) const
    {
        return QDir::cleanPath(root_.filePath(rel));
    }
    QString mkdir(const QString& rel) const
    {
        QDir().mkpath(path(rel));
        return path(rel);
    }
    // Creates the parent folders first; the file gets a small [Main] section so it is not empty.
    QString touch(const QString& rel) const
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\n");
        return path(rel);
    }

    QTemporaryDir root_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

// A copy outside any bin folder is not installed: its own folder comes first, then the user's data
// folder, then each system folder. opt/share is left out because no zelkora folder exists there.
// Settings stay beside the program, and no config folder is made.
TEST_F(DataPathsTest, UnpackedCopyLooksBesideItselfFirstAndKeepsItsSettingsThere)
{
    const QString app = mkdir("copy");
    touch("copy/langs.ini");
    mkdir("copy/Skins");
    touch("home/.local/share/zelkora/langs.ini");
    mkdir("home/.local/share/zelkora/Skins");
    mkdir("usr/share/zelkora/Skins");

    const DataPaths paths(app);
    EXPECT_FALSE(paths.installed());
    EXPECT_EQ(paths.dataFolders(), QStringList({app, path("home/.local/share/zelkora"), path("usr/share/zelkora")}));
    EXPECT_EQ(paths.findFile("langs.ini"), path("copy/langs.ini"));
    EXPECT_EQ(paths.findFolders("Skins"), QStringList({path("copy/Skins"), path("home/.local/share/zelkora/Skins"),
                                                       path("usr/share/zelkora/Skins")}));
    EXPECT_EQ(paths.findFile("missing.ini"), QString());
    EXPECT_EQ(paths.settingsPath(), path("copy/zlk.ini"));
    EXPECT_FALSE(QFileInfo::exists(path("home/.config/zelkora"))) << "nothing created for a portable copy";
}

// Given a prefix/bin folder, the program is installed. Its data come from the sibling
// share/zelkora and then the system folders, and files in bin itself are never used. The per-user
// folder, created only later, is then found first, so lookups check the disk on each call.
TEST_F(DataPathsTest, InstalledProgramReadsUserThenPrefixThenSystemAndNeverWritesIntoBin)
{
    const QString bin = mkdir("prefix/bin");
    mkdir("prefix/share/zelkora/Skins");
    touch("prefix/bin/langs.ini"); // an installed program does not read its bin folder
    touch("prefix/bin/zlk.ini");   // nor keep its settings there, even when one is there
    touch("opt/share/zelkora/langs.ini");

    const DataPaths paths(bin);
    ASSERT_TRUE(paths.installed());
    EXPECT_EQ(paths.dataFolders(), QStringList({path("prefix/share/zelkora"), path("opt/share/zelkora")}));
    EXPECT_EQ(paths.findFile("langs.ini"), path("opt/share/zelkora/langs.ini"));
    EXPECT_EQ(paths.findFolders("Skins"), QStringList({path("prefix/share/zelkora/Skins")}));

    // A per-user skin folder and language file come first.
    mkdir("home/.local/share/zelkora/Skins");
    touch("home/.local/share/zelkora/langs.ini");
    EXPECT_EQ(paths.findFile("langs.ini"), path("home/.local/share/zelkora/langs.ini"));
    EXPECT_EQ(paths.findFolders("Skins"),
              QStringList({path("home/.local/share/zelkora/Skins"), path("prefix/share/zelkora/Skins")}));

    // Asking for the settings path creates the config folder.
    EXPECT_EQ(paths.settingsPath(), path("home/.config/zelkora/zlk.ini"));
    EXPECT_TRUE(QFileInfo(path("home/.config/zelkora")).isDir());
}

// A zlk.ini in the older nested config/zelkora/zelkora folder is copied to config/zelkora when no
// newer file is there. Once the newer file exists it is kept: the truncated file stays at 0 bytes.
TEST_F(DataPathsTest, SettingsOfEarlierVersionsAreCarriedOverOnce)
{
    const QString bin = mkdir("prefix/bin");
    mkdir("prefix/share/zelkora");
    const QString earlier = touch("home/.config/zelkora/zelkora/zlk.ini");
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\nLang=2\n");
    }
    const QString now = DataPaths(bin).settingsPath();
    ASSERT_EQ(now, path("home/.config/zelkora/zlk.ini"));
    QFile f(now);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Main]\nLang=2\n"));
    f.close();

    // The newer file wins from then on.
    ASSERT_TRUE(QFile(now).open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(DataPaths(bin).settingsPath(), now);
    EXPECT_EQ(QFileInfo(now).size(), 0);
}

TEST_F(DataPathsTest, UnpackedCopyInAFolderNotItsOwnUsesTheConfigFolder)
{
    const QString app = mkdir("readonly");
    // A read-only program folder sends settings to the config folder. Permissions are restored
    // before any skip so QTemporaryDir can delete the folder, and the test skips where the user,
    // such as root, can write anyway.
    QFile::setPermissions(app, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool enforced = !QFileInfo(app).isWritable();
    const QString chosen = DataPaths(app).settingsPath();
    QFile::setPermissions(app, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!enforced)
        GTEST_SKIP() << "folder permissions are not enforced for this user";
    EXPECT_EQ(chosen, path("home/.config/zelkora/zlk.ini"));
}

} // namespace
