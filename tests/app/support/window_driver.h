#pragma once

// Helpers that drive the window the way a person does: clicks, key presses,
// choosing list entries with the keyboard, moving the focus between windows.

#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTableWidget>
#include <QWidget>

namespace zktest {

template <typename T> T* find(QWidget& window, const char* name)
{
    T* c = window.findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// The cells of a table found by name (anywhere under window, its own windows included), row by row; empty when
// there is no such table or it is not shown.
inline QList<QStringList> tableRows(QWidget& window, const char* name)
{
    QList<QStringList> rows;
    const auto* table = window.findChild<QTableWidget*>(QString::fromLatin1(name));
    if (!table || !table->isVisible())
        return rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        rows << cells;
    }
    return rows;
}

inline QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Picks the entry with that text by keyboard: Home, then Down until it is current.
inline bool choose(QComboBox* box, const QString& text)
{
    const int target = box->findText(text);
    if (target < 0)
        return false;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < box->count() && box->currentIndex() != target; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    return box->currentIndex() == target;
}

// Types text key by key, any script (QTest's own clicks take ASCII only).
inline void type(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
}

// The window becomes the active window (its first activation loads the settings).
// The platform's own activation of a newly shown window is waited for first, so
// that it cannot arrive later, in the middle of a test, and move the focus.
inline void activate(QWidget& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(window.isActiveWindow());
}

// The window hands the focus to another window of this program and gets it back.
inline void visitOwnWindow(QWidget& window)
{
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QApplication::setActiveWindow(&other);
    QTRY_VERIFY(other.isActiveWindow());
    QVERIFY(!window.isActiveWindow());
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(window.isActiveWindow());
}

// The focus goes to another application and comes back.
inline void visitOtherApplication(QWidget& window)
{
    QApplication::setActiveWindow(nullptr);
    QTRY_VERIFY(QApplication::activeWindow() == nullptr);
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(window.isActiveWindow());
}

inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace zktest
