// The tray with a real system tray: the icon's own widget, its balloon and its
// menu take mouse clicks in every order. Needs an X display with a window
// manager and a tray (scripts/test.sh starts one under Xvfb); elsewhere it is
// skipped, unless ZK_REQUIRE_TRAY=1 says a tray must be there.

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <memory>

#include "main_window.h"
#include "scripted_dialogs.h"

using zelkora::app::DialogResult;
using zelkora::app::MainWindow;

namespace {

constexpr int kWait = 20000;

// The visible top-level widget of the tray's own classes: the icon embedded in
// the tray ("QSystemTrayIconSys") or the balloon ("QBalloonTip").
QWidget* topLevel(const char* className)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), className) == 0)
            return w;
    }
    return nullptr;
}

QWidget* trayIconWidget()
{
    return topLevel("QSystemTrayIconSys");
}

QWidget* balloon()
{
    return topLevel("QBalloonTip");
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    ScriptedDialogs dialogs_;

    std::unique_ptr<MainWindow> make()
    {
        MainWindow::Environment env;
        env.appDir = dir_.path();
        env.presetsPath = dir_.filePath(QStringLiteral("configs.ini"));
        env.skinsDir = dir_.filePath(QStringLiteral("NoSkins"));
        env.dialogs = &dialogs_;
        return std::make_unique<MainWindow>(env);
    }

  private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            if (qEnvironmentVariableIntValue("ZK_REQUIRE_TRAY") == 1)
                QFAIL("a tray is required but the platform is not X11");
            QSKIP("no X11 display");
        }
        if (qEnvironmentVariableIntValue("ZK_REQUIRE_TRAY") == 1)
            QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), kWait);
        else if (!QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("no system tray on this desktop");
    }

    void init()
    {
        QVERIFY(dir_.isValid());
        dialogs_.reset();
    }

    // Each step is a person's action on the tray while the window is in it:
    //   right    right-click on the icon (opens the menu)
    //   left     left click on the icon
    //   middle   middle click on the icon
    //   double   double click on the icon
    //   balloon  click on the balloon
    //   show     "Show Zelkora" in the open menu
    //   exit-no  "Program exit..." in the open menu, the question answered No
    //   exit-yes the same, answered Yes
    //   escape   closes the open menu
    //   minimize the window's minimize (through the window manager) again
    // The balloon is showing when the steps start.
    void clicksInEveryOrder_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("end"); // shown, tray or closed

        QTest::newRow("right-click on the balloon's icon, Show") << QStringList{"right", "show"} << "shown";
        QTest::newRow("right-click, Escape, right-click, Show")
            << QStringList{"right", "escape", "right", "show"} << "shown";
        QTest::newRow("right-click, Exit No, right-click, Show")
            << QStringList{"right", "exit-no", "right", "show"} << "shown";
        QTest::newRow("right-click, Exit Yes") << QStringList{"right", "exit-yes"} << "closed";
        QTest::newRow("left click while the balloon shows") << QStringList{"left"} << "shown";
        QTest::newRow("click on the balloon") << QStringList{"balloon"} << "shown";
        QTest::newRow("double click while the balloon shows") << QStringList{"double"} << "shown";
        // One click restores, as StatusNotifier trays report only single clicks.
        QTest::newRow("right-click, Escape, left click") << QStringList{"right", "escape", "left"} << "shown";
        QTest::newRow("left click, minimize, right-click, Escape, left click")
            << QStringList{"left", "minimize", "right", "escape", "left"} << "shown";
        // The second click of a double click finds the window restored: nothing more happens.
        QTest::newRow("right-click, Escape, double click, minimize, double click")
            << QStringList{"right", "escape", "double", "minimize", "double"} << "shown";
        QTest::newRow("right-click, Escape, middle click does nothing")
            << QStringList{"right", "escape", "middle"} << "tray";
        QTest::newRow("right-click, Escape, double click") << QStringList{"right", "escape", "double"} << "shown";
        QTest::newRow("left click, minimize, right-click, Show")
            << QStringList{"left", "minimize", "right", "show"} << "shown";
        QTest::newRow("balloon, minimize, balloon, minimize, double")
            << QStringList{"balloon", "minimize", "balloon", "minimize", "double"} << "shown";
        QTest::newRow("right-click twice, Show")
            << QStringList{"right", "escape", "right", "escape", "right", "show"} << "shown";
    }

    void clicksInEveryOrder()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, end);

        auto w = make();
        QSignalSpy balloons(w.get(), &MainWindow::trayBalloonShown);
        QSignalSpy closed(w.get(), &MainWindow::closeConfirmed);
        auto* tray = w->findChild<QSystemTrayIcon*>(QStringLiteral("trIcon"));
        auto* menu = w->findChild<QMenu*>(QStringLiteral("pmTray"));
        QVERIFY(tray && menu);

        auto minimize = [&] {
            const qsizetype before = balloons.count();
            w->showMinimized(); // asks the window manager, as the title bar's button does
            QTRY_COMPARE_WITH_TIMEOUT(balloons.count(), before + 1, kWait);
            QTRY_VERIFY_WITH_TIMEOUT(trayIconWidget() != nullptr, kWait);
            QTRY_VERIFY_WITH_TIMEOUT(balloon() != nullptr, kWait);
            QVERIFY(!w->isVisible());
        };
        auto clickMenu = [&](const char* name) {
            QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWait);
            QAction* action = w->findChild<QAction*>(QString::fromLatin1(name));
            QVERIFY(action);
            QTest::mouseMove(menu, menu->actionGeometry(action).center());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        };

        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        minimize();

        for (const QString& step : steps) {
            QWidget* icon = trayIconWidget();
            if (step == u"right") {
                QVERIFY(icon);
                QTest::mouseClick(icon, Qt::RightButton);
                QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWait);
                QTRY_VERIFY_WITH_TIMEOUT(balloon() == nullptr, kWait);
                QTest::qWait(50);         // what the click queued has run
                QVERIFY(!w->isVisible()); // the menu decides
                QVERIFY(tray->isVisible());
            } else if (step == u"left") {
                QVERIFY(icon);
                QTest::mouseClick(icon, Qt::LeftButton);
            } else if (step == u"middle") {
                QVERIFY(icon);
                QTest::mouseClick(icon, Qt::MiddleButton);
            } else if (step == u"double") {
                QVERIFY(icon);
                QTest::mouseDClick(icon, Qt::LeftButton);
            } else if (step == u"balloon") {
                QWidget* tip = balloon();
                QVERIFY(tip);
                QTest::mouseClick(tip, Qt::LeftButton, {}, tip->rect().center());
            } else if (step == u"show") {
                clickMenu("Show1");
            } else if (step == u"exit-no" || step == u"exit-yes") {
                dialogs_.answers.push_back(step == u"exit-no" ? DialogResult::No : DialogResult::Yes);
                const qsizetype asked = dialogs_.messages.size();
                clickMenu("Exit1");
                QTRY_COMPARE_WITH_TIMEOUT(dialogs_.messages.size(), asked + 1, kWait);
                QCOMPARE(dialogs_.messages.last().text, w->text("IDS_38"));
            } else if (step == u"escape") {
                QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWait);
                QTest::keyClick(menu, Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), kWait);
            } else if (step == u"minimize") {
                QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), kWait);
                minimize();
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
            QTest::qWait(50); // the handlers the step queued have run; a crash shows here
        }

        if (end == u"shown") {
            QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), kWait);
            QTRY_VERIFY_WITH_TIMEOUT(!tray->isVisible(), kWait);
            QVERIFY(!w->isMinimized());
            QCOMPARE(closed.count(), 0);
        } else if (end == u"tray") {
            QVERIFY(!w->isVisible());
            QVERIFY(tray->isVisible());
            QCOMPARE(closed.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWait);
            QVERIFY(!tray->isVisible());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), kWait);
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
