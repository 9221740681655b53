#include <QApplication>

#include "main_window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelkora"));
    QApplication::setOrganizationName(QStringLiteral("zelkora"));
    QApplication::setQuitOnLastWindowClosed(false); // the window may sit in the tray
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zelkora.Zelkora"));

    zelkora::app::MainWindow window;
    QObject::connect(&window, &zelkora::app::MainWindow::closeConfirmed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    return app.exec();
}
