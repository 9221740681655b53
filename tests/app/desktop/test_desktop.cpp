// The window as a desktop starts it: with paths from a file manager or the
// desktop entry, and installed in a prefix (skins, languages and settings found
// where an installed program keeps them).

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

#include "main_window.h"
#include "path_edit.h"
#include "scripted_dialogs.h"
#include "window_driver.h"

using zelkora::app::MainWindow;
using zelkora::app::PathEdit;
using zktest::find;
using zktest::items;
using zktest::writeFile;

namespace {

QStringList ticked(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    }
    return out;
}

QString folderText(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path)) + QDir::separator();
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    ScriptedDialogs dialogs_;

    std::unique_ptr<MainWindow> start(const QStringList& args)
    {
        MainWindow::Environment env;
        env.arguments = args;
        env.appDir = dir_.filePath("app");
        env.settingsPath = dir_.filePath("zlk.ini");
        env.presetsPath = dir_.filePath("configs.ini");
        env.skinsDir = dir_.filePath("NoSkins");
        env.dialogs = &dialogs_;
        return std::make_unique<MainWindow>(env);
    }
    QString path(const QString& rel) const { return QDir::cleanPath(dir_.filePath(rel)); }

  private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QDir d(dir_.path());
        for (const char* sub : {"app", "data", "data/sub", "allegro"})
            QVERIFY(d.mkpath(QString::fromLatin1(sub)));
        for (const char* file : {"data/a.txt", "data/b b.txt", "data/c.txt", "data/sub/d.txt", "allegro/e.txt"})
            writeFile(dir_.filePath(QString::fromLatin1(file)), "abc");
    }
    void init() { dialogs_.reset(); }

    // `zelkora PATH...`: a folder is the input folder, files tick themselves in
    // their folder (the first file's), "/all" only as a first argument that is
    // no existing path.
    void pathsActAsADrop_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<int>("ciphers");
        QTest::newRow("folder") << QStringList{path("data")} << path("data") << QStringList{} << 17;
        QTest::newRow("files") << QStringList{path("data/b b.txt"), path("data/a.txt"), path("data/sub/d.txt")}
                               << path("data") << QStringList{"a.txt", "b b.txt"} << 17;
        QTest::newRow("a path holding /all") << QStringList{path("allegro")} << path("allegro") << QStringList{} << 17;
        QTest::newRow("a file under it") << QStringList{path("allegro/e.txt")} << path("allegro")
                                         << QStringList{"e.txt"} << 17;
        QTest::newRow("/all, then a folder")
            << QStringList{"/all", path("data")} << path("data") << QStringList{} << 19;
        QTest::newRow("gone paths are ignored")
            << QStringList{path("data/gone.txt")} << QString() << QStringList{} << 17;
    }
    void pathsActAsADrop()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, folder);
        QFETCH(QStringList, ticked);
        QFETCH(int, ciphers);
        auto w = start(args);
        zktest::activate(*w);
        QCOMPARE(find<QTabWidget>(*w, "pgcAll")->currentIndex(), 0);
        QCOMPARE(find<PathEdit>(*w, "edtInputDir")->text(), folder.isEmpty() ? QString() : folderText(folder));
        auto* list = find<QListWidget>(*w, "lstSrcFiles");
        if (!folder.isEmpty())
            QCOMPARE(list->count(), QDir(folder).entryList(QDir::Files).size());
        QCOMPARE(::ticked(list), ticked);
        QTRY_COMPARE(find<QLabel>(*w, "lblFilesSize")->text(), QString::number(3 * ticked.size()));
        QCOMPARE(find<QComboBox>(*w, "cbbCipher")->count(), ciphers);
    }

    // "Hash with Zelkora": the file hash page with the file's digests.
    void hashOpensTheFileHashPage()
    {
        auto w = start({"--hash", path("data/a.txt"), path("data/c.txt")});
        zktest::activate(*w);
        QCOMPARE(find<QTabWidget>(*w, "pgcAll")->currentIndex(), 2);
        QCOMPARE(find<PathEdit>(*w, "edtHashFile")->text(), QDir::toNativeSeparators(path("data/a.txt")));
        auto* grid = find<QTableWidget>(*w, "lstHashes");
        const auto sha256Row = [grid] {
            for (int r = 0; r < grid->rowCount(); ++r) {
                if (grid->item(r, 0) && grid->item(r, 0)->text() == QStringLiteral("SHA256"))
                    return r;
            }
            return -1;
        };
        QTRY_VERIFY(sha256Row() >= 0);
        const int row = sha256Row();
        // FIPS 180-2, appendix B.1: SHA-256("abc").
        QTRY_COMPARE(grid->item(row, 1) ? grid->item(row, 1)->text() : QString(),
                     QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
        QCOMPARE(find<QComboBox>(*w, "cbbCipher")->count(), 17);
    }

    // The program installed into a prefix (ctest's install step), started the
    // way the desktop starts it: the prefix's skins, a per-user language file,
    // and the settings in the user's configuration folder, never in bin/.
    void installedProgramUsesTheDesktopsFolders()
    {
        const QString prefix = qEnvironmentVariable("ZK_INSTALLED_PREFIX");
        if (prefix.isEmpty() || !QFileInfo(prefix + "/bin").isDir())
            QSKIP("no installed tree (ZK_INSTALLED_PREFIX)");
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_DATA_DIRS", (home.path() + "/system").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        QDir().mkpath(home.path() + "/data/zelkora");
        writeFile(home.path() + "/data/zelkora/langs.ini",
                  "[Russian]\nIDS_19=\" Нет\"\n[English]\nIDS_19=\" No\"\n[Deutsch]\nIDS_19=\" Nein\"\n");

        MainWindow::Environment env = MainWindow::defaultEnvironment(prefix + "/bin");
        env.arguments.clear();
        env.dialogs = &dialogs_;
        MainWindow w(env);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        zktest::activate(w);

        QStringList shipped;
        for (const QString& f : QDir(prefix + "/share/zelkora/Skins").entryList({"*.qss"}, QDir::Files))
            shipped << f.chopped(4);
        QVERIFY(!shipped.isEmpty());
        shipped.sort(Qt::CaseInsensitive);
        QCOMPARE(items(find<QComboBox>(w, "cbbSkin")), shipped);
        QVERIFY(find<QCheckBox>(w, "chkUseSkins")->isEnabled());
        QCOMPARE(items(find<QComboBox>(w, "lngcbb")), QStringList({"Russian", "English", "Deutsch"}));

        auto* tabs = find<QTabWidget>(w, "pgcAll")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(find<QTabWidget>(w, "pgcAll")->currentIndex(), 1);
        w.waitForSaves();
        QTRY_VERIFY(QFileInfo::exists(home.path() + "/config/zelkora/zlk.ini"));
        QVERIFY(!QFileInfo::exists(prefix + "/bin/zlk.ini"));
        for (const char* var : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME"})
            qunsetenv(var);
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
