// A first start (no zlk.ini) speaks the locale's language. The window's tests
// expect the built-in default language's texts, so every test program runs
// under a Russian locale, whatever the machine's; a test of another locale
// sets its own and puts this one back.

#include <QCoreApplication>
#include <QLocale>

namespace {

void pinLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(pinLocale)
