// The window's command line: the "/all" switch, paths given by a file manager,
// and paths that merely contain "/all".

#include <gtest/gtest.h>

#include "zelkora/core/start_arguments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using zelkora::core::StartArguments;

TEST(StartArguments, AllSwitchOnlyInAFirstArgumentThatIsNoPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("allegro"));
    const QString allegro = dir.filePath("allegro"); // contains "/all"
    struct Case {
        QStringList args;
        bool all;
        QStringList paths;
    } cases[] = {
        {{}, false, {}},
        {{"/all"}, true, {}},
        {{"x/allx"}, true, {}},
        {{"/ALL"}, false, {}},
        {{"-v", "/all"}, false, {}},
        {{allegro}, false, {allegro}},
        {{"/all", allegro}, true, {allegro}},
        {{allegro, "/all"}, false, {allegro}},
        {{dir.filePath("missing/all")}, true, {}}, // no such path: the switch, as always
    };
    for (const Case& c : cases) {
        const StartArguments a = StartArguments::parse(c.args);
        EXPECT_EQ(a.allAlgorithms, c.all) << c.args.join(' ').toStdString();
        EXPECT_EQ(a.paths, c.paths) << c.args.join(' ').toStdString();
        EXPECT_FALSE(a.hashPage);
    }
}

TEST(StartArguments, PathsBecomeAbsoluteAndHashPicksThePage)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("a b.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const StartArguments a = StartArguments::parse({"--hash", "a b.txt", "gone.txt", "."});
    QDir::setCurrent(old);
    EXPECT_TRUE(a.hashPage);
    EXPECT_FALSE(a.allAlgorithms);
    EXPECT_EQ(a.paths, QStringList({QDir(dir.path()).filePath("a b.txt"), QDir::cleanPath(dir.path())}));
}
