// The sealed format from the window: the Options page tick (on at a first
// start), its zlk.ini key across a restart, the greyed hash list, a refused
// cipher named at once, and a batch that meets a wrong password and a damaged file.

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include "main_window.h"
#include "path_edit.h"
#include "scripted_dialogs.h"
#include "ui_texts.h"
#include "window_driver.h"

using zelkora::app::MainWindow;
using zelkora::app::MessageIcon;
using zktest::readFile;
using zktest::writeFile;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kWait = 60000;
constexpr int kOptionsPage = 3;
// The first bytes of every sealed file.
const QByteArray kSealedMagic = QByteArray::fromHex("895a4b530d0a1a0a");

} // namespace

class TestSealedOption : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    ScriptedDialogs answers_;

    QString home() const { return dir_.filePath(QStringLiteral("app")); }
    QString settings() const { return QDir(home()).filePath(QStringLiteral("zlk.ini")); }
    std::unique_ptr<MainWindow> make()
    {
        QDir().mkpath(home());
        MainWindow::Environment env;
        env.appDir = home();
        env.settingsPath = settings();
        env.presetsPath = QDir(home()).filePath(QStringLiteral("configs.ini"));
        env.skinsDir = QDir(home()).filePath(QStringLiteral("NoSkins"));
        env.dialogs = &answers_;
        answers_.reset();
        auto w = std::make_unique<MainWindow>(env);
        zktest::activate(*w); // loads the settings
        return w;
    }
    template <typename T> static T* find(MainWindow& w, const char* name) { return zktest::find<T>(w, name); }
    static void showPage(MainWindow& w, int index)
    {
        auto* pages = find<QTabWidget>(w, "pgcAll");
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(index).center());
        QCOMPARE(pages->currentIndex(), index);
    }
    static void click(MainWindow& w, const char* name, int page)
    {
        showPage(w, page);
        auto* button = find<QAbstractButton>(w, name);
        // On the box itself: a tick's row is wider than its text.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    static bool batchRunning(MainWindow& w) { return !find<QPushButton>(w, "btnStop")->isHidden(); }
    void setFolder(MainWindow& w, const char* box, const QString& path)
    {
        answers_.folder = path;
        find<zelkora::app::PathEdit>(w, box)->button()->click();
    }
    static void setPasswords(MainWindow& w, const QString& password)
    {
        for (const char* name : {"edtPassOne", "edtPassTwo"}) {
            auto* e = find<QLineEdit>(w, name);
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Delete);
            zktest::type(e, password);
        }
    }
    // Ticks the named files of the input list and runs the batch to its end.
    void runBatch(MainWindow& w, const char* button, const QStringList& names)
    {
        showPage(w, 0);
        auto* list = find<QListWidget>(w, "lstSrcFiles");
        for (const QString& name : names) {
            const auto items = list->findItems(name, Qt::MatchExactly);
            QCOMPARE(items.size(), 1);
            items.front()->setCheckState(Qt::Checked);
        }
        QVERIFY(find<QPushButton>(w, button)->isEnabled());
        QTest::mouseClick(find<QPushButton>(w, button), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!batchRunning(w), kWait);
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // The key size label tells the key the next encryption uses: with Sealed
    // ticked the sealed format's (the cipher's largest key, at most 256 bits).
    void keySizeLabelFollowsTheFormat()
    {
        QFile::remove(settings());
        auto w = make();
        auto* label = find<QLabel>(*w, "lblKeySize");
        if (find<QCheckBox>(*w, "chkSealed")->isChecked()) // a first start ticks it
            click(*w, "chkSealed", 3);
        showPage(*w, 0);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbCipher"), QStringLiteral("Blowfish")));
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbHash"), QStringLiteral("MD5")));
        QCOMPARE(label->text(), QStringLiteral("16")); // 128-bit MD5 digest
        click(*w, "chkSealed", 3);
        QVERIFY(find<QCheckBox>(*w, "chkSealed")->isChecked());
        QCOMPARE(label->text(), QStringLiteral("32")); // Blowfish's 448 bits, capped at 256
        showPage(*w, 0);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbCipher"), QStringLiteral("3DES")));
        QCOMPARE(label->text(), QStringLiteral("24"));
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbCipher"), QStringLiteral("DES")));
        QCOMPARE(label->text(), QStringLiteral("8"));
        click(*w, "chkSealed", 3);
        QVERIFY(!find<QCheckBox>(*w, "chkSealed")->isChecked());
        QCOMPARE(label->text(), QStringLiteral("8"));
        showPage(*w, 0);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbCipher"), QStringLiteral("Blowfish")));
        QCOMPARE(label->text(), QStringLiteral("16"));
    }

    // The tick in both languages, on at a first start, stored under its own
    // key, read back after a restart, and the hash list greyed while it is on.
    void tickIsStoredAndGreysTheHashList()
    {
        QFile::remove(settings());
        auto w = make();
        auto* sealed = find<QCheckBox>(*w, "chkSealed");
        auto* hash = find<QComboBox>(*w, "cbbHash");
        QCOMPARE(zelkora::app::withoutMnemonic(sealed->text()),
                 QStringLiteral("Запечатанный (с проверкой подлинности) формат"));
        QVERIFY(sealed->isChecked());
        QVERIFY(!hash->isEnabled());
        QVERIFY(find<QComboBox>(*w, "cbbCipher")->isEnabled());

        showPage(*w, kOptionsPage);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "lngcbb"), QStringLiteral("English")));
        QCOMPARE(zelkora::app::withoutMnemonic(sealed->text()), QStringLiteral("Sealed (authenticated) format"));
        click(*w, "chkSealed", kOptionsPage);
        QVERIFY(!sealed->isChecked());
        QVERIFY(hash->isEnabled());
        w->waitForSaves();
        QVERIFY(readFile(settings()).contains("\r\nSealed=0\r\n"));

        // A restart keeps it either way; a file without the key (an older version's) reads as unticked.
        w.reset();
        w = make();
        QVERIFY(!find<QCheckBox>(*w, "chkSealed")->isChecked());
        QVERIFY(find<QComboBox>(*w, "cbbHash")->isEnabled());
        click(*w, "chkSealed", kOptionsPage);
        QVERIFY(!find<QComboBox>(*w, "cbbHash")->isEnabled());
        w->waitForSaves();
        QVERIFY(readFile(settings()).contains("\r\nSealed=1\r\n"));
        w.reset();
        w = make();
        QVERIFY(find<QCheckBox>(*w, "chkSealed")->isChecked());

        w.reset();
        writeFile(settings(), "[Main]\r\nLang=2\r\nCreateNew=1\r\n");
        w = make();
        QVERIFY(!find<QCheckBox>(*w, "chkSealed")->isChecked());
        QVERIFY(find<QComboBox>(*w, "cbbHash")->isEnabled());
    }

    // Picking a cipher that cannot write sealed files while "Sealed" is ticked,
    // or ticking it with one picked, names the cipher and the reason at once.
    void refusedCipherIsNamedAtOnce()
    {
        QFile::remove(settings());
        auto w = make();
        showPage(*w, kOptionsPage);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "lngcbb"), QStringLiteral("English")));
        showPage(*w, 0);
        auto* status = find<QStatusBar>(*w, "stb");
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbCipher"), QStringLiteral("DES")));
        QCOMPARE(status->currentMessage(),
                 QStringLiteral("DES cannot write sealed files: its 56-bit key can be found by trying every key."));
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbCipher"), QStringLiteral("Twofish")));
        QVERIFY(!status->currentMessage().contains(QStringLiteral("cannot write sealed files")));

        // Classic files take any cipher; ticking "Sealed" again with RC4 picked names it.
        click(*w, "chkSealed", kOptionsPage);
        showPage(*w, 0);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbCipher"), QStringLiteral("RC4")));
        QVERIFY(!status->currentMessage().contains(QStringLiteral("cannot write sealed files")));
        click(*w, "chkSealed", kOptionsPage);
        QVERIFY(status->currentMessage().startsWith(QStringLiteral("RC4 cannot write sealed files")));
        QVERIFY(answers_.messages.isEmpty());
    }

    // Sealed files are written with the tick on and told by their magic when
    // decrypted. In replace mode without a backup, a wrong password and a
    // damaged file each get a row with the reason, their files stay byte for
    // byte, and the batch goes on to the next file.
    void wrongPasswordAndDamageLeaveTheSource()
    {
        QFile::remove(settings());
        auto w = make();
        const QString in = dir_.filePath(QStringLiteral("sealed"));
        QDir().mkpath(in);
        const QByteArray a(70000, 'a'); // two chunks
        const QByteArray b = "bravo";
        const QByteArray c = "charlie";
        writeFile(in + "/a.txt", a);
        writeFile(in + "/b.txt", b);
        writeFile(in + "/c.txt", c);

        showPage(*w, kOptionsPage);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "lngcbb"), QStringLiteral("English")));
        QVERIFY(find<QCheckBox>(*w, "chkSealed")->isChecked()); // a first start
        click(*w, "chkDontNotify", kOptionsPage);
        showPage(*w, 0);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbCipher"), QStringLiteral("Serpent")));
        setFolder(*w, "edtInputDir", in);
        setFolder(*w, "edtOutDir", in);
        setPasswords(*w, QStringLiteral("right"));
        runBatch(*w, "btnEncode", {"a.txt", "c.txt"});
        setPasswords(*w, QStringLiteral("other"));
        runBatch(*w, "btnEncode", {"b.txt"});
        QVERIFY(answers_.messages.isEmpty());
        for (const char* name : {"/a_enc.txt", "/b_enc.txt", "/c_enc.txt"})
            QVERIFY(readFile(in + name).startsWith(kSealedMagic));

        // Damage: the last byte of c's last tag flipped.
        QByteArray damaged = readFile(in + "/c_enc.txt");
        damaged[damaged.size() - 1] = static_cast<char>(damaged.back() ^ 1);
        writeFile(in + "/c_enc.txt", damaged);
        const QByteArray bSealed = readFile(in + "/b_enc.txt");

        // Replace mode, no backup; decrypting needs no settings, so another
        // cipher in the list does no harm.
        click(*w, "rgNameMode_1", kOptionsPage);
        showPage(*w, 0);
        auto* backup = find<QCheckBox>(*w, "chkCreateBak");
        if (backup->isChecked())
            QTest::mouseClick(backup, Qt::LeftButton, {}, QPoint(6, backup->height() / 2));
        QVERIFY(!backup->isChecked());
        QVERIFY(zktest::choose(find<QComboBox>(*w, "cbbCipher"), QStringLiteral("Blowfish")));
        QTest::mouseClick(find<QPushButton>(*w, "btnUpdateList"), Qt::LeftButton);
        setPasswords(*w, QStringLiteral("right"));
        runBatch(*w, "btnDecode", {"a_enc.txt", "b_enc.txt", "c_enc.txt"});

        QCOMPARE(readFile(in + "/a_enc.txt"), a); // replaced by its plaintext
        QCOMPARE(readFile(in + "/b_enc.txt"), bSealed);
        QCOMPARE(readFile(in + "/c_enc.txt"), damaged);
        QCOMPARE(QDir(in).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"a.txt", "a_enc.txt", "b.txt", "b_enc.txt", "c.txt", "c_enc.txt"}));
        // Three files: one summary, the good one not listed ("don't notify").
        QVERIFY(answers_.messages.isEmpty());
        const QString reason = QStringLiteral("wrong password or damaged file ") + w->text("IDS_50");
        const QList<QStringList> rows = zktest::tableRows(*w, "lstBatchResults");
        QCOMPARE(rows.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString file = QDir::toNativeSeparators(in + (i == 0 ? "/b_enc.txt" : "/c_enc.txt"));
            QCOMPARE(rows[i], (QStringList{file, QStringLiteral("FAILED: not decrypted"), reason}));
        }

        // The reason in Russian too, in the box of a one-file batch.
        answers_.messages.clear();
        showPage(*w, kOptionsPage);
        QVERIFY(zktest::choose(find<QComboBox>(*w, "lngcbb"), QStringLiteral("Russian")));
        showPage(*w, 0);
        QTest::mouseClick(find<QPushButton>(*w, "btnUpdateList"), Qt::LeftButton);
        setPasswords(*w, QStringLiteral("right"));
        runBatch(*w, "btnDecode", {"b_enc.txt"});
        QCOMPARE(answers_.messages.size(), 1);
        QVERIFY(answers_.messages[0].text.endsWith(QStringLiteral("неверный пароль или повреждённый файл") + kCrLf +
                                                   w->text("IDS_50")));
        QCOMPARE(readFile(in + "/b_enc.txt"), bSealed);
    }
};

QTEST_MAIN(TestSealedOption)
#include "test_sealed_option.moc"
