// The page workflows from the window: file selection, the batch, string
// hashing and the file hash table, on real files in a temporary folder.

#include <QtTest>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "main_window.h"
#include "path_edit.h"
#include "scripted_dialogs.h"
#include "window_driver.h"

using zelkora::app::DialogResult;
using zelkora::app::MainWindow;
using zelkora::app::MessageIcon;
using zelkora::app::MessageRequest;
using zelkora::app::PathEdit;
using zktest::choose;
using zktest::readFile;
using zktest::writeFile;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Generous: sanitizer builds on a loaded machine are slow; a pass never waits this long.
constexpr int kWait = 60000;

// Test data from one generator, seeded once per run and printed so a run can be replayed
// (ZELKORA_TEST_SEED=<seed>).
QRandomGenerator& generator()
{
    static QRandomGenerator g = [] {
        bool ok = false;
        quint32 seed = qEnvironmentVariable("ZELKORA_TEST_SEED").toUInt(&ok);
        if (!ok)
            seed = QRandomGenerator::system()->generate();
        qInfo("ZELKORA_TEST_SEED=%u", seed);
        return QRandomGenerator(seed);
    }();
    return g;
}

QByteArray randomBytes(qsizetype n)
{
    QByteArray data(n, Qt::Uninitialized);
    for (auto& c : data)
        c = static_cast<char>(generator().bounded(256));
    return data;
}

QString withSep(const QString& folder)
{
    return QDir::toNativeSeparators(folder) + QDir::separator();
}

} // namespace

class TestPageWorkflows : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    ScriptedDialogs answers_;
    int windows_ = 0;

    std::unique_ptr<MainWindow> make()
    {
        const QString home = dir_.filePath(QStringLiteral("app%1").arg(++windows_));
        QDir().mkpath(home);
        MainWindow::Environment env;
        env.appDir = home;
        env.settingsPath = QDir(home).filePath(QStringLiteral("zlk.ini"));
        env.presetsPath = QDir(home).filePath(QStringLiteral("configs.ini"));
        env.skinsDir = QDir(home).filePath(QStringLiteral("NoSkins"));
        env.dialogs = &answers_;
        answers_.reset();
        // These workflows are the classic format's: a window whose settings come
        // from before sealed files were the default (no "Sealed" key: classic).
        writeFile(env.settingsPath, QByteArray("[Main]\r\n"));
        auto w = std::make_unique<MainWindow>(env);
        find<QCheckBox>(*w, "chkSealed")->setChecked(false);
        return w;
    }
    QString folder(const QString& name)
    {
        const QString path = dir_.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    template <typename T> static T* find(MainWindow& w, const char* name) { return zktest::find<T>(w, name); }
    // A batch runs while Stop stands in place of the two action buttons.
    static bool batchRunning(MainWindow& w) { return !find<QPushButton>(w, "btnStop")->isHidden(); }
    // The other pages and the Files page's own controls are locked while a batch runs; Stop is not.
    static bool pagesLocked(MainWindow& w)
    {
        auto* pages = find<QTabWidget>(w, "pgcAll");
        for (int i = 1; i < pages->count(); ++i)
            if (pages->isTabEnabled(i))
                return false;
        return pages->isTabEnabled(0) && !find<QWidget>(w, "grpInput")->isEnabled() &&
               !find<QWidget>(w, "grpPass")->isEnabled() && !find<QWidget>(w, "grpCrypt")->isEnabled() &&
               find<QPushButton>(w, "btnStop")->isEnabled() && find<QPushButton>(w, "btnEncode")->isHidden();
    }
    static bool pagesUnlocked(MainWindow& w)
    {
        auto* pages = find<QTabWidget>(w, "pgcAll");
        for (int i = 0; i < pages->count(); ++i)
            if (!pages->isTabEnabled(i))
                return false;
        return find<QWidget>(w, "grpInput")->isEnabled() && find<QWidget>(w, "grpPass")->isEnabled() &&
               !find<QPushButton>(w, "btnEncode")->isHidden() && find<QPushButton>(w, "btnStop")->isHidden();
    }
    // The rows of the batch's summary window (none when it is not shown).
    static QList<QStringList> summaryRows(MainWindow& w) { return zktest::tableRows(w, "lstBatchResults"); }
    static QString summaryCounts(MainWindow& w) { return find<QLabel>(w, "lblBatchSummary")->text(); }
    static void closeSummary(MainWindow& w)
    {
        if (auto* summary = w.findChild<QDialog*>(QStringLiteral("dlgBatchResult")))
            summary->close();
    }
    QString counts(MainWindow& w, int good, int failed, int skipped, int notProcessed)
    {
        return w.text("IDS_118").arg(QString::number(good), QString::number(failed), QString::number(skipped),
                                     QString::number(notProcessed));
    }
    static bool fileHashRunning(MainWindow& w) { return !find<QProgressBar>(w, "pbFileHash")->isHidden(); }
    // Drops paths on the window as the file manager does.
    static void drop(MainWindow& w, const QStringList& paths)
    {
        w.show(); // a shown window takes drops
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &event);
    }
    static QListWidget* list(MainWindow& w) { return find<QListWidget>(w, "lstSrcFiles"); }
    static QStringList names(MainWindow& w)
    {
        QStringList out;
        for (int i = 0; i < list(w)->count(); ++i)
            out << list(w)->item(i)->text();
        return out;
    }
    static int ticked(MainWindow& w)
    {
        int n = 0;
        for (int i = 0; i < list(w)->count(); ++i)
            n += list(w)->item(i)->checkState() == Qt::Checked;
        return n;
    }
    static void tick(MainWindow& w, const QString& name, bool on = true)
    {
        const auto items = list(w)->findItems(name, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        items.front()->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // Through the folder picker.
    void setInput(MainWindow& w, const QString& path)
    {
        answers_.folder = path;
        find<PathEdit>(w, "edtInputDir")->button()->click();
    }
    void setOutput(MainWindow& w, const QString& path)
    {
        answers_.folder = path;
        find<PathEdit>(w, "edtOutDir")->button()->click();
    }
    static void setPasswords(MainWindow& w, const QString& one, const QString& two)
    {
        for (auto [name, text] : {std::pair{"edtPassOne", one}, std::pair{"edtPassTwo", two}}) {
            auto* e = find<QLineEdit>(w, name);
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Delete);
            zktest::type(e, text);
        }
    }
    static void choose(MainWindow& w, const char* box, const char* entry)
    {
        QVERIFY(zktest::choose(find<QComboBox>(w, box), QString::fromLatin1(entry)));
    }
    QStringList messageTexts() const { return answers_.texts(); }

  private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
#ifdef Q_OS_LINUX
        std::signal(SIGPIPE, SIG_IGN); // the pipe writers see the reader go away
#endif
    }

    void folderListingAndTotals()
    {
        auto w = make();
        const QString in = folder("listing");
        writeFile(in + "/c.txt", "ccc");
        writeFile(in + "/a.txt", "a");
        writeFile(in + "/B.txt", "bb");
        writeFile(in + "/.hidden", "hhhh");
        QDir(in).mkpath("sub");
        writeFile(in + "/sub/deep.txt", "deep");

        // The picker fills the box; the delimiter is added; the output box follows.
        answers_.folder = in;
        find<PathEdit>(*w, "edtInputDir")->button()->click();
        QCOMPARE(find<PathEdit>(*w, "edtInputDir")->text(), withSep(in));
        QCOMPARE(find<PathEdit>(*w, "edtOutDir")->text(), withSep(in));
        QCOMPARE(names(*w), (QStringList{".hidden", "a.txt", "B.txt", "c.txt"}));
        QCOMPARE(ticked(*w), 0);

        auto* label = find<QLabel>(*w, "lblFilesSize");
        tick(*w, "a.txt");
        tick(*w, "c.txt");
        QCOMPARE(label->text(), QStringLiteral("4"));

        // A ticked file that cannot be opened: one box, it stays ticked and adds nothing.
        QFile::remove(in + "/B.txt");
        tick(*w, "B.txt");
        QCOMPARE(answers_.messages.size(), 1);
        QCOMPARE(answers_.messages[0].caption, w->text("IDS_11"));
        QCOMPARE(answers_.messages[0].text, w->text("IDS_0") + "B.txt" + w->text("IDS_47"));
        QCOMPARE(answers_.messages[0].icon, MessageIcon::Error);
        QCOMPARE(ticked(*w), 3);
        QCOMPARE(label->text(), QStringLiteral("4"));

        // All: every entry ticked on the worker's word, the missing one boxed and left out.
        answers_.messages.clear();
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("8"), kWait);
        QCOMPARE(ticked(*w), 4);
        QCOMPARE(messageTexts(), QStringList{w->text("IDS_0") + "B.txt" + w->text("IDS_47")});

        find<QPushButton>(*w, "btnNone")->click();
        QCOMPARE(ticked(*w), 0);
        QCOMPARE(label->text(), QStringLiteral("0"));

        // A refill keeps the total; the list shows the new folder's files.
        tick(*w, "c.txt");
        const QString other = folder("listing2");
        writeFile(other + "/x", "x");
        setInput(*w, other);
        QCOMPARE(names(*w), QStringList{"x"});
        QCOMPARE(label->text(), QStringLiteral("3"));
        find<QPushButton>(*w, "btnUpdateList")->click();
        QCOMPARE(names(*w), QStringList{"x"});
    }

    void sixtyFourBitTotal()
    {
        auto w = make();
        const QString in = folder("big");
        QFile big(in + "/sparse.bin");
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize((qint64{5} << 30) + 7)); // sparse: nothing is written
        big.close();
        setInput(*w, in);
        tick(*w, "sparse.bin");
        QCOMPARE(find<QLabel>(*w, "lblFilesSize")->text(), QString::number((qint64{5} << 30) + 7));
    }

    void buttonsRule()
    {
        auto w = make();
        auto* enc = find<QPushButton>(*w, "btnEncode");
        auto* dec = find<QPushButton>(*w, "btnDecode");
        QVERIFY(!enc->isEnabled() && !dec->isEnabled());
        struct Case {
            const char* one;
            const char* two;
            bool encode;
            bool decode;
        };
        const Case cases[] = {{"key", "key", true, true}, {"key", "Key", false, true}, {"key", "other", false, true},
                              {"", "key", false, false},  {"key", "", false, false},   {"", "", false, false}};
        for (const Case& c : cases) {
            setPasswords(*w, QString::fromUtf8(c.one), QString::fromUtf8(c.two));
            QCOMPARE(enc->isEnabled(), c.encode);
            QCOMPARE(dec->isEnabled(), c.decode);
        }
        // Nothing else counts: no folder, nothing ticked.
        setPasswords(*w, "same", "same");
        QVERIFY(enc->isEnabled() && dec->isEnabled());
    }

    void namingModeAndDeleteSource()
    {
        auto w = make();
        auto* del = find<QCheckBox>(*w, "chkDelSource");
        auto* bak = find<QCheckBox>(*w, "chkCreateBak");
        auto* out = find<PathEdit>(*w, "edtOutDir");
        auto* suffEnc = find<QLineEdit>(*w, "edtSuffEnc");
        del->click();
        QVERIFY(del->isChecked());
        find<QRadioButton>(*w, "rgNameMode_1")->click();
        QVERIFY(!del->isChecked());
        QVERIFY(bak->isChecked() && !bak->isHidden());
        QVERIFY(out->isHidden());
        QVERIFY(!suffEnc->isEnabled());
        // Deleting sources and replace mode never hold together.
        del->click();
        QVERIFY(find<QRadioButton>(*w, "rgNameMode_0")->isChecked());
        QVERIFY(!bak->isChecked() && bak->isHidden());
        QVERIFY(!out->isHidden());
        QVERIFY(suffEnc->isEnabled());
    }

    void drops()
    {
        auto w = make();
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        const QString a = folder("dropA");
        const QString b = folder("dropB");
        writeFile(a + "/one.txt", "1");
        writeFile(b + "/two.txt", "22");

        writeFile(a + "/three.txt", "333");
        writeFile(a + "/four.txt", "4444");

        // Dropped files are ticked in their folder; the others stay unticked.
        pages->setCurrentIndex(0);
        drop(*w, {QDir::toNativeSeparators(a + "/one.txt"), QDir::toNativeSeparators(a + "/three.txt")});
        QCOMPARE(find<PathEdit>(*w, "edtInputDir")->text(), withSep(a));
        QCOMPARE(names(*w), QStringList({"four.txt", "one.txt", "three.txt"}));
        QCOMPARE(list(*w)->item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(list(*w)->item(1)->checkState(), Qt::Checked);
        QCOMPARE(list(*w)->item(2)->checkState(), Qt::Checked);
        QTRY_COMPARE(find<QLabel>(*w, "lblFilesSize")->text(), QStringLiteral("4"));
        drop(*w, {QDir::toNativeSeparators(a + "/one.txt"), QDir::toNativeSeparators(b)});
        QCOMPARE(find<PathEdit>(*w, "edtInputDir")->text(), withSep(b));
        QCOMPARE(names(*w), QStringList{"two.txt"});

        for (int page : {1, 3, 4}) {
            pages->setCurrentIndex(page);
            drop(*w, {QDir::toNativeSeparators(a)});
            QCOMPARE(find<PathEdit>(*w, "edtInputDir")->text(), withSep(b));
            QVERIFY(find<PathEdit>(*w, "edtHashFile")->text().isEmpty());
        }

        pages->setCurrentIndex(2);
        drop(*w, {QDir::toNativeSeparators(a + "/one.txt"), QDir::toNativeSeparators(b + "/two.txt")});
        QCOMPARE(find<PathEdit>(*w, "edtHashFile")->text(), QDir::toNativeSeparators(b + "/two.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(!fileHashRunning(*w), kWait);
        QCOMPARE(find<QTableWidget>(*w, "lstHashes")->rowCount(), 10);
        QCOMPARE(find<PathEdit>(*w, "edtInputDir")->text(), withSep(b));
        QVERIFY(answers_.messages.isEmpty());
    }

    void batchEncryptThenDecrypt()
    {
        auto w = make();
        const QString in = folder("batch/in");
        const QString out = folder("batch/out");
        const QByteArray report = randomBytes(10000);
        const QByteArray readme = randomBytes(100);
        writeFile(in + "/report.txt", report);
        writeFile(in + "/README", readme);
        writeFile(in + "/untouched.dat", "u");

        setInput(*w, in);
        setOutput(*w, out);
        choose(*w, "cbbCipher", "Rijndael");
        choose(*w, "cbbHash", "SHA1");
        setPasswords(*w, "пароль", "пароль");
        tick(*w, "report.txt");
        tick(*w, "README");
        const QString total = find<QLabel>(*w, "lblFilesSize")->text();
        QCOMPARE(total, QStringLiteral("10100"));

        find<QPushButton>(*w, "btnEncode")->click();
        QVERIFY(batchRunning(*w));
        QVERIFY(pagesLocked(*w));
        QVERIFY(!find<QPushButton>(*w, "btnExit")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);

        QCOMPARE(QFileInfo(out + "/report_enc.txt").size(), 10000 + 8 + 16);
        QCOMPARE(QFileInfo(out + "/README_enc").size(), 100 + 8 + 16);
        QVERIFY(!QFileInfo::exists(out + "/untouched_enc.dat"));
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 2);
        QCOMPARE(readFile(in + "/report.txt"), report); // sources stay
        // Two files: no box, one summary with a row per file, in list order.
        const QString n = QDir::toNativeSeparators(in + "/");
        const QString o = QDir::toNativeSeparators(out + "/");
        auto row = [&](const QString& src, const QString& dst, const char* outcome) {
            return QStringList{n + src, w->text(outcome), w->text("IDS_2") + u'"' + o + dst + u'"'};
        };
        QVERIFY(answers_.messages.isEmpty());
        QCOMPARE(summaryRows(*w), (QList<QStringList>{row("README", "README_enc", "IDS_110"),
                                                      row("report.txt", "report_enc.txt", "IDS_110")}));
        QCOMPARE(summaryCounts(*w), counts(*w, 2, 0, 0, 0));
        // Afterwards: nothing ticked, the total as it was, the confirmation cleared, the window unlocked.
        QCOMPARE(ticked(*w), 0);
        QCOMPARE(find<QLabel>(*w, "lblFilesSize")->text(), total);
        QVERIFY(find<QLineEdit>(*w, "edtPassTwo")->text().isEmpty());
        QVERIFY(!find<QPushButton>(*w, "btnEncode")->isEnabled());
        QVERIFY(!find<QPushButton>(*w, "btnDecode")->isEnabled());
        QVERIFY(pagesUnlocked(*w));
        QVERIFY(find<QPushButton>(*w, "btnExit")->isEnabled());
        QCOMPARE(find<QProgressBar>(*w, "pbDone")->value(), 0);
        QCOMPARE(find<QProgressBar>(*w, "pbDoneAll")->value(), 0);
        QVERIFY(find<QProgressBar>(*w, "pbDone")->toolTip().isEmpty());

        // Decrypt back (the confirmation need not match), keeping the confirmation this time.
        answers_.messages.clear();
        QTest::mouseClick(find<QCheckBox>(*w, "chkClearPasses"), Qt::LeftButton);
        setInput(*w, out);
        setPasswords(*w, "пароль", "something else");
        tick(*w, "report_enc.txt");
        tick(*w, "README_enc");
        find<QPushButton>(*w, "btnDecode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(readFile(out + "/report_enc_dec.txt"), report);
        QCOMPARE(readFile(out + "/README_enc_dec"), readme);
        QVERIFY(answers_.messages.isEmpty());
        QCOMPARE(summaryRows(*w).size(), 2);
        QCOMPARE(summaryRows(*w)[1], (QStringList{o + "report_enc.txt", w->text("IDS_111"),
                                                  w->text("IDS_2") + u'"' + o + "report_enc_dec.txt" + u'"'}));
        QCOMPARE(find<QLineEdit>(*w, "edtPassTwo")->text(), QStringLiteral("something else"));
        QVERIFY(find<QPushButton>(*w, "btnDecode")->isEnabled());

        // A wrong password is not noticed: noise of the right length.
        setInput(*w, in);
        setInput(*w, out);
        setPasswords(*w, "wrong", "wrong");
        tick(*w, "report_enc.txt");
        QTest::mouseClick(find<QCheckBox>(*w, "chkDontNotify"), Qt::LeftButton);
        answers_.messages.clear();
        // The earlier result is never replaced without a word: asked, No keeps it and the file is skipped.
        answers_.answers = {DialogResult::No};
        find<QPushButton>(*w, "btnDecode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(answers_.messages.size(), 2);
        QCOMPARE(answers_.messages[0].buttons, zelkora::app::MessageButtons::YesAllNoCancel);
        QCOMPARE(answers_.messages[1].text, w->text("IDS_107").arg(o + "report_enc.txt", o + "report_enc_dec.txt"));
        QCOMPARE(readFile(out + "/report_enc_dec.txt"), report);
        // Yes replaces it.
        answers_.messages.clear();
        setInput(*w, in);
        setInput(*w, out);
        tick(*w, "report_enc.txt");
        answers_.answers = {DialogResult::Yes};
        find<QPushButton>(*w, "btnDecode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(answers_.messages.size(), 1); // the question; no result box (good results not notified)
        const QByteArray noise = readFile(out + "/report_enc_dec.txt");
        QCOMPARE(noise.size(), report.size());
        QVERIFY(noise != report);
    }

    void failingFileInTheMiddleAndDontNotify()
    {
        auto w = make();
        const QString in = folder("mid");
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            writeFile(in + "/" + name, randomBytes(300));
        setInput(*w, in);
        choose(*w, "cbbCipher", "RC4");
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(*w, "lblFilesSize")->text(), QStringLiteral("900"), kWait);
        QCOMPARE(ticked(*w), 3);
        QTest::mouseClick(find<QCheckBox>(*w, "chkDontNotify"), Qt::LeftButton);
        QTest::mouseClick(find<QCheckBox>(*w, "chkDelSource"), Qt::LeftButton);
        QFile::remove(in + "/b.txt"); // gone after it was ticked

        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        // Only the failure is reported, in the summary, with its reason; the batch went on; failed sources are
        // never deleted.
        QVERIFY(answers_.messages.isEmpty());
        const QList<QStringList> rows = summaryRows(*w);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].mid(0, 2), (QStringList{QDir::toNativeSeparators(in + "/b.txt"), w->text("IDS_112")}));
        QVERIFY2(!rows[0][2].isEmpty(), "the reason");
        QCOMPARE(summaryCounts(*w), counts(*w, 2, 1, 0, 0));
        QCOMPARE(QFileInfo(in + "/a_enc.txt").size(), 308);
        QCOMPARE(QFileInfo(in + "/c_enc.txt").size(), 308);
        QVERIFY(!QFileInfo::exists(in + "/b_enc.txt"));
        QVERIFY(!QFileInfo::exists(in + "/a.txt")); // deleted after success
        QVERIFY(!QFileInfo::exists(in + "/c.txt"));
        QCOMPARE(ticked(*w), 0);
        QCOMPARE(find<QLabel>(*w, "lblFilesSize")->text(), QStringLiteral("900")); // as it was before the batch
    }

    // A file at a result's name is never replaced without a question: Yes,
    // Yes to all, No (that file is skipped and the summary says so) and
    // Cancel (nothing is written, the ticks stay), in both languages.
    void overwriteQuestion_data()
    {
        QTest::addColumn<QList<DialogResult>>("answers");
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("replaced"); // of a_enc.txt and b_enc.txt; c_enc.txt is new
        QTest::newRow("Yes, No") << QList<DialogResult>{DialogResult::Yes, DialogResult::No} << false << 2
                                 << QStringLiteral("a");
        QTest::newRow("Yes to all") << QList<DialogResult>{DialogResult::YesToAll} << true << 1 << QStringLiteral("ab");
        QTest::newRow("No, No") << QList<DialogResult>{DialogResult::No, DialogResult::No} << false << 2 << QString();
        QTest::newRow("No, Cancel") << QList<DialogResult>{DialogResult::No, DialogResult::Cancel} << true << 2
                                    << QStringLiteral("-");
    }
    void overwriteQuestion()
    {
        QFETCH(QList<DialogResult>, answers);
        QFETCH(bool, english);
        QFETCH(int, questions);
        QFETCH(QString, replaced);
        const bool cancelled = replaced == u"-";
        auto w = make();
        if (english) {
            find<QTabWidget>(*w, "pgcAll")->setCurrentIndex(3);
            choose(*w, "lngcbb", "English");
            find<QTabWidget>(*w, "pgcAll")->setCurrentIndex(0);
        }
        const QString in = folder(QStringLiteral("overwrite/") + QTest::currentDataTag());
        for (const char* name : {"a", "b", "c"})
            writeFile(in + "/" + name + ".txt", randomBytes(50));
        writeFile(in + "/a_enc.txt", "keep a");
        writeFile(in + "/b_enc.txt", "keep b");
        setInput(*w, in);
        setPasswords(*w, "k", "k");
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            tick(*w, name);
        for (const DialogResult a : answers)
            answers_.answers.push_back(a);
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);

        // The questions, asked before anything is written, each naming the file kept and the source.
        const QString n = QDir::toNativeSeparators(in + "/");
        QCOMPARE(answers_.messages.size(), questions);
        for (int i = 0; i < questions; ++i) {
            const MessageRequest& q = answers_.messages[i];
            const QString result = n + (i == 0 ? "a_enc.txt" : "b_enc.txt");
            const QString source = n + (i == 0 ? "a.txt" : "b.txt");
            QCOMPARE(q.caption, w->text("IDS_43"));
            QCOMPARE(q.icon, MessageIcon::Question);
            QCOMPARE(q.buttons, zelkora::app::MessageButtons::YesAllNoCancel);
            QCOMPARE(q.text, w->text("IDS_100").arg(result) + kCrLf + w->text("IDS_101").arg(source) + kCrLf +
                                 w->text("IDS_102"));
            QCOMPARE(q.buttonTexts, english ? (QStringList{"&Yes", "Yes to &All", "&No", "&Cancel"})
                                            : (QStringList{"&Да", "Да для &всех", "&Нет", "&Отмена"}));
            QVERIFY(q.text.startsWith(english ? QStringLiteral("The file") : QStringLiteral("Файл")));
        }
        for (const char* name : {"a", "b"}) {
            const QByteArray now = readFile(in + "/" + name + "_enc.txt");
            if (replaced.contains(QLatin1String(name)))
                QCOMPARE(now.size(), 50 + 8 + 8);
            else
                QCOMPARE(now, QByteArray("keep ") + name);
        }
        if (cancelled) {
            // Nothing written, no summary; the batch can be started again as it was.
            QVERIFY(!QFileInfo::exists(in + "/c_enc.txt"));
            QVERIFY(summaryRows(*w).isEmpty());
            QCOMPARE(ticked(*w), 3);
            QVERIFY(find<QPushButton>(*w, "btnEncode")->isEnabled());
            return;
        }
        QCOMPARE(QFileInfo(in + "/c_enc.txt").size(), 50 + 8 + 8);
        QList<QStringList> expected;
        for (const char* name : {"a", "b"})
            if (!replaced.contains(QLatin1String(name)))
                expected << QStringList{n + name + ".txt", w->text("IDS_114"),
                                        w->text("IDS_116").arg(n + name + "_enc.txt")};
        for (const char* name : {"a", "b", "c"})
            if (replaced.contains(QLatin1String(name)) || QByteArray(name) == "c")
                expected << QStringList{n + name + ".txt", w->text("IDS_110"),
                                        w->text("IDS_2") + u'"' + n + name + "_enc.txt" + u'"'};
        QCOMPARE(summaryRows(*w), expected);
        QCOMPARE(summaryCounts(*w),
                 counts(*w, static_cast<int>(replaced.size()) + 1, 0, 2 - static_cast<int>(replaced.size()), 0));
        QCOMPARE(ticked(*w), 0);
    }

    // One window for a batch of several files, whatever happens to them: rows
    // of failures first and marked, copyable; no box. With "don't notify"
    // only what did not succeed is listed, and nothing at all when everything did.
    void summaryOfSeveralFiles()
    {
        auto w = make();
        zktest::activate(*w);
        const QString in = folder("summary/in");
        const QString out = folder("summary/out");
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            writeFile(in + "/" + name, randomBytes(40));
        writeFile(out + "/d_enc.txt", "keep");
        setInput(*w, in);
        setOutput(*w, out);
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ticked(*w), 4, kWait);
        QFile::remove(in + "/b.txt"); // gone after it was ticked
        answers_.answers = {DialogResult::No};
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(answers_.messages.size(), 1); // the question about d_enc.txt only
        const QString n = QDir::toNativeSeparators(in + "/");
        const QString o = QDir::toNativeSeparators(out + "/");
        QList<QStringList> rows = summaryRows(*w);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0].mid(0, 2), (QStringList{n + "b.txt", w->text("IDS_112")}));
        QCOMPARE(rows[1], (QStringList{n + "d.txt", w->text("IDS_114"), w->text("IDS_116").arg(o + "d_enc.txt")}));
        QCOMPARE(rows[2],
                 (QStringList{n + "a.txt", w->text("IDS_110"), w->text("IDS_2") + u'"' + o + "a_enc.txt" + u'"'}));
        QCOMPARE(rows[3][0], n + "c.txt");
        QCOMPARE(summaryCounts(*w), counts(*w, 2, 1, 1, 0));
        auto* summary = w->findChild<QDialog*>("dlgBatchResult");
        QVERIFY(!summary->isModal());
        QCOMPARE(summary->windowTitle(), w->text("IDS_108"));

        // Copied as text: every row by the Copy button, the selected rows by Ctrl+C.
        auto tsv = [](const QList<QStringList>& lines) {
            QString text;
            for (const QStringList& line : lines)
                text += line.join(u'\t') + u'\n';
            return text;
        };
        QClipboard* clipboard = QGuiApplication::clipboard();
        QTest::mouseClick(find<QPushButton>(*w, "btnBatchCopy"), Qt::LeftButton);
        QCOMPARE(clipboard->text(), tsv(rows));
        auto* table = w->findChild<QTableWidget*>("lstBatchResults");
        QApplication::setActiveWindow(summary);
        QTRY_VERIFY(summary->isActiveWindow());
        table->setFocus();
        table->selectRow(1);
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), tsv({rows[1]}));
        QTest::mouseClick(find<QPushButton>(*w, "btnBatchClose"), Qt::LeftButton);
        QVERIFY(summaryRows(*w).isEmpty());

        // "Don't notify": the good results are left out of the list, not the rest.
        QTest::mouseClick(find<QCheckBox>(*w, "chkDontNotify"), Qt::LeftButton);
        writeFile(in + "/b.txt", randomBytes(40));
        setInput(*w, in);
        setOutput(*w, out);
        setPasswords(*w, "k", "k");
        tick(*w, "b.txt");
        tick(*w, "d.txt");
        answers_.reset();
        answers_.answers = {DialogResult::No};
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(summaryRows(*w), QList<QStringList>{rows[1]});
        QCOMPARE(summaryCounts(*w), counts(*w, 1, 0, 1, 0));
        QTest::mouseClick(find<QPushButton>(*w, "btnBatchClose"), Qt::LeftButton);

        // ... and nothing at all when every file succeeded.
        setInput(*w, in);
        setOutput(*w, folder("summary/out2"));
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ticked(*w), list(*w)->count(), kWait);
        answers_.reset();
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QVERIFY(answers_.messages.isEmpty());
        QVERIFY(summaryRows(*w).isEmpty());

        // A missing output folder with eight files: one summary of eight failures, no box.
        const QString gone = folder("summary/gone");
        for (int i = 0; i < 8; ++i)
            writeFile(gone + QStringLiteral("/f%1.bin").arg(i), randomBytes(10));
        setInput(*w, gone);
        setOutput(*w, folder("summary/gone-out"));
        QVERIFY(QDir(folder("summary/gone-out")).removeRecursively());
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ticked(*w), 8, kWait);
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QVERIFY(answers_.messages.isEmpty());
        rows = summaryRows(*w);
        QCOMPARE(rows.size(), 8);
        for (const QStringList& row : rows) {
            QCOMPARE(row[1], w->text("IDS_112"));
            QCOMPARE(row[2], w->text("IDS_200").arg(QDir::toNativeSeparators(folder("summary/gone-out"))));
        }
        QCOMPARE(summaryCounts(*w), counts(*w, 0, 8, 0, 0));
    }

    // A missing output folder is reported as missing, with the engine's reason on a line of its own, in the
    // window's language; "file not found or busy" is no guess here. A write-protected source under replace says so.
    void missingOutputFolderIsSaid()
    {
        auto w = make();
        const QString in = folder("nofolder/in");
        const QString out = folder("nofolder/out");
        writeFile(in + "/f.bin", randomBytes(500));
        setInput(*w, in);
        setOutput(*w, out);
        QVERIFY(QDir(out).removeRecursively());
        setPasswords(*w, "k", "k");
        tick(*w, "f.bin");
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(answers_.messages.size(), 1);
        const QStringList lines = answers_.messages[0].text.split(kCrLf);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], w->text("IDS_0") + QDir::toNativeSeparators(in + "/f.bin") + w->text("IDS_7"));
        QCOMPARE(lines[1], QStringLiteral("папка для результатов %1 не существует").arg(QDir::toNativeSeparators(out)));
        QVERIFY(!answers_.messages[0].text.contains(w->text("IDS_12")));
        QCOMPARE(QDir(in).entryList(QDir::Files), QStringList{"f.bin"});

#ifdef Q_OS_UNIX
        // Told by its permission bits, for any user.
        QVERIFY(QFile::setPermissions(in + "/f.bin", QFileDevice::ReadOwner));
        QTest::mouseClick(find<QRadioButton>(*w, "rgNameMode_1"), Qt::LeftButton);
        setPasswords(*w, "k", "k");
        tick(*w, "f.bin");
        answers_.messages.clear();
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(messageTexts(),
                 QStringList{w->text("IDS_0") + QDir::toNativeSeparators(in + "/f.bin") + w->text("IDS_7") + kCrLf +
                             QStringLiteral("файл защищён от записи (нет права на запись), поэтому "
                                            "он не заменён и не удалён")});
        QVERIFY(QFile::setPermissions(in + "/f.bin", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
#endif
    }

    // Folder paths of any length: a 300-character folder lists and takes results.
    void longFolderPaths()
    {
        auto w = make();
        QString deep = dir_.filePath("long");
        while (deep.size() < 300)
            deep += QStringLiteral("/") + QString(40, u'd');
        QVERIFY(QDir().mkpath(deep));
        writeFile(deep + "/deep.txt", randomBytes(64));
        setInput(*w, deep);
        QCOMPARE(find<PathEdit>(*w, "edtInputDir")->text(), withSep(deep));
        QCOMPARE(names(*w), QStringList{"deep.txt"});
        setPasswords(*w, "k", "k");
        tick(*w, "deep.txt");
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(QFileInfo(deep + "/deep_enc.txt").size(), 64 + 8 + 8);
    }

    // Refresh reads the folder again: deleted sources leave the list, the
    // ticks of files still there stay.
    void refreshAfterDeleteSource()
    {
        auto w = make();
        const QString in = folder("refresh");
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            writeFile(in + "/" + name, randomBytes(100));
        setInput(*w, in);
        setPasswords(*w, "k", "k");
        QTest::mouseClick(find<QCheckBox>(*w, "chkDelSource"), Qt::LeftButton);
        QTest::mouseClick(find<QCheckBox>(*w, "chkDontNotify"), Qt::LeftButton);
        tick(*w, "a.txt");
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QVERIFY(!QFileInfo::exists(in + "/a.txt"));
        tick(*w, "c.txt");
        find<QPushButton>(*w, "btnUpdateList")->click();
        QCOMPARE(names(*w), (QStringList{"a_enc.txt", "b.txt", "c.txt"}));
        QCOMPARE(ticked(*w), 1);
        QVERIFY(list(*w)->findItems("c.txt", Qt::MatchExactly).front()->checkState() == Qt::Checked);
        QCOMPARE(find<QLabel>(*w, "lblFilesSize")->text(), QStringLiteral("100"));
        QVERIFY(answers_.messages.isEmpty());
    }

    void replaceModeWritesBesideTheSources()
    {
        auto w = make();
        const QString in = folder("replace");
        const QByteArray data = randomBytes(5000);
        const QString name = QStringLiteral("zelkora-replace-probe.txt");
        writeFile(in + "/" + name, data);
        setInput(*w, in);
        find<QRadioButton>(*w, "rgNameMode_1")->click();
        QVERIFY(find<QCheckBox>(*w, "chkCreateBak")->isChecked());
        // The hidden output box emptied, as an activation in replace mode does.
        zktest::activate(*w);
        QCOMPARE(find<PathEdit>(*w, "edtOutDir")->text(), QString());
        setPasswords(*w, "k", "k");
        tick(*w, name);
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(QFileInfo(in + "/" + name).size(), 5000 + 8 + 8); // the default cipher has 64-bit blocks
        QCOMPARE(readFile(in + "/zelkora-replace-probe.bak"), data);
        QVERIFY(!QFileInfo::exists(QDir::rootPath() + name));
        QCOMPARE(messageTexts().size(), 1);
        QVERIFY(messageTexts()[0].endsWith(u'"' + QDir::toNativeSeparators(in + "/" + name) + u'"'));

        setPasswords(*w, "k", "k");
        tick(*w, name);
        find<QPushButton>(*w, "btnDecode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(readFile(in + "/" + name), data);
    }

    // The engine reports the next file only once the window has handled the
    // report of the one before: the test holds the batch there, deterministically.
    void windowRespondsDuringBatch()
    {
        auto w = make();
        const QString in = folder("held");
        writeFile(in + "/a.bin", randomBytes(3000));
        writeFile(in + "/b.bin", randomBytes(3000));
        setInput(*w, in);
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ticked(*w), 2, kWait);
        bool checked = false;
        connect(find<QProgressBar>(*w, "pbDoneAll"), &QProgressBar::valueChanged, w.get(), [&](int value) {
            if (value != 1 || checked)
                return;
            checked = true;
            // The first result is in, the second file waits; the window goes on handling events.
            QVERIFY(batchRunning(*w));
            QVERIFY(pagesLocked(*w));
            QVERIFY(!find<QPushButton>(*w, "btnExit")->isEnabled());
            bool fired = false;
            QTimer::singleShot(0, w.get(), [&fired] { fired = true; });
            QTRY_VERIFY(fired);
            QCOMPARE(find<QProgressBar>(*w, "pbDone")->toolTip(), w->text("IDS_13") + "100%");
            QCOMPARE(find<QStatusBar>(*w, "stb")->currentMessage(), w->text("IDS_13") + "100%");
        });
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QVERIFY(checked);
        QCOMPARE(QFileInfo(in + "/b_enc.bin").size(), 3000 + 8 + 8);
        QCOMPARE(summaryRows(*w).size(), 2);
        QCOMPARE(find<QStatusBar>(*w, "stb")->currentMessage(), w->text("IDS_37"));
    }

    // Stop, by its button or by Escape, in the middle of a batch: a small file
    // is committed, a large one is being written, two more are staged or
    // waiting. The first stays; the rest are untouched, nothing is left over,
    // and what was not done stays ticked.
    void stopMidBatch_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Stop") << false;
        QTest::newRow("Escape") << true;
    }
    void stopMidBatch()
    {
        QFETCH(bool, escape);
        auto w = make();
        zktest::activate(*w);
        const QString in = folder(escape ? "stop-escape" : "stop-click");
        const QByteArray a = randomBytes(3000);
        const QByteArray c = randomBytes(3000);
        const QByteArray d = randomBytes(3000);
        writeFile(in + "/a.bin", a);
        QFile big(in + "/b.bin");
        QVERIFY(big.open(QIODevice::WriteOnly));
        const qint64 bigSize = qint64{1} << 30; // sparse: written far slower than the window answers
        QVERIFY(big.resize(bigSize));
        big.close();
        writeFile(in + "/c.bin", c);
        writeFile(in + "/d.bin", d);
        setInput(*w, in);
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ticked(*w), 4, kWait);
        auto* stop = find<QPushButton>(*w, "btnStop");
        bool stopped = false;
        // a is committed and reported while b is still being written.
        connect(find<QProgressBar>(*w, "pbDoneAll"), &QProgressBar::valueChanged, w.get(), [&](int value) {
            if (value != 1 || stopped)
                return;
            stopped = true;
            QVERIFY(stop->isVisible() && stop->isEnabled());
            if (escape) {
                QWidget* focus = QApplication::focusWidget();
                QCOMPARE(focus, static_cast<QWidget*>(stop)); // the focus went from Encrypt to Stop
                QTest::keyClick(focus, Qt::Key_Escape);
            } else {
                QTest::mouseClick(stop, Qt::LeftButton);
            }
        });
        QTest::mouseClick(find<QPushButton>(*w, "btnEncode"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QVERIFY(stopped);
        QVERIFY(pagesUnlocked(*w));

        QCOMPARE(QDir(in).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{"a.bin", "a_enc.bin", "b.bin", "c.bin", "d.bin"}));
        QCOMPARE(QFileInfo(in + "/a_enc.bin").size(), 3000 + 8 + 8);
        QCOMPARE(readFile(in + "/a.bin"), a);
        QCOMPARE(QFileInfo(in + "/b.bin").size(), bigSize);
        QCOMPARE(readFile(in + "/c.bin"), c);
        QCOMPARE(readFile(in + "/d.bin"), d);
        // What was not done is listed and stays ticked for the next run.
        const QString n = QDir::toNativeSeparators(in + "/");
        const QStringList notDone{w->text("IDS_115"), w->text("IDS_117")};
        const QList<QStringList> expected{
            QStringList{n + "b.bin"} + notDone, QStringList{n + "c.bin"} + notDone, QStringList{n + "d.bin"} + notDone,
            QStringList{n + "a.bin", w->text("IDS_110"), w->text("IDS_2") + u'"' + n + "a_enc.bin" + u'"'}};
        QCOMPARE(summaryRows(*w), expected);
        QCOMPARE(summaryCounts(*w), counts(*w, 1, 0, 0, 3) + u' ' + w->text("IDS_119"));
        QCOMPARE(list(*w)->item(0)->checkState(), Qt::Unchecked);
        for (int i = 1; i < 4; ++i)
            QCOMPARE(list(*w)->item(i)->checkState(), Qt::Checked);
        QCOMPARE(find<QStatusBar>(*w, "stb")->currentMessage(), w->text("IDS_119"));
        QVERIFY(answers_.messages.isEmpty());
    }

    // Closing while a batch runs asks first: No lets the batch finish; Yes
    // cancels it and leaves nothing half-written.
    void closingWhileRunningAsks_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void closingWhileRunningAsks()
    {
        QFETCH(bool, yes);
        auto w = make();
        const QString in = folder(yes ? "close-yes" : "close-no");
        writeFile(in + "/a.bin", randomBytes(3000));
        writeFile(in + "/b.bin", randomBytes(3000));
        setInput(*w, in);
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ticked(*w), 2, kWait);
        QSignalSpy closed(w.get(), &MainWindow::closeConfirmed);
        bool asked = false;
        connect(find<QProgressBar>(*w, "pbDoneAll"), &QProgressBar::valueChanged, w.get(), [&](int value) {
            if (value != 1 || asked)
                return;
            asked = true;
            answers_.answers = {yes ? DialogResult::Yes : DialogResult::No};
            w->close(); // while the first result is being reported and the second waits
        });
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QVERIFY(asked);
        QCOMPARE(answers_.messages.size(), 1);
        QCOMPARE(answers_.messages[0].text, w->text("IDS_38"));
        QCOMPARE(closed.count(), yes ? 1 : 0);
        QStringList left = QDir(in).entryList(QDir::Files | QDir::Hidden);
        if (!yes) {
            QCOMPARE(left, (QStringList{"a.bin", "a_enc.bin", "b.bin", "b_enc.bin"}));
            QCOMPARE(summaryRows(*w).size(), 2);
            return;
        }
        // Nothing half-written is left: the second result is there only if it was
        // committed with the first (small files are committed in groups), and then whole.
        if (left.removeAll("b_enc.bin") == 1)
            QCOMPARE(QFileInfo(in + "/b_enc.bin").size(), 3000 + 8 + 8);
        QCOMPARE(left, (QStringList{"a.bin", "a_enc.bin", "b.bin"}));
        QCOMPARE(QFileInfo(in + "/a_enc.bin").size(), 3000 + 8 + 8);
        QVERIFY(summaryRows(*w).isEmpty()); // no report after closing
    }

#ifdef Q_OS_UNIX
    // A named pipe in the folder is listed and may be ticked, but encrypting or
    // hashing it never waits for a writer: it fails with its reason, the rest
    // of the batch runs, and closing the window returns.
    void namedPipeInTheFolder()
    {
#ifdef Q_OS_WIN
        QSKIP("a folder on Windows holds no named pipes");
#endif
        auto w = make();
        const QString in = folder("fifo");
        QVERIFY(::mkfifo(QFile::encodeName(in + "/pipe").constData(), 0600) == 0);
        writeFile(in + "/a.txt", randomBytes(100));
        setInput(*w, in);
        QCOMPARE(names(*w), (QStringList{"a.txt", "pipe"}));
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ticked(*w), 2, kWait);
        QTest::mouseClick(find<QCheckBox>(*w, "chkDontNotify"), Qt::LeftButton);
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QVERIFY(messageTexts().isEmpty());
        const QString isPipe = QStringLiteral("это именованный канал, а не обычный файл");
        const QStringList pipeRow{QDir::toNativeSeparators(in + "/pipe"), w->text("IDS_112"), isPipe};
        QCOMPARE(summaryRows(*w), QList<QStringList>{pipeRow});
        QCOMPARE(QFileInfo(in + "/a_enc.txt").size(), 100 + 8 + 8);
        QCOMPARE(ticked(*w), 0);

        // Alone in a batch, it gets the box of a failed file.
        setPasswords(*w, "k", "k");
        tick(*w, "pipe");
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(messageTexts().size(), 1);
        QCOMPARE(messageTexts()[0],
                 w->text("IDS_0") + QDir::toNativeSeparators(in + "/pipe") + w->text("IDS_7") + kCrLf + isPipe);

        // The File Hash page refuses it at once too.
        find<QTabWidget>(*w, "pgcAll")->setCurrentIndex(2);
        drop(*w, {in + "/pipe"});
        QTRY_VERIFY_WITH_TIMEOUT(!fileHashRunning(*w), kWait);
        QCOMPARE(messageTexts().size(), 2);
        QCOMPARE(messageTexts()[1], w->text("IDS_3") + kCrLf + isPipe);
        QCOMPARE(find<QTableWidget>(*w, "lstHashes")->rowCount(), 0);

        QSignalSpy closed(w.get(), &MainWindow::closeConfirmed);
        QVERIFY(w->close());
        QCOMPARE(closed.count(), 1);
    }

    // The summary lists the failures first, refused pipes among them, each
    // group in list order; a batch refused for space shows its one box and no summary.
    void summaryOrderAndRefusedBatch()
    {
#ifdef Q_OS_WIN
        QSKIP("a folder on Windows holds no named pipes");
#endif
        auto w = make();
        const QString in = folder("order");
        writeFile(in + "/a.txt", randomBytes(100));
        QVERIFY(::mkfifo(QFile::encodeName(in + "/m-pipe").constData(), 0600) == 0);
        writeFile(in + "/t.txt", randomBytes(100));
        QVERIFY(::mkfifo(QFile::encodeName(in + "/z-pipe").constData(), 0600) == 0);
        setInput(*w, in);
        QCOMPARE(names(*w), (QStringList{"a.txt", "m-pipe", "t.txt", "z-pipe"}));
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ticked(*w), 4, kWait);
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QVERIFY(messageTexts().isEmpty());
        const QList<QStringList> rows = summaryRows(*w);
        QCOMPARE(rows.size(), 4);
        const char* order[] = {"m-pipe", "z-pipe", "a.txt", "t.txt"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(rows[i][0], QDir::toNativeSeparators(in + "/" + order[i]));
        QCOMPARE(rows[1][2], QStringLiteral("это именованный канал, а не обычный файл"));
        QCOMPARE(rows[3][1], w->text("IDS_110"));
        // The failures are marked.
        const auto* table = w->findChild<QTableWidget*>("lstBatchResults");
        QVERIFY(!table->item(0, 0)->icon().isNull());
        QVERIFY(table->item(2, 0)->icon().isNull());
        closeSummary(*w);

        // A source larger than the free space (sparse): the batch is refused, no pipe box, no summary.
        const QString big = in + "/b-big.bin";
        QFile sparse(big);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        const qint64 available = QStorageInfo(in).bytesAvailable();
        if (available <= 0 || !sparse.resize(available + (qint64(1) << 30)))
            QSKIP("this filesystem takes no sparse file larger than its free space");
        sparse.close();
        setInput(*w, in);
        setPasswords(*w, "k", "k");
        find<QPushButton>(*w, "btnAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(ticked(*w), list(*w)->count(), kWait);
        answers_.messages.clear();
        find<QPushButton>(*w, "btnEncode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(*w), kWait);
        QCOMPARE(messageTexts().size(), 1);
        QVERIFY2(messageTexts()[0].startsWith(w->text("IDS_12")), qPrintable(messageTexts()[0]));
        QVERIFY(summaryRows(*w).isEmpty());
        QCOMPARE(ticked(*w), list(*w)->count()); // nothing ran: the ticks stay
        QFile::remove(big);
    }
#endif

    void stringHashing()
    {
        auto w = make();
        auto* src = find<QLineEdit>(*w, "edtSrcString");
        auto* out = find<QLineEdit>(*w, "edtOutString");
        auto* ansi = find<QCheckBox>(*w, "chkNotAnsi");
        auto* times = find<QSpinBox>(*w, "edtStrHashTimes");
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        pages->setCurrentIndex(1);
        choose(*w, "cbbHashStr", "MD5");
        QVERIFY(pages->isEnabled()); // nothing is locked while a run goes on
        const QString emptyMd5 = QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");
        QTRY_COMPARE_WITH_TIMEOUT(out->text(), emptyMd5, kWait);

        auto setText = [](QLineEdit* e, const QString& text) {
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Delete);
            zktest::type(e, text);
        };
        struct Case {
            const char* text;
            bool utf16;
            int count;
            const char* md5;
        };
        const Case cases[] = {
            {"", true, 1, "D41D8CD98F00B204E9800998ECF8427E"},
            {"abc", false, 1, "900150983CD24FB0D6963F7D28E17F72"},
            {"abc", true, 1, "CE1473CF80C6B3FDA8E3DFC006ADC315"},
            {"abc", false, 2, "1CEB3E00BFA610E1C55453734A5C6B7E"},
            {"abc", true, 2, "F463DB62BA7E02C532DFB073F182FB46"},
            // 8-bit text goes through the Cyrillic code page.
            {"абв", false, 1, "EA98577C7C89E3C4F0F84F8BF584F486"},
            {"абв", true, 1, "4F104BD6541237FCCCEF20D85FC68645"},
        };
        for (const Case& c : cases) {
            setText(src, QString::fromUtf8(c.text));
            if (ansi->isChecked() != c.utf16)
                QTest::mouseClick(ansi, Qt::LeftButton);
            setText(times->findChild<QLineEdit*>(), QString::number(c.count));
            QTRY_COMPARE_WITH_TIMEOUT(out->text(), QString::fromLatin1(c.md5), kWait);
        }

        // Clicking copies exactly the result; typing into it is refused.
        QClipboard* clipboard = QGuiApplication::clipboard();
        QTest::mouseClick(out, Qt::LeftButton);
        QCOMPARE(clipboard->text(), QStringLiteral("4F104BD6541237FCCCEF20D85FC68645"));
        QCOMPARE(out->selectedText(), out->text());
        QTest::keyClicks(out, "zz");
        QCOMPARE(out->text(), QStringLiteral("4F104BD6541237FCCCEF20D85FC68645"));
        QVERIFY(answers_.messages.isEmpty());
    }

    // Typing at any speed lands every key: the text box and the count box keep
    // the focus and every character while runs restart behind them.
    void typingAtSpeedKeepsEveryKey()
    {
        auto w = make();
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        auto* src = find<QLineEdit>(*w, "edtSrcString");
        auto* out = find<QLineEdit>(*w, "edtOutString");
        auto* times = find<QSpinBox>(*w, "edtStrHashTimes");
        zktest::activate(*w);
        pages->setCurrentIndex(1);
        choose(*w, "cbbHashStr", "MD5");
        src->setFocus();
        QTest::keyClicks(src, "ab");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(src));
        QTest::keyClicks(src, "c");
        QCOMPARE(src->text(), QStringLiteral("abc"));
        QTRY_COMPARE_WITH_TIMEOUT(out->text(), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"), kWait);

        auto* count = times->findChild<QLineEdit*>();
        times->setFocus();
        count->selectAll();
        QTest::keyClicks(times, "1000");
        QCOMPARE(times->value(), 1000);
        QCOMPARE(times->text(), QStringLiteral("1000"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(times));
        // The count shown is the count hashed: "abc" 1000 times over.
        QString digest = QStringLiteral("abc");
        for (int i = 0; i < 1000; ++i)
            digest = QString::fromLatin1(
                QCryptographicHash::hash(digest.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
        QTRY_COMPARE_WITH_TIMEOUT(out->text(), digest, kWait);

        // Every count a signed 32-bit box holds is taken as typed, also above the spin
        // buttons' 100000000; 0 gives no repetition and an empty result; an empty box
        // counts as 1. Whatever the box shows is what is hashed.
        count->selectAll();
        QTest::keyClicks(times, "0");
        QCOMPARE(times->value(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(out->text().isEmpty(), kWait);
        QTest::keyClick(times, Qt::Key_Tab);
        QCOMPARE(times->text(), QStringLiteral("0"));
        QTest::qWait(20);
        QVERIFY(out->text().isEmpty());
        times->setFocus();
        count->selectAll();
        QTest::keyClick(times, Qt::Key_Delete);
        QCOMPARE(times->value(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(out->text(), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"), kWait);
        QTest::keyClick(times, Qt::Key_Tab);
        QCOMPARE(times->text(), QStringLiteral("1"));
        times->setFocus();
        count->selectAll();
        QTest::keyClicks(times, "2147483647");
        QCOMPARE(times->value(), 2147483647);
        QCOMPARE(times->text(), QStringLiteral("2147483647"));
        QTest::keyClicks(times, "0"); // one digit more than the box's type holds: refused
        QCOMPARE(times->value(), 2147483647);
        count->selectAll();
        QTest::keyClicks(times, "100000001");
        QCOMPARE(times->value(), 100000001);
        // The spin buttons stay between 1 and 100000000.
        count->selectAll();
        QTest::keyClicks(times, "99999999");
        QTest::keyClick(times, Qt::Key_Up);
        QCOMPARE(times->value(), 100000000);
        QTest::keyClick(times, Qt::Key_Up);
        QCOMPARE(times->value(), 100000000);
        count->selectAll();
        QTest::keyClicks(times, "1");
        QTest::keyClick(times, Qt::Key_Down);
        QCOMPARE(times->value(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(out->text(), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"), kWait);
    }

    // While a long run computes, the result field shows nothing of an earlier
    // input: no digest to read, none to copy.
    void noStaleDigestWhileComputing()
    {
        auto w = make();
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        auto* src = find<QLineEdit>(*w, "edtSrcString");
        auto* out = find<QLineEdit>(*w, "edtOutString");
        auto* times = find<QSpinBox>(*w, "edtStrHashTimes");
        auto* count = times->findChild<QLineEdit*>();
        zktest::activate(*w);
        pages->setCurrentIndex(1);
        choose(*w, "cbbHashStr", "SHA256");
        src->setFocus();
        QTest::keyClicks(src, "abc");
        times->setFocus();
        count->selectAll();
        QTest::keyClicks(times, "10000");
        QString digest = QStringLiteral("abc");
        for (int i = 0; i < 10000; ++i)
            digest = QString::fromLatin1(
                QCryptographicHash::hash(digest.toLatin1(), QCryptographicHash::Sha256).toHex().toUpper());
        QTRY_COMPARE_WITH_TIMEOUT(out->text(), digest, kWait);

        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        count->selectAll();
        QTest::keyClicks(times, "100000000");
        QCOMPARE(times->value(), 100000000);
        QVERIFY(out->text().isEmpty());
        QTest::mouseClick(out, Qt::LeftButton);
        QCOMPARE(clipboard->text(), QStringLiteral("before"));
        QTest::qWait(200); // the run goes on; the field stays empty
        QVERIFY(out->text().isEmpty());
        // Another input supersedes the long run; its own digest comes.
        count->selectAll();
        QTest::keyClicks(times, "1");
        QTRY_COMPARE_WITH_TIMEOUT(
            out->text(), QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"), kWait);
        QTest::mouseClick(out, Qt::LeftButton);
        QCOMPARE(clipboard->text(), out->text());
    }

    void fileHashTable()
    {
        auto w = make();
        const QString d = folder("filehash");
        auto* grid = find<QTableWidget>(*w, "lstHashes");
        auto* box = find<PathEdit>(*w, "edtHashFile");
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        pages->setCurrentIndex(2);
        QCOMPARE(grid->rowCount(), 10);

        const QStringList order{"Haval (256bit, 5 passes)",
                                "MD4",
                                "MD5",
                                "RipeMD-128",
                                "RipeMD-160",
                                "SHA1",
                                "SHA256",
                                "SHA384",
                                "SHA512",
                                "Tiger"};
        const int lengths[] = {64, 32, 32, 32, 40, 40, 64, 96, 128, 48};
        const std::pair<int, QCryptographicHash::Algorithm> oracles[] = {
            {1, QCryptographicHash::Md4},    {2, QCryptographicHash::Md5},    {5, QCryptographicHash::Sha1},
            {6, QCryptographicHash::Sha256}, {7, QCryptographicHash::Sha384}, {8, QCryptographicHash::Sha512}};
        auto check = [&](const QByteArray& data) {
            QCOMPARE(grid->rowCount(), 10);
            for (int r = 0; r < 10; ++r) {
                QCOMPARE(grid->item(r, 0)->text(), order[r]);
                QCOMPARE(grid->item(r, 1)->text().size(), lengths[r]);
            }
            for (const auto& [row, algorithm] : oracles)
                QCOMPARE(grid->item(row, 1)->text(),
                         QString::fromLatin1(QCryptographicHash::hash(data, algorithm).toHex().toUpper()));
        };

        writeFile(d + "/empty", {});
        drop(*w, {d + "/empty"});
        QTRY_VERIFY_WITH_TIMEOUT(!fileHashRunning(*w), kWait);
        check({});

        const QByteArray piece = randomBytes(16384);
        writeFile(d + "/piece", piece);
        answers_.file = d + "/piece"; // through the picker
        box->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!fileHashRunning(*w), kWait);
        check(piece);

        // Selecting a value cell copies it; typing changes nothing.
        QClipboard* clipboard = QGuiApplication::clipboard();
        grid->setCurrentCell(2, 1);
        QCOMPARE(clipboard->text(), grid->item(2, 1)->text());
        QTest::keyClicks(grid, "abc");
        check(piece);

        // A vanished file: an empty grid and no box.
        QFile::remove(d + "/piece");
        drop(*w, {d + "/piece-gone"});
        QCOMPARE(grid->rowCount(), 0);
        QVERIFY(!fileHashRunning(*w));
        QVERIFY(answers_.messages.isEmpty());

#ifdef Q_OS_LINUX
        // A file that cannot be read (reading the start of our own memory fails).
        drop(*w, {QStringLiteral("/proc/self/mem")});
        QTRY_VERIFY_WITH_TIMEOUT(!fileHashRunning(*w), kWait);
        QCOMPARE(answers_.messages.size(), 1);
        QVERIFY(messageTexts()[0].startsWith(w->text("IDS_3") + kCrLf));
        QCOMPARE(answers_.messages[0].caption, w->text("IDS_11"));
        QCOMPARE(answers_.messages[0].icon, MessageIcon::Error);
        QCOMPARE(grid->rowCount(), 0);
        QVERIFY(pages->isEnabled());
#endif
    }

    // A long run stops on Escape, and when another file is chosen.
    void fileHashCancels()
    {
        auto w = make();
        const QString d = folder("filehash-long");
        QFile big(d + "/sparse.bin");
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64{64} << 30)); // sparse: nothing is written, hashing it takes minutes
        big.close();
        writeFile(d + "/small", "abc");
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        auto* grid = find<QTableWidget>(*w, "lstHashes");
        pages->setCurrentIndex(2);
        zktest::activate(*w);
        drop(*w, {d + "/sparse.bin"});
        QVERIFY(fileHashRunning(*w));
        QVERIFY(pages->isEnabled()); // nothing is locked while it runs
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Escape);
        QVERIFY(!fileHashRunning(*w));
        QCOMPARE(grid->rowCount(), 0);

        drop(*w, {d + "/sparse.bin"});
        QVERIFY(fileHashRunning(*w));
        drop(*w, {d + "/small"}); // supersedes the long run
        QTRY_VERIFY_WITH_TIMEOUT(!fileHashRunning(*w), kWait);
        QCOMPARE(grid->rowCount(), 10);
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
        QVERIFY(answers_.messages.isEmpty());
    }
};

QTEST_MAIN(TestPageWorkflows)
#include "test_page_workflows.moc"
