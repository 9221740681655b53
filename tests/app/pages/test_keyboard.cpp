// The window by keys alone: Alt+letter on every caption a user acts on (one of
// each letter per page, in both languages), the tab order, the folder and file
// boxes that take a typed or pasted path, names for screen readers, and a whole
// encrypt and decrypt round trip without a mouse.

#include <QtTest>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include "main_window.h"
#include "path_edit.h"
#include "scripted_dialogs.h"
#include "ui_texts.h"
#include "window_driver.h"

using zelkora::app::MainWindow;
using zelkora::app::PathEdit;
using zelkora::app::withoutMnemonic;
using zktest::readFile;
using zktest::writeFile;

namespace {

constexpr int kWait = 60000;
constexpr int kRussian = 1;
constexpr int kEnglish = 2;

// The Alt+letter a caption's "&" marks (0 when it has none).
QKeyCombination mnemonicOf(const QString& caption)
{
    const QKeySequence sequence = QKeySequence::mnemonic(caption);
    return sequence.isEmpty() ? QKeyCombination::fromCombined(0) : sequence[0];
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

// A key pressed and let go wherever the focus is, as a person types.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = focused();
    QVERIFY(target);
    if (key <= 0xff || key >= Qt::Key_Escape) {
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        return;
    }
    // A letter of another script (QTest's clicks take Latin-1 only): sent as the
    // platform would, its shortcuts tried first.
    QKeyEvent down(QEvent::KeyPress, key, modifiers, QString(QChar(key).toLower()));
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString(QChar(key).toLower()));
    QCoreApplication::sendEvent(target, &down);
    QCoreApplication::sendEvent(target, &up);
}

void pressMnemonic(const QString& caption)
{
    const QKeyCombination alt = mnemonicOf(caption);
    QVERIFY2(alt.key() != Qt::Key_unknown && alt.toCombined() != 0, qPrintable("no Alt+letter in " + caption));
    press(alt.key(), Qt::AltModifier);
}

void typeHere(const QString& text)
{
    QVERIFY(focused());
    zktest::type(focused(), text);
}

// The control the focus is in, by the name of the named control around it.
QString focusName()
{
    for (QWidget* w = focused(); w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
            return w->objectName();
    }
    return QString();
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    ScriptedDialogs answers_;

    QString home() const { return dir_.filePath(QStringLiteral("app")); }
    std::unique_ptr<MainWindow> make(int language)
    {
        QDir(home()).removeRecursively();
        QDir().mkpath(home());
        writeFile(QDir(home()).filePath(QStringLiteral("zlk.ini")),
                  "[Main]\nLang=" + QByteArray::number(language) + "\n");
        MainWindow::Environment env;
        env.appDir = home();
        env.settingsPath = QDir(home()).filePath(QStringLiteral("zlk.ini"));
        env.presetsPath = QDir(home()).filePath(QStringLiteral("configs.ini"));
        env.skinsDir = QDir(home()).filePath(QStringLiteral("NoSkins"));
        env.dialogs = &answers_;
        answers_.reset();
        auto w = std::make_unique<MainWindow>(env);
        zktest::activate(*w);
        return w;
    }
    QString folder(const QString& name) const
    {
        const QString path = dir_.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }
    template <typename T> static T* find(MainWindow& w, const char* name) { return zktest::find<T>(w, name); }
    static QString caption(MainWindow& w, const char* name)
    {
        QWidget* c = find<QWidget>(w, name);
        if (auto* b = qobject_cast<QAbstractButton*>(c))
            return b->text();
        if (auto* g = qobject_cast<QGroupBox*>(c))
            return g->title();
        return find<QLabel>(w, name)->text();
    }
    static bool batchRunning(MainWindow& w) { return !find<QPushButton>(w, "btnStop")->isHidden(); }

    // The captions a user acts on while a page is shown, with the window's own.
    static QList<QPair<QString, QString>> actionCaptions(MainWindow& w, int page)
    {
        QList<QPair<QString, QString>> out;
        auto* pages = find<QTabWidget>(w, "pgcAll");
        for (int i = 0; i < pages->count(); ++i)
            out.append({pages->widget(i)->objectName() + QStringLiteral(" tab"), pages->tabText(i)});
        QList<QWidget*> controls = pages->widget(page)->findChildren<QWidget*>();
        for (const char* frame : {"chkStayOnTop", "btnHelp", "btnExit"})
            controls << find<QWidget>(w, frame);
        for (QWidget* c : controls) {
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(c); b && !qobject_cast<QToolButton*>(c))
                text = b->text();
            else if (auto* l = qobject_cast<QLabel*>(c); l && l->buddy())
                text = l->text();
            else if (auto* g = qobject_cast<QGroupBox*>(c); g && mnemonicOf(g->title()).toCombined() != 0)
                text = g->title();
            if (!text.isEmpty())
                out.append({c->objectName(), text});
        }
        return out;
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Every button, tick, choice, named box and tab has its Alt+letter, and no
    // two on the same page share one, in either language.
    void everyCaptionHasItsOwnLetter()
    {
        for (int language : {kRussian, kEnglish}) {
            auto w = make(language);
            auto* pages = find<QTabWidget>(*w, "pgcAll");
            for (int page = 0; page < pages->count(); ++page) {
                QHash<int, QString> seen;
                for (const auto& [name, text] : actionCaptions(*w, page)) {
                    const QString where = QStringLiteral("language %1, %2 \"%3\"").arg(language).arg(name, text);
                    const QKeyCombination alt = mnemonicOf(text);
                    QVERIFY2(alt.toCombined() != 0, qPrintable(where + " has no Alt+letter"));
                    const int key = QChar(alt.key()).toUpper().unicode();
                    QVERIFY2(!seen.contains(key), qPrintable(where + " has the letter of " + seen.value(key)));
                    seen.insert(key, name);
                }
            }
            answers_.answers.push_back(zelkora::app::DialogResult::Yes);
            w->close();
        }
    }

    // Alt+letter does what a click does: a group's reaches its first box, a
    // caption's its control, a button's clicks it, the key size label's explains.
    void mnemonicsReachTheirControls()
    {
        auto w = make(kEnglish);
        pressMnemonic(caption(*w, "grpPass"));
        QCOMPARE(focusName(), QStringLiteral("edtPassOne"));
        pressMnemonic(caption(*w, "grpInput"));
        QCOMPARE(focusName(), QStringLiteral("edtInputDir"));
        pressMnemonic(caption(*w, "lblHash"));
        QCOMPARE(focusName(), QStringLiteral("cbbHash"));
        pressMnemonic(caption(*w, "grpInput")); // the folder box again, not where the group was left
        QCOMPARE(focusName(), QStringLiteral("edtInputDir"));
        pressMnemonic(caption(*w, "lblKey"));
        QCOMPARE(answers_.messages.size(), 1);
        QCOMPARE(answers_.messages.last().text.left(w->text("IDS_40").size()), w->text("IDS_40"));

        // A tab's letter shows its page; the mode's letter reaches the chosen mode.
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        pressMnemonic(pages->tabText(3));
        QCOMPARE(pages->currentIndex(), 3);
        pressMnemonic(caption(*w, "rgNameMode"));
        QCOMPARE(focusName(), QStringLiteral("rgNameMode_0"));
        auto* sealed = find<QCheckBox>(*w, "chkSealed");
        const bool before = sealed->isChecked();
        pressMnemonic(caption(*w, "chkSealed"));
        QTRY_COMPARE(sealed->isChecked(), !before); // a click shown on the tick first
        QCOMPARE(focusName(), QStringLiteral("chkSealed"));
        answers_.answers.push_back(zelkora::app::DialogResult::Yes);
        w->close();
    }

    // Tab walks each page in the order of its work and comes back round.
    void tabOrder_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("files") << 0
                               << QStringList{"edtInputDir", "lstSrcFiles", "btnAll",     "btnUpdateList", "btnNone",
                                              "edtOutDir",   "cbbCipher",   "cbbHash",    "btnReMemory",   "btnMemory",
                                              "cbbPriority", "edtPassOne",  "edtPassTwo", "chkStayOnTop",  "btnHelp",
                                              "btnExit",     "pgcAll"};
        QTest::newRow("strings") << 1 << QStringList{"edtSrcString", "edtOutString",    "cbbHashStr",
                                                     "chkNotAnsi",   "edtStrHashTimes", "chkStayOnTop",
                                                     "btnHelp",      "btnExit",         "pgcAll"};
        QTest::newRow("file hash") << 2 << QStringList{"edtHashFile",  "btnCheckList", "lstHashes", "edtExpected",
                                                       "chkStayOnTop", "btnHelp",      "btnExit",   "pgcAll"};
        QTest::newRow("options") << 3 << QStringList{"chkClearPasses", "chkDelSource", "chkDontNotify", "chkSealed",
                                                     "rgNameMode_0",   "edtSuffEnc",   "edtSuffDec",    "lngcbb",
                                                     "lblProgramSite", "chkStayOnTop", "btnHelp",       "btnExit",
                                                     "pgcAll"};
        QTest::newRow("how to use") << 4 << QStringList{"mmoHowTo", "chkStayOnTop", "btnHelp", "btnExit", "pgcAll"};
    }
    void tabOrder()
    {
        QFETCH(int, page);
        QFETCH(QStringList, order);
        auto w = make(kEnglish);
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        pages->tabBar()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < page; ++i)
            press(Qt::Key_Right); // the tab bar's arrows choose the page
        QCOMPARE(pages->currentIndex(), page);
        QStringList walked;
        for (int i = 0; i < 3 * order.size() && walked.size() < order.size(); ++i) {
            press(Qt::Key_Tab);
            if (walked.isEmpty() || walked.last() != focusName()) // the feedback text stops at each link
                walked << focusName();
        }
        QCOMPARE(walked, order);
        answers_.answers.push_back(zelkora::app::DialogResult::Yes);
        w->close();
    }

    // A folder box takes a typed or pasted path once it is finished; quotes and
    // blanks around it go; Escape brings back what the box held; F4 opens the picker.
    void pathBoxesTakeTypedPaths()
    {
        auto w = make(kEnglish);
        const QString in = folder(QStringLiteral("typed in"));
        writeFile(in + QStringLiteral("/a.txt"), "a");
        auto* box = find<PathEdit>(*w, "edtInputDir");
        auto* list = find<QListWidget>(*w, "lstSrcFiles");
        pressMnemonic(caption(*w, "grpInput"));
        typeHere(QStringLiteral(" \"") + QDir::toNativeSeparators(in) + QStringLiteral("\" "));
        QCOMPARE(box->text(), QString()); // nothing counts while it is typed
        QCOMPARE(list->count(), 0);
        press(Qt::Key_Return);
        const QString withSep = QDir::toNativeSeparators(in) + QDir::separator();
        QCOMPARE(box->text(), withSep);
        QCOMPARE(box->lineEdit()->text(), withSep);
        QCOMPARE(find<PathEdit>(*w, "edtOutDir")->text(), withSep);
        QCOMPARE(list->count(), 1);

        // Typing, then Escape: the box holds its folder again. Typing, then Tab: the new path counts.
        const QString other = folder(QStringLiteral("other"));
        box->lineEdit()->selectAll();
        typeHere(other);
        press(Qt::Key_Escape);
        QCOMPARE(box->lineEdit()->text(), withSep);
        box->lineEdit()->selectAll();
        typeHere(QUrl::fromLocalFile(other).toString()); // a file URL pasted from a file manager
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("lstSrcFiles"));
        QCOMPARE(box->text(), QDir::toNativeSeparators(other) + QDir::separator());
        QCOMPARE(list->count(), 0);

        // F4 (or Alt+Down) in the box opens the picker.
        pressMnemonic(caption(*w, "grpInput"));
        answers_.folder = in;
        press(Qt::Key_F4);
        QCOMPARE(box->text(), withSep);
        answers_.folder = other;
        press(Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(box->text(), QDir::toNativeSeparators(other) + QDir::separator());

        // The file box of the File Hash page: a typed file is hashed.
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        pressMnemonic(pages->tabText(2));
        pressMnemonic(caption(*w, "lblFile"));
        QCOMPARE(focusName(), QStringLiteral("edtHashFile"));
        typeHere(QDir::toNativeSeparators(in + QStringLiteral("/a.txt")));
        press(Qt::Key_Enter, Qt::KeypadModifier);
        auto* hashes = find<QTableWidget>(*w, "lstHashes");
        QTRY_VERIFY_WITH_TIMEOUT(hashes->rowCount() == 10 && !hashes->item(2, 1)->text().isEmpty(), kWait);
        QCOMPARE(hashes->item(2, 0)->text(), QStringLiteral("MD5"));
        QCOMPARE(hashes->item(2, 1)->text(), QStringLiteral("0CC175B9C0F1B6A831C399E269772661")); // RFC 1321 "a"
        answers_.answers.push_back(zelkora::app::DialogResult::Yes);
        w->close();
    }

    // What a screen reader says for the controls without a caption of their own, in the window's language.
    void screenReaderNames()
    {
        for (int language : {kRussian, kEnglish}) {
            auto w = make(language);
            const QString where = QStringLiteral("language %1: ").arg(language);
            for (const char* name : {"edtInputDir", "edtOutDir", "edtHashFile"}) {
                auto* box = find<PathEdit>(*w, name);
                QVERIFY2(!box->lineEdit()->accessibleName().isEmpty(), qPrintable(where + name));
                QCOMPARE(box->button()->accessibleName(), w->text("IDS_170"));
            }
            QCOMPARE(find<PathEdit>(*w, "edtHashFile")->lineEdit()->accessibleName(),
                     withoutMnemonic(caption(*w, "lblFile")));
            for (const char* name : {"lstSrcFiles", "edtPassOne", "edtPassTwo", "pbDone", "pbDoneAll", "cbbSkin",
                                     "lstHashes", "mmoHowTo"}) {
                auto* c = find<QWidget>(*w, name);
                QVERIFY2(!c->accessibleName().isEmpty(), qPrintable(where + name));
                QVERIFY2(!c->accessibleName().contains(u'&'), qPrintable(where + name));
            }
            QCOMPARE(find<QWidget>(*w, "edtPassOne")->accessibleName() + QStringLiteral("..."),
                     find<QWidget>(*w, "edtPassOne")->toolTip());
            // A control a label names is called by the label.
            QCOMPARE(find<QComboBox>(*w, "cbbCipher")->accessibleName(), withoutMnemonic(caption(*w, "lblCipher")));
            auto* expected = QAccessible::queryAccessibleInterface(find<QLineEdit>(*w, "edtExpected"));
            QVERIFY(expected);
            QCOMPARE(expected->text(QAccessible::Name), w->text("IDS_72").remove(u'&'));
            answers_.answers.push_back(zelkora::app::DialogResult::Yes);
            w->close();
        }
    }

    // Reach the folder box, type a path, tick a file, type the password,
    // encrypt, then decrypt the result: keys only, and the files are equal.
    void keyboardOnlyRoundTrip_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Russian") << kRussian;
        QTest::newRow("English") << kEnglish;
    }
    void keyboardOnlyRoundTrip()
    {
        QFETCH(int, language);
        auto w = make(language);
        const QString plain = folder(QStringLiteral("plain"));
        const QString sealed = folder(QStringLiteral("sealed"));
        const QString opened = folder(QStringLiteral("opened"));
        QByteArray secret;
        for (int i = 0; i < 70000; ++i)
            secret += static_cast<char>((i * 131 + 7) % 251);
        writeFile(plain + QStringLiteral("/a.bin"), secret);
        writeFile(plain + QStringLiteral("/b.bin"), "left alone");
        auto* list = find<QListWidget>(*w, "lstSrcFiles");
        const QString password = language == kRussian ? QStringLiteral("пароль Ключ") : QStringLiteral("pass Word");

        auto runBatch = [&](const QString& from, const QString& to, const char* button, bool bothPasswords) {
            pressMnemonic(caption(*w, "grpInput"));
            QCOMPARE(focusName(), QStringLiteral("edtInputDir"));
            press(Qt::Key_A, Qt::ControlModifier);
            typeHere(QDir::toNativeSeparators(from));
            press(Qt::Key_Return);
            QTRY_VERIFY(list->count() > 0);
            press(Qt::Key_Tab);
            QCOMPARE(focusName(), QStringLiteral("lstSrcFiles"));
            press(Qt::Key_Home);
            press(Qt::Key_Space);
            QCOMPARE(list->item(0)->checkState(), Qt::Checked);
            for (int i = 0; i < 4; ++i)
                press(Qt::Key_Tab);
            QCOMPARE(focusName(), QStringLiteral("edtOutDir"));
            press(Qt::Key_A, Qt::ControlModifier);
            typeHere(QDir::toNativeSeparators(to));
            press(Qt::Key_Return);
            pressMnemonic(caption(*w, "grpPass"));
            QCOMPARE(focusName(), QStringLiteral("edtPassOne"));
            if (bothPasswords) {
                press(Qt::Key_A, Qt::ControlModifier);
                typeHere(password);
            }
            press(Qt::Key_Tab);
            QCOMPARE(focusName(), QStringLiteral("edtPassTwo"));
            press(Qt::Key_A, Qt::ControlModifier);
            typeHere(password);
            QVERIFY(find<QPushButton>(*w, button)->isEnabled());
            pressMnemonic(caption(*w, button));
            QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w) && answers_.messages.size() > 0, kWait);
        };

        runBatch(plain, sealed, "btnEncode", true);
        QCOMPARE(answers_.messages.size(), 1); // the one file's result
        const QStringList made = QDir(sealed).entryList(QDir::Files);
        QCOMPARE(made, QStringList{QStringLiteral("a_enc.bin")});
        QVERIFY(readFile(sealed + u'/' + made[0]) != secret);

        answers_.messages.clear();
        runBatch(sealed, opened, "btnDecode", false); // the confirmation was cleared after the batch
        QCOMPARE(QDir(opened).entryList(QDir::Files), QStringList{QStringLiteral("a_enc_dec.bin")});
        QCOMPARE(readFile(opened + QStringLiteral("/a_enc_dec.bin")), secret);
        QCOMPARE(readFile(plain + QStringLiteral("/b.bin")), QByteArray("left alone"));
        answers_.answers.push_back(zelkora::app::DialogResult::Yes);
        w->close();
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
