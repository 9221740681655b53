// Saves a picture of every page in every language (<page>-<language>.png),
// and of the first and the options page in the dark skin, into the folder
// given as the only argument; used for the documentation.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "main_window.h"

namespace {

void save(QWidget& window, const QString& dir, const QString& name)
{
    QApplication::processEvents();
    window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

void takeScreenshots(zelkora::app::MainWindow& window, const QString& dir)
{
    QDir().mkpath(dir);
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("pgcAll"));
    auto* languages = window.findChild<QComboBox*>(QStringLiteral("lngcbb"));
    for (int lang = 0; lang < languages->count(); ++lang) {
        languages->setCurrentIndex(lang);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            save(window, dir, pages->widget(page)->objectName() + u'-' + languages->itemText(lang).toLower());
        }
    }
    // The dark skin, in English.
    auto* skins = window.findChild<QComboBox*>(QStringLiteral("cbbSkin"));
    auto* useSkins = window.findChild<QCheckBox*>(QStringLiteral("chkUseSkins"));
    // The strings page (its count box) in every skin, for a look at each skin's controls.
    for (int skin = 0; skin < skins->count(); ++skin) {
        skins->setCurrentIndex(skin);
        useSkins->setChecked(true);
        pages->setCurrentIndex(1);
        save(window, dir, QStringLiteral("tsStrings-") + skins->itemText(skin).toLower());
    }
    const int dark = skins->findText(QStringLiteral("Graphite"));
    if (dark >= 0) {
        skins->setCurrentIndex(dark);
        useSkins->setChecked(true);
        pages->setCurrentIndex(0);
        save(window, dir, QStringLiteral("tsFiles-graphite"));
        pages->setCurrentIndex(3);
        save(window, dir, QStringLiteral("tsOptions-graphite"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelkora-screenshots FOLDER\n");
        return 2;
    }
    const QString shots = QString::fromLocal8Bit(argv[1]);
    auto env = zelkora::app::MainWindow::defaultEnvironment();
    env.arguments.clear();
    QTemporaryDir scratch;
    env.settingsPath = scratch.filePath(QStringLiteral("zlk.ini")); // pictures of the designed defaults
    zelkora::app::MainWindow window(env);
    window.show();
    QTimer::singleShot(300, &window, [&window, shots] {
        takeScreenshots(window, shots);
        QCoreApplication::exit(0);
    });
    return app.exec();
}
