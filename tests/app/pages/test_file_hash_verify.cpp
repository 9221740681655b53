// The File Hash page verifies: a digest pasted onto the table (Ctrl+V or the
// context menu) and a checksum list written by the coreutils tools dropped on
// the page.

#include <QtTest>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <memory>

#include "dialogs.h"
#include "main_window.h"
#include "path_edit.h"
#include "scripted_dialogs.h"
#include "ui_texts.h"
#include "window_driver.h"

using zelkora::app::MainWindow;
using zktest::readFile;
using zktest::writeFile;

namespace {

constexpr int kWait = 60000;
constexpr int kFileHashPage = 2;
constexpr int kOptionsPage = 3;
constexpr int kSha256Row = 6; // rows follow the sorted hash list
constexpr int kMd5Row = 2;

// Runs a coreutils tool in folder; its standard output.
QByteArray tool(const QString& folder, const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, arguments);
    if (!p.waitForFinished(kWait) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

} // namespace

class TestFileHashVerify : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    ScriptedDialogs answers_;

    std::unique_ptr<MainWindow> make()
    {
        const QString home = dir_.filePath(QStringLiteral("app"));
        QDir().mkpath(home);
        MainWindow::Environment env;
        env.appDir = home;
        env.settingsPath = QDir(home).filePath(QStringLiteral("zlk.ini"));
        env.presetsPath = QDir(home).filePath(QStringLiteral("configs.ini"));
        env.skinsDir = QDir(home).filePath(QStringLiteral("NoSkins"));
        env.dialogs = &answers_;
        answers_.reset();
        auto w = std::make_unique<MainWindow>(env);
        zktest::activate(*w);
        return w;
    }
    template <typename T> static T* find(MainWindow& w, const char* name) { return zktest::find<T>(w, name); }
    static void showPage(MainWindow& w, int index)
    {
        auto* pages = find<QTabWidget>(w, "pgcAll");
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(index).center());
        QCOMPARE(pages->currentIndex(), index);
    }
    static bool running(MainWindow& w) { return !find<QProgressBar>(w, "pbFileHash")->isHidden(); }
    static void drop(MainWindow& w, const QString& path)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &event);
    }
    static QString status(MainWindow& w) { return find<QStatusBar>(w, "stb")->currentMessage(); }
    // Rows shown bold: those a pasted digest matched.
    static QList<int> marked(QTableWidget* grid)
    {
        QList<int> rows;
        for (int r = 0; r < grid->rowCount(); ++r) {
            if (grid->item(r, 1)->font().bold())
                rows << r;
        }
        return rows;
    }
    static void paste(QTableWidget* grid, const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    }
    // The rows of the result window: "name|result".
    static QStringList results(QDialog* dialog)
    {
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("lstCheckResults"));
        QStringList rows;
        for (int r = 0; r < table->rowCount(); ++r)
            rows << table->item(r, 0)->text() + u'|' + table->item(r, 1)->text();
        return rows;
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void pastedDigestMarksItsRow()
    {
        auto w = make();
        const QString d = dir_.filePath(QStringLiteral("paste"));
        QDir().mkpath(d);
        writeFile(d + "/abc.txt", "abc");
        showPage(*w, kFileHashPage);
        auto* grid = find<QTableWidget>(*w, "lstHashes");
        const QRect designed = grid->geometry();
        drop(*w, d + "/abc.txt");
        QTRY_VERIFY_WITH_TIMEOUT(!running(*w), kWait);
        QCOMPARE(grid->rowCount(), 10);

        // In lower case with blanks in it, as a web page may show it.
        QString sha256 = QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex());
        sha256.insert(32, QStringLiteral(" \t "));
        paste(grid, QStringLiteral("  ") + sha256 + QStringLiteral("\n"));
        QCOMPARE(marked(grid), QList<int>{kSha256Row});
        QCOMPARE(status(*w), w->text("IDS_54") + QStringLiteral("SHA256"));

        // A whole line as md5sum writes it.
        QByteArray md5sum = tool(d, QStringLiteral("md5sum"), {QStringLiteral("abc.txt")});
#ifdef Q_OS_WIN
        if (md5sum.isEmpty()) // no coreutils here: the line as md5sum writes it
            md5sum = QCryptographicHash::hash("abc", QCryptographicHash::Md5).toHex() + "  abc.txt\n";
#endif
        QVERIFY(md5sum.endsWith("  abc.txt\n"));
        paste(grid, QString::fromLatin1(md5sum));
        QCOMPARE(marked(grid), QList<int>{kMd5Row});
        QCOMPARE(status(*w), w->text("IDS_54") + QStringLiteral("MD5"));

        // A digest of something else, and a text holding no digest.
        paste(grid, QString::fromLatin1(QCryptographicHash::hash("abd", QCryptographicHash::Sha256).toHex()));
        QVERIFY(marked(grid).isEmpty());
        QCOMPARE(status(*w), w->text("IDS_55"));
        paste(grid, QStringLiteral("not a digest"));
        QCOMPARE(status(*w), w->text("IDS_56"));

        // The context menu's entry does the same.
        QGuiApplication::clipboard()->setText(grid->item(kMd5Row, 1)->text().toLower());
        const QPoint at = grid->visualItemRect(grid->item(0, 1)).center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid->viewport(), &menuEvent);
        auto* menu = grid->findChild<QMenu*>();
        QVERIFY(menu);
        auto* entry = menu->findChild<QAction*>(QStringLiteral("actPasteDigest"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), w->text("IDS_53"));
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QCOMPARE(marked(grid), QList<int>{kMd5Row});
        QCOMPARE(status(*w), w->text("IDS_54") + QStringLiteral("MD5"));

        // Nothing of the page moved; the clipboard still holds what was pasted.
        QCOMPARE(grid->geometry(), designed);
        QCOMPARE(QGuiApplication::clipboard()->text(), grid->item(kMd5Row, 1)->text().toLower());
    }

    // The expected line keeps the digest to compare with: a digest the page
    // copied itself (a click on a row) is never taken, whatever the clipboard
    // holds later the compare stays, and every file hashed after is compared.
    void expectedLineKeepsThePastedDigest()
    {
        auto w = make();
        const QString d = dir_.filePath(QStringLiteral("expected"));
        QDir().mkpath(d);
        writeFile(d + "/abc.txt", "abc");
        writeFile(d + "/tampered.txt", "abd");
        showPage(*w, kFileHashPage);
        auto* grid = find<QTableWidget>(*w, "lstHashes");
        auto* expected = find<QLineEdit>(*w, "edtExpected");
        auto* label = find<QLabel>(*w, "lblExpected");
        const QRect designedGrid(0, 27, 457, 236);
        QCOMPARE(grid->geometry(), designedGrid);
        QCOMPARE(find<QLabel>(*w, "lblFileHashHint")->geometry().top(), 277);
        // The file box and "Check a list..." share its row.
        const QRect box = find<QWidget>(*w, "edtHashFile")->geometry();
        const QRect check = find<QPushButton>(*w, "btnCheckList")->geometry();
        QCOMPARE(box.topLeft(), QPoint(48, 0));
        QCOMPARE(box.height(), 21);
        QCOMPARE(check.top(), 0);
        QCOMPARE(check.right(), 456);
        QVERIFY(box.right() < check.left());
        QVERIFY(box.width() > 250);
        // Between the table and the hint, inside the page, visible.
        for (QWidget* c : {static_cast<QWidget*>(expected), static_cast<QWidget*>(label)}) {
            QVERIFY(c->isVisible());
            QVERIFY(c->geometry().top() >= designedGrid.bottom() + 1);
            QVERIFY(c->geometry().bottom() < 277);
        }
        // The bar of a running hash sits under the hint, inside the page.
        QVERIFY(find<QProgressBar>(*w, "pbFileHash")->geometry().top() > 277 + 13);
        QVERIFY(find<QProgressBar>(*w, "pbFileHash")->geometry().bottom() < grid->parentWidget()->height());
        QCOMPARE(label->text(), w->text("IDS_72"));
        QVERIFY(!expected->placeholderText().isEmpty());

        drop(*w, d + "/abc.txt");
        QTRY_VERIFY_WITH_TIMEOUT(!running(*w), kWait);
        const QString sha256abc =
            QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex().toUpper());
        QCOMPARE(grid->item(kSha256Row, 1)->text(), sha256abc);

        // A published digest copied elsewhere, then a row clicked (it copies that
        // row's digest), then Ctrl+V: the page's own digest is refused.
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString published = QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Md5).toHex());
        clipboard->setText(published);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(kSha256Row, 1)).center());
        QCOMPARE(clipboard->text(), sha256abc);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(expected->text().isEmpty());
        QVERIFY(marked(grid).isEmpty());
        QCOMPARE(status(*w), w->text("IDS_70"));
        // Nor through the line's own paste.
        expected->setFocus();
        QTest::keyClick(expected, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(expected->text().isEmpty());
        QCOMPARE(status(*w), w->text("IDS_70"));

        // The published digest, pasted: kept on the line, its row marked.
        clipboard->setText(published);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(expected->text(), published.toUpper());
        QCOMPARE(marked(grid), QList<int>{kMd5Row});
        QCOMPARE(status(*w), w->text("IDS_54") + QStringLiteral("MD5"));

        // A click on a row copies, the compare stays; a tampered file does not match.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(kSha256Row, 1)).center());
        QCOMPARE(expected->text(), published.toUpper());
        drop(*w, d + "/tampered.txt");
        QTRY_VERIFY_WITH_TIMEOUT(!running(*w), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!grid->item(kMd5Row, 1)->text().isEmpty(), kWait);
        QCOMPARE(expected->text(), published.toUpper());
        QVERIFY(marked(grid).isEmpty());
        QCOMPARE(status(*w), w->text("IDS_55"));

        // Typed (edited) by hand: compared as typed.
        const QString sha256abd =
            QString::fromLatin1(QCryptographicHash::hash("abd", QCryptographicHash::Sha256).toHex());
        expected->setFocus();
        expected->selectAll();
        QTest::keyClick(expected, Qt::Key_Delete);
        QVERIFY(marked(grid).isEmpty());
        QTest::keyClicks(expected, sha256abd);
        QCOMPARE(marked(grid), QList<int>{kSha256Row});
        QCOMPARE(status(*w), w->text("IDS_54") + QStringLiteral("SHA256"));

        // In English too.
        showPage(*w, kOptionsPage);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "lngcbb"), QStringLiteral("English")));
        showPage(*w, kFileHashPage);
        QCOMPARE(label->text(), w->text("IDS_72"));
        QVERIFY(label->text() != QStringLiteral("Ожидаемый:"));
        QCOMPARE(grid->geometry(), designedGrid);
        auto* checkList = find<QPushButton>(*w, "btnCheckList");
        QCOMPARE(zelkora::app::withoutMnemonic(checkList->text()), QStringLiteral("Check a list..."));
        // The instruction under the table tells of pasting and of lists as its hint.
        const QString hint = find<QLabel>(*w, "lblFileHashHint")->statusTip();
        QVERIFY(hint.contains(QStringLiteral("Ctrl+V")) && hint.contains(QStringLiteral("Check a list...")));
        QVERIFY(checkList->width() >= checkList->sizeHint().width()); // the whole caption
        QCOMPARE(checkList->geometry().right(), 456);
        QVERIFY(find<QWidget>(*w, "edtHashFile")->geometry().right() < checkList->geometry().left());
    }

    // The picker lists hidden files (the real dialog).
    void pickerShowsHiddenFiles()
    {
        const QString d = dir_.filePath(QStringLiteral("hidden"));
        QDir().mkpath(d);
        writeFile(d + "/.hidden.bin", "x");
        bool listed = false;
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = nullptr;
            for (int i = 0; i < 500 && !dialog; ++i) {
                dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    QTest::qWait(10);
            }
            if (!dialog)
                return;
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            for (int i = 0; i < 500 && view && !listed; ++i) {
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < view->model()->rowCount(root) && !listed; ++r)
                    listed = view->model()->index(r, 0, root).data().toString() == QStringLiteral(".hidden.bin");
                if (!listed)
                    QTest::qWait(10);
            }
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name) {
                name->setText(QStringLiteral(".hidden.bin"));
                QTest::keyClick(name, Qt::Key_Return);
            }
            if (dialog->isVisible())
                dialog->reject();
        });
        zelkora::app::WidgetDialogs dialogs;
        const QString chosen = dialogs.chooseFile(nullptr, QStringLiteral("pick"), QStringLiteral("All Files (*)"), d);
        QVERIFY(listed);
        QCOMPARE(QFileInfo(chosen).canonicalFilePath(), QFileInfo(d + "/.hidden.bin").canonicalFilePath());
    }

    // A list written by sha256sum: one good file, one corrupted after listing,
    // one deleted. Then a BSD tag list under a name that implies no hash, in English.
    void droppedListIsChecked()
    {
        auto w = make();
        const QString d = dir_.filePath(QStringLiteral("lists"));
        QDir().mkpath(d);
        writeFile(d + "/good.txt", "good");
        writeFile(d + "/bad name.txt", "bad");
        writeFile(d + "/missing.txt", "missing");
        const QStringList listed{"good.txt", "bad name.txt", "missing.txt"};
        const QByteArray plain = tool(d, QStringLiteral("sha256sum"), listed);
        const QByteArray tagged = tool(d, QStringLiteral("sha256sum"), QStringList{"--tag"} + listed);
        if (plain.isEmpty() || tagged.isEmpty())
            QSKIP("sha256sum is not available");
        writeFile(d + "/SHA256SUMS", plain);
        writeFile(d + "/list.txt", tagged);
        writeFile(d + "/bad name.txt", "bad!");
        QVERIFY(QFile::remove(d + "/missing.txt"));

        showPage(*w, kFileHashPage);
        auto* grid = find<QTableWidget>(*w, "lstHashes");
        const QRect designed = grid->geometry();
        drop(*w, d + "/SHA256SUMS");
        QDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = w->findChild<QDialog*>(QStringLiteral("dlgCheckResult"))) != nullptr, kWait);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QVERIFY(find<QTabWidget>(*w, "pgcAll")->isEnabled()); // the window is not locked
        QTRY_VERIFY_WITH_TIMEOUT(!running(*w), kWait);
        QCOMPARE(results(dialog), (QStringList{"good.txt|" + w->text("IDS_60"), "bad name.txt|" + w->text("IDS_61"),
                                               "missing.txt|" + w->text("IDS_62")}));
        auto* summary = dialog->findChild<QLabel*>(QStringLiteral("lblCheckSummary"));
        QCOMPARE(summary->text(), w->text("IDS_64") + "1" + w->text("IDS_65") + "1" + w->text("IDS_66") + "1");
        QCOMPARE(dialog->windowTitle(), w->text("IDS_57"));
        // The list is not a file to hash: the grid is as it was.
        QCOMPARE(grid->geometry(), designed);
        QVERIFY(find<QTabWidget>(*w, "pgcAll")->isEnabled());
        QVERIFY(answers_.messages.isEmpty());

        showPage(*w, kOptionsPage);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "lngcbb"), QStringLiteral("English")));
        showPage(*w, kFileHashPage);
        drop(*w, d + "/list.txt");
        QTRY_VERIFY_WITH_TIMEOUT(!running(*w), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(summary->text().startsWith(QStringLiteral("OK: ")), kWait);
        QCOMPARE(w->findChildren<QDialog*>(QStringLiteral("dlgCheckResult")).size(), 1); // the same window, refilled
        QCOMPARE(results(dialog),
                 (QStringList{"good.txt|OK", "bad name.txt|FAILED", "missing.txt|FAILED open or read"}));
        QCOMPARE(summary->text(), QStringLiteral("OK: 1; failed: 1; not read: 1"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Checksum check"));

        // Closing it; a file that is no list is hashed as before.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCheckClose")), Qt::LeftButton);
        QTRY_VERIFY(w->findChild<QDialog*>(QStringLiteral("dlgCheckResult")) == nullptr);
        drop(*w, d + "/good.txt");
        QTRY_VERIFY_WITH_TIMEOUT(!running(*w), kWait);
        QCOMPARE(grid->item(kSha256Row, 1)->text(),
                 QString::fromLatin1(QCryptographicHash::hash("good", QCryptographicHash::Sha256).toHex().toUpper()));
        QVERIFY(w->findChild<QDialog*>(QStringLiteral("dlgCheckResult")) == nullptr);
    }

    // "Check a list..." beside the file box opens a list and checks it; the
    // file box's own picker still hashes the file it picks; a file that is no
    // list is refused with a message.
    void checkAListOpensAList()
    {
        auto w = make();
        const QString d = dir_.filePath(QStringLiteral("open"));
        QDir().mkpath(d);
        writeFile(d + "/one.txt", "one");
        writeFile(d + "/two.txt", "two");
        const auto md5 = [](const QByteArray& data) {
            return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
        };
        writeFile(d + "/files.md5", md5("one") + "  one.txt\n" + md5("2") + "  two.txt\n");
        writeFile(d + "/notes.txt", "not a checksum line\n");
        showPage(*w, kFileHashPage);
        auto* grid = find<QTableWidget>(*w, "lstHashes");

        answers_.file = d + "/files.md5";
        QTest::mouseClick(find<QPushButton>(*w, "btnCheckList"), Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = w->findChild<QDialog*>(QStringLiteral("dlgCheckResult"))) != nullptr, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!running(*w), kWait);
        QVERIFY(dialog->isVisible());
        QTRY_COMPARE(results(dialog), (QStringList{"one.txt|" + w->text("IDS_60"), "two.txt|" + w->text("IDS_61")}));
        auto* summary = dialog->findChild<QLabel*>(QStringLiteral("lblCheckSummary"));
        QCOMPARE(summary->text(), w->text("IDS_64") + "1" + w->text("IDS_65") + "1" + w->text("IDS_66") + "0");
        // Progress and Stop belong to a running check only.
        QVERIFY(dialog->findChild<QProgressBar*>(QStringLiteral("pbCheck"))->isHidden());
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("btnCheckStop"))->isHidden());
        QVERIFY(grid->item(0, 1)->text().isEmpty()); // the list was not hashed
        QVERIFY(answers_.messages.isEmpty());

        // A text that is no list.
        answers_.file = d + "/notes.txt";
        QTest::mouseClick(find<QPushButton>(*w, "btnCheckList"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answers_.messages.size(), 1, kWait);
        QCOMPARE(answers_.messages[0].caption, w->text("IDS_36"));
        QCOMPARE(answers_.messages[0].text,
                 w->text("IDS_156") + zelkora::app::kCrLf + QDir::toNativeSeparators(d + "/notes.txt"));
        QVERIFY(!running(*w));

        // Cancelled: nothing happens.
        answers_.file.clear();
        QTest::mouseClick(find<QPushButton>(*w, "btnCheckList"), Qt::LeftButton);
        QVERIFY(!running(*w));
        QCOMPARE(answers_.messages.size(), 1);

        // The picker of the file box hashes, a list too.
        answers_.file = d + "/files.md5";
        QTest::mouseClick(find<zelkora::app::PathEdit>(*w, "edtHashFile")->button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!running(*w), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(grid->item(kMd5Row, 1)->text(),
                                  QString::fromLatin1(md5(readFile(d + "/files.md5")).toUpper()), kWait);
    }

    // Escape stops a hash wherever the focus is in the window, and a check from
    // the window or from the result window; each says it stopped. A file far too
    // big to be read before the key comes keeps the run going until then.
    void escapeStopsHashesAndChecks()
    {
        auto w = make();
        const QString d = dir_.filePath(QStringLiteral("escape"));
        QDir().mkpath(d);
        QFile big(d + "/sparse.bin");
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64{64} << 30)); // sparse: nothing is written
        big.close();
        writeFile(d + "/small.txt", "small");
        const QByteArray smallSha = QCryptographicHash::hash("small", QCryptographicHash::Sha256).toHex();
        writeFile(d + "/SHA256SUMS", smallSha + "  small.txt\n" + QByteArray(64, 'a') + "  sparse.bin\n");
        showPage(*w, kFileHashPage);
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        auto* grid = find<QTableWidget>(*w, "lstHashes");

        const QList<QWidget*> focused{grid, pages->tabBar(), find<QPushButton>(*w, "btnExit"),
                                      find<QLineEdit>(*w, "edtExpected"), find<QPushButton>(*w, "btnCheckList")};
        for (QWidget* target : focused) {
            drop(*w, d + "/sparse.bin");
            QVERIFY(running(*w));
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            QVERIFY2(!running(*w), qPrintable(target->objectName()));
            QCOMPARE(status(*w), w->text("IDS_157") + QStringLiteral("sparse.bin"));
            QCOMPARE(grid->rowCount(), 0);
            QCOMPARE(pages->currentIndex(), kFileHashPage);
        }

        // A check: the result window shows the big file being read, and how far.
        drop(*w, d + "/SHA256SUMS");
        QDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = w->findChild<QDialog*>(QStringLiteral("dlgCheckResult"))) != nullptr, kWait);
        auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("pbCheck"));
        auto* reading = dialog->findChild<QLabel*>(QStringLiteral("lblCheckFile"));
        auto* stop = dialog->findChild<QPushButton*>(QStringLiteral("btnCheckStop"));
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("lstCheckResults"));
        QTRY_COMPARE_WITH_TIMEOUT(reading->text(), w->text("IDS_160") + QStringLiteral("sparse.bin"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, kWait);
        QVERIFY(bar->isVisible());
        QVERIFY(stop->isVisible());
        QCOMPARE(stop->text(), w->text("IDS_159"));
        QCOMPARE(results(dialog), QStringList{"small.txt|" + w->text("IDS_60")});
        // Escape in the result window stops the check; the window stays with what was checked.
        QApplication::setActiveWindow(dialog);
        QTRY_VERIFY(dialog->isActiveWindow());
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Escape);
        QVERIFY(!running(*w));
        auto* summary = dialog->findChild<QLabel*>(QStringLiteral("lblCheckSummary"));
        const QString stopped =
            w->text("IDS_158") + w->text("IDS_64") + "1" + w->text("IDS_65") + "0" + w->text("IDS_66") + "0";
        QTRY_COMPARE(summary->text(), stopped);
        QVERIFY(dialog->isVisible());
        QVERIFY(bar->isHidden());
        QVERIFY(stop->isHidden());
        QCOMPARE(results(dialog), QStringList{"small.txt|" + w->text("IDS_60")});

        // Escape in the main window stops a check too.
        drop(*w, d + "/SHA256SUMS");
        QTRY_COMPARE_WITH_TIMEOUT(reading->text(), w->text("IDS_160") + QStringLiteral("sparse.bin"), kWait);
        zktest::activate(*w);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Escape);
        QVERIFY(!running(*w));
        QTRY_COMPARE(summary->text(), stopped);
        QCOMPARE(status(*w), w->text("IDS_158").trimmed());

        // Once stopped, Escape in the result window closes it, as in any window.
        QApplication::setActiveWindow(dialog);
        QTRY_VERIFY(dialog->isActiveWindow());
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Escape);
        QTRY_VERIFY(w->findChild<QDialog*>(QStringLiteral("dlgCheckResult")) == nullptr);
        QVERIFY(answers_.messages.isEmpty());
    }
};

QTEST_MAIN(TestFileHashVerify)
#include "test_file_hash_verify.moc"
