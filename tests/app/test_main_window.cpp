#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "main_window.h"
#include "path_edit.h"
#include "scripted_dialogs.h"
#include "ui_texts.h"
#include "window_driver.h"
#include "zelkora/core/settings/ini_file.h"

using zelkora::app::DialogResult;
using zelkora::app::MainWindow;
using zelkora::app::MessageIcon;
using zktest::choose;
using zktest::find;
using zktest::items;
using zktest::readFile;
using zktest::writeFile;

class TestMainWindow : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    ScriptedDialogs dialogs_;

    std::unique_ptr<MainWindow> make(QStringList args = {}, bool skins = false)
    {
        MainWindow::Environment env;
        env.arguments = std::move(args);
        env.appDir = dir_.path();
        env.presetsPath = dir_.filePath(QStringLiteral("configs.ini"));
        env.dialogs = &dialogs_;
        if (!skins)
            env.skinsDir = dir_.filePath(QStringLiteral("NoSkins"));
        return std::make_unique<MainWindow>(env);
    }
    QString settings() const { return dir_.filePath(QStringLiteral("zlk.ini")); }
    // The hash list serves the classic format: a first start writes sealed files and greys it.
    static void classicFormat(MainWindow& w) { zktest::find<QCheckBox>(w, "chkSealed")->setChecked(false); }

    // WCAG 2 contrast ratio of two colours.
    static double contrast(const QColor& a, const QColor& b)
    {
        auto luminance = [](const QColor& c) {
            auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

  private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        dialogs_.reset();
    }

    void startUpListsAndDefaults()
    {
        auto w = make();
        QCOMPARE(w->windowTitle(), QStringLiteral("Zelkora New Instance v1.0.2.38"));
        QCOMPARE(w->size(), QSize(467, 384));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(items(find<QComboBox>(*w, "cbbCipher")),
                 QStringList({"3DES", "Blowfish", "Cast128", "Cast256", "DES", "Ice", "Ice2", "IDEA", "Mars", "Misty1",
                              "RC2", "RC4", "Rijndael", "Serpent", "Tea", "Thin Ice", "Twofish"}));
        const QStringList hashes = {"Haval (256bit, 5 passes)",
                                    "MD4",
                                    "MD5",
                                    "RipeMD-128",
                                    "RipeMD-160",
                                    "SHA1",
                                    "SHA256",
                                    "SHA384",
                                    "SHA512",
                                    "Tiger"};
        QCOMPARE(items(find<QComboBox>(*w, "cbbHash")), hashes);
        QCOMPARE(items(find<QComboBox>(*w, "cbbHashStr")), hashes);
        auto* table = find<QTableWidget>(*w, "lstHashes");
        QCOMPARE(table->rowCount(), 10);
        for (int r = 0; r < 10; ++r) {
            QCOMPARE(table->item(r, 0)->text(), hashes[r]);
            QVERIFY(table->item(r, 1)->text().isEmpty());
        }
        QCOMPARE(find<QComboBox>(*w, "cbbCipher")->currentText(), QStringLiteral("3DES"));
        QCOMPARE(find<QComboBox>(*w, "cbbHash")->currentIndex(), 0);
        QCOMPARE(find<QComboBox>(*w, "cbbHashStr")->currentIndex(), 0);
        QCOMPARE(find<QLabel>(*w, "lblKeySize")->text(), QStringLiteral("24"));

        // A first start without zlk.ini.
        QVERIFY(find<QCheckBox>(*w, "chkClearPasses")->isChecked());
        QVERIFY(find<QCheckBox>(*w, "chkSealed")->isChecked());
        for (const char* name : {"chkDontNotify", "chkStayOnTop", "chkDelSource", "chkUseSkins", "chkCreateBak"})
            QVERIFY2(!find<QCheckBox>(*w, name)->isChecked(), name);
        QVERIFY(find<QRadioButton>(*w, "rgNameMode_0")->isChecked());
        QCOMPARE(find<QLineEdit>(*w, "edtSuffEnc")->text(), QStringLiteral("_enc"));
        QCOMPARE(find<QLineEdit>(*w, "edtSuffDec")->text(), QStringLiteral("_dec"));
        QVERIFY(!find<QLineEdit>(*w, "edtSuffEnc")->isEnabled());
        QCOMPARE(items(find<QComboBox>(*w, "lngcbb")), QStringList({"Russian", "English"}));
        QCOMPARE(find<QComboBox>(*w, "lngcbb")->currentIndex(), 0);
        QCOMPARE(find<QComboBox>(*w, "cbbPriority")->currentIndex(), 3);
        QCOMPARE(find<QComboBox>(*w, "cbbPriority")->currentText(), QStringLiteral("Нормальный"));
        QVERIFY(!find<QPushButton>(*w, "btnEncode")->isEnabled());
        QVERIFY(!find<QPushButton>(*w, "btnDecode")->isEnabled());
        QVERIFY(find<QCheckBox>(*w, "chkCreateBak")->isHidden());
        QCOMPARE(find<QSpinBox>(*w, "edtStrHashTimes")->value(), 1);
        QCOMPARE(find<QTabWidget>(*w, "pgcAll")->currentIndex(), 0);
        QCOMPARE(zelkora::app::withoutMnemonic(find<QTabWidget>(*w, "pgcAll")->tabText(4)),
                 QStringLiteral("Как пользоваться?"));
        QCOMPARE(find<QStatusBar>(*w, "stb")->currentMessage(), QStringLiteral("Ожидание..."));
        QCOMPARE(find<QPushButton>(*w, "btnEncode")->statusTip(),
                 QStringLiteral("Зашифровать выбранные файлы указанным ключом!"));
        QCOMPARE(find<QLineEdit>(*w, "edtPassOne")->placeholderText(), QStringLiteral("Введите ключ шифрования..."));
        QCOMPARE(find<zelkora::app::PathEdit>(*w, "edtOutDir")->placeholderText(),
                 QStringLiteral("Конечная папка не выбрана..."));
        QVERIFY(find<QPlainTextEdit>(*w, "mmoHowTo")
                    ->toPlainText()
                    .startsWith(QStringLiteral(
                        "Небольшое руководство по данной программе:\nВкладка \"Шифрование файлов\":\n")));
        QVERIFY(find<QLabel>(*w, "lblProgramSite")->text().contains(QStringLiteral("<a ")));
        QVERIFY(dialogs_.messages.isEmpty());
        for (const char* name :
             {"grpInput",     "edtInputDir", "lstSrcFiles",     "btnAll",          "btnUpdateList", "btnNone",
              "edtOutDir",    "pbDone",      "pbDoneAll",       "grpCrypt",        "lblCipher",     "lblHash",
              "lblKey",       "lblSize",     "btnReMemory",     "btnMemory",       "lblTotalSize",  "lblFilesSize",
              "lblPriority",  "grpPass",     "edtPassTwo",      "lblSrcString",    "edtSrcString",  "lblOutString",
              "edtOutString", "lblHashStr",  "chkNotAnsi",      "lblStrHashTimes", "pgStrDone",     "lblHashHint",
              "lblFile",      "edtHashFile", "lblFileHashHint", "grpSuff",         "rgNameMode",    "lblSuffEnc",
              "lblSuffDec",   "cbbSkin",     "lblLanguage",     "btnHelp",         "btnExit",       "tsFiles",
              "tsStrings",    "tsFileHash",  "tsOptions",       "tsHelp"})
            QVERIFY2(w->findChild<QWidget*>(QString::fromLatin1(name)), name);
    }

    void allSwitchOffersRc5AndRc6_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("count");
        QTest::newRow("none") << QStringList() << 17;
        QTest::newRow("/all") << QStringList({"/all"}) << 19;
        QTest::newRow("inside") << QStringList({"x/allx"}) << 19;
        QTest::newRow("capitals") << QStringList({"/ALL"}) << 17;
        QTest::newRow("second") << QStringList({"file", "/all"}) << 17;
    }
    void allSwitchOffersRc5AndRc6()
    {
        QFETCH(QStringList, args);
        QFETCH(int, count);
        auto w = make(args);
        auto* box = find<QComboBox>(*w, "cbbCipher");
        QCOMPARE(box->count(), count);
        QCOMPARE(box->findText("RC5") >= 0, count == 19);
        QCOMPARE(box->findText("RC6") >= 0, count == 19);
        if (count == 19)
            QCOMPARE(box->itemText(12), QStringLiteral("RC5"));
    }

    void keySizeFollowsBothLists()
    {
        auto w = make();
        classicFormat(*w);
        auto* cipher = find<QComboBox>(*w, "cbbCipher");
        auto* hash = find<QComboBox>(*w, "cbbHash");
        auto* size = find<QLabel>(*w, "lblKeySize");
        QVERIFY(choose(hash, "SHA1"));
        QVERIFY(choose(cipher, "Blowfish"));
        QCOMPARE(size->text(), QStringLiteral("20"));
        QVERIFY(choose(hash, "SHA512")); // a hash change updates it too
        QCOMPARE(size->text(), QStringLiteral("56"));
        QVERIFY(choose(cipher, "DES"));
        QCOMPARE(size->text(), QStringLiteral("8"));

        QTest::mouseClick(find<QLabel>(*w, "lblKey"), Qt::LeftButton);
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("Информация"));
        QCOMPARE(dialogs_.messages[0].text,
                 QStringLiteral("Эффективный размер ключа:\r\nколичество символов в пароле, необходимое для создания "
                                "более стойкого к расшифровке крипто-алгоритма!"));
        QVERIFY(dialogs_.messages[0].topmost);
        QCOMPARE(dialogs_.messages[0].owner, w.get());
    }

    void switchingLanguageKeepsExcludedTexts()
    {
        auto w = make();
        auto* suffix = find<QLineEdit>(*w, "edtSuffEnc");
        QTest::mouseClick(find<QRadioButton>(*w, "rgNameMode_1"), Qt::LeftButton);
        QTest::mouseClick(find<QRadioButton>(*w, "rgNameMode_0"), Qt::LeftButton);
        suffix->selectAll();
        QTest::keyClicks(suffix, "_mine");
        QVERIFY(choose(find<QComboBox>(*w, "cbbPriority"), QStringLiteral("Высокий")));
        QTest::mouseClick(find<QRadioButton>(*w, "rgNameMode_1"), Qt::LeftButton);
        const QString caption = w->windowTitle();

        QVERIFY(choose(find<QComboBox>(*w, "lngcbb"), "English"));
        QCOMPARE(zelkora::app::withoutMnemonic(find<QPushButton>(*w, "btnEncode")->text()), QStringLiteral("Encrypt"));
        QCOMPARE(find<QPushButton>(*w, "btnEncode")->toolTip(), QStringLiteral("Encrypt selected files with a key!"));
        QCOMPARE(zelkora::app::withoutMnemonic(find<QTabWidget>(*w, "pgcAll")->tabText(0)),
                 QStringLiteral("Files Encryption"));
        QCOMPARE(find<QTabWidget>(*w, "pgcAll")->tabToolTip(3), QStringLiteral("\"Options\" Tab"));
        QCOMPARE(find<QComboBox>(*w, "cbbCipher")->placeholderText(), QStringLiteral("Ecnryption algorithm"));
        QCOMPARE(find<QLabel>(*w, "lblSize")->text(), QStringLiteral(" symbols"));
        QCOMPARE(find<QStatusBar>(*w, "stb")->currentMessage(), QStringLiteral("Waiting..."));
        // No Russian left in the English window's empty boxes.
        static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
        for (QLineEdit* edit : w->findChildren<QLineEdit*>())
            QVERIFY2(!edit->placeholderText().contains(cyrillic), qPrintable(edit->objectName()));
        QVERIFY(find<QPlainTextEdit>(*w, "mmoHowTo")
                    ->toPlainText()
                    .endsWith(QStringLiteral(
                        "Options Tab:\n1) All options are simple, so it's very easy to configurete this program;")));
        // Kept: caption with version, suffixes, sizes, algorithm names, choices.
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(find<QLineEdit>(*w, "edtSuffEnc")->text(), QStringLiteral("_mine"));
        QCOMPARE(find<QLabel>(*w, "lblFilesSize")->text(), QStringLiteral("0"));
        QCOMPARE(find<QLabel>(*w, "lblKeySize")->text(), QStringLiteral("24"));
        QCOMPARE(find<QComboBox>(*w, "cbbCipher")->itemText(0), QStringLiteral("3DES"));
        QCOMPARE(find<QComboBox>(*w, "cbbPriority")->currentText(), QStringLiteral("High"));
        QVERIFY(find<QRadioButton>(*w, "rgNameMode_1")->isChecked());
        QCOMPARE(zelkora::app::withoutMnemonic(find<QRadioButton>(*w, "rgNameMode_1")->text()),
                 QStringLiteral("Replace an original file"));

        // A message built after the switch.
        find<QPushButton>(*w, "btnHelp")->click();
        QCOMPARE(dialogs_.messages.last().caption, QStringLiteral("Information"));
        QVERIFY(dialogs_.messages.last().text.endsWith(QStringLiteral("Unlocked algorithms RC5/RC6: No")));

        QVERIFY(choose(find<QComboBox>(*w, "lngcbb"), "Russian"));
        QCOMPARE(zelkora::app::withoutMnemonic(find<QPushButton>(*w, "btnEncode")->text()),
                 QStringLiteral("Зашифровать"));
        QCOMPARE(find<QComboBox>(*w, "cbbPriority")->currentText(), QStringLiteral("Высокий"));
    }

    void languageFileReplacesDataAndAddsALanguage()
    {
        writeFile(dir_.filePath("langs.ini"),
                  "[Russian]\nbtnEncode.Caption=Шифр\nIDS_6=Инфо\nIDS_11=Ошибка\n"
                  "[English]\nbtnEncode.Caption=Encrypt\n"
                  "[Deutsch]\nbtnEncode.Caption=Verschlüsseln\nbtnEncode.Hint=Ausgewählte Dateien verschlüsseln\n"
                  "IDS_6=Information\nlblKeySize.Caption=99\n");
        auto w = make();
        QCOMPARE(items(find<QComboBox>(*w, "lngcbb")), QStringList({"Russian", "English", "Deutsch"}));
        QCOMPARE(find<QPushButton>(*w, "btnEncode")->text(), QStringLiteral("Шифр"));
        QVERIFY(choose(find<QComboBox>(*w, "lngcbb"), QStringLiteral("Deutsch")));
        QCOMPARE(find<QPushButton>(*w, "btnEncode")->text(), QStringLiteral("Verschlüsseln"));
        QCOMPARE(find<QPushButton>(*w, "btnEncode")->statusTip(), QStringLiteral("Ausgewählte Dateien verschlüsseln"));
        QCOMPARE(find<QLabel>(*w, "lblKeySize")->text(), QStringLiteral("24")); // excluded item
        QCOMPARE(w->text("IDS_6"), QStringLiteral("Information"));
        QCOMPARE(w->text("IDS_11"), QStringLiteral("Ошибка")); // falls back to the default language
        QCOMPARE(w->text("IDS_38"), QString());                // not in the file: no text at all
    }

    // A language that lacks a control's text leaves the design text there; an
    // item list for an algorithm list never changes what its entries run.
    void partialLanguageFile()
    {
        writeFile(dir_.filePath("langs.ini"), "[Russian]\nIDS_6=Инфо\n"
                                              "[English]\nbtnEncode.Caption=Encrypt\n"
                                              "cbbCipher.Items=Zeta\\nYota\\nXi\n"
                                              "cbbHash.Items=One\\nTwo\n"
                                              "cbbPriority.Items=Idle\\nLow\n");
        auto w = make();
        classicFormat(*w);
        auto* lang = find<QComboBox>(*w, "lngcbb");
        for (const QString& language : {QStringLiteral("Russian"), QStringLiteral("English")}) {
            QVERIFY(choose(lang, language));
            QCOMPARE(zelkora::app::withoutMnemonic(find<QRadioButton>(*w, "rgNameMode_0")->text()),
                     QStringLiteral("Создавать новый (суффиксы)"));
            QCOMPARE(zelkora::app::withoutMnemonic(find<QRadioButton>(*w, "rgNameMode_1")->text()),
                     QStringLiteral("Заменять исходный файл"));
            QCOMPARE(find<QCheckBox>(*w, "chkClearPasses")->text().isEmpty(), false);
        }
        QCOMPARE(zelkora::app::withoutMnemonic(find<QPushButton>(*w, "btnEncode")->text()), QStringLiteral("Encrypt"));
        auto* cipher = find<QComboBox>(*w, "cbbCipher");
        QCOMPARE(cipher->itemText(0), QStringLiteral("3DES"));
        QVERIFY(choose(cipher, "Blowfish"));
        QVERIFY(choose(find<QComboBox>(*w, "cbbHash"), "SHA512"));
        QCOMPARE(find<QLabel>(*w, "lblKeySize")->text(), QStringLiteral("56")); // Blowfish's 448 bits
        QVERIFY(choose(cipher, "DES"));
        QCOMPARE(find<QLabel>(*w, "lblKeySize")->text(), QStringLiteral("8"));
        // Priorities are renamed in place; the choice stays.
        auto* priority = find<QComboBox>(*w, "cbbPriority");
        QCOMPARE(priority->itemText(0), QStringLiteral("Idle"));
        QCOMPARE(priority->count(), 7);
        QCOMPARE(priority->currentIndex(), 3);
    }

    // Qt's own texts (the boxes' buttons, the file dialogs) follow the window's language.
    void qtTextsFollowTheLanguage()
    {
        const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm");
        if (!QFile::exists(qm))
            QSKIP("Qt's Russian texts are not installed");
        auto w = make();
        const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        QVERIFY(cancel != QStringLiteral("Cancel"));
        QVERIFY(choose(find<QComboBox>(*w, "lngcbb"), "English"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QVERIFY(choose(find<QComboBox>(*w, "lngcbb"), "Russian"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
        w.reset();
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    void settingsLoadRunsHandlersOfChangedControls()
    {
        writeFile(settings(), "[Main]\r\nCreateNew=0\r\nCreateBak=0\r\nDontNotify=1\r\n");
        auto w = make();
        auto* bak = find<QCheckBox>(*w, "chkCreateBak");
        zktest::activate(*w); // new-file mode before: the change to replace mode ticks CreateBak
        QVERIFY(find<QRadioButton>(*w, "rgNameMode_1")->isChecked());
        QVERIFY(find<QCheckBox>(*w, "chkDontNotify")->isChecked());
        QVERIFY(bak->isChecked());
        QVERIFY(!bak->isHidden());
        QVERIFY(!find<QLineEdit>(*w, "edtSuffEnc")->isEnabled());
        w->waitForSaves();
        writeFile(settings(), "[Main]\r\nCreateNew=0\r\nCreateBak=0\r\n");
        zktest::visitOwnWindow(*w); // already in replace mode: CreateBak=0 applies
        QVERIFY(!bak->isChecked());
        QVERIFY(find<zelkora::app::PathEdit>(*w, "edtOutDir")->isHidden());

        // Back in new-file mode, the suffix boxes are enabled and DelSource ticks.
        w->waitForSaves();
        writeFile(settings(), "[Main]\r\nCreateNew=1\r\nSuffEnc=_x\r\nDelSource=1\r\nStayOnTop=1\r\n");
        zktest::visitOwnWindow(*w);
        QVERIFY(find<QRadioButton>(*w, "rgNameMode_0")->isChecked());
        QCOMPARE(find<QLineEdit>(*w, "edtSuffEnc")->text(), QStringLiteral("_x"));
        QVERIFY(find<QLineEdit>(*w, "edtSuffEnc")->isEnabled());
        QVERIFY(find<QCheckBox>(*w, "chkDelSource")->isChecked());
        QVERIFY(bak->isHidden());
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The changes asked for a save once the load was through; it wrote the loaded values.
        w->waitForSaves();
        zelkora::core::IniFile ini(settings());
        QVERIFY(ini.load());
        QCOMPARE(ini.readString("Main", "SuffEnc", ""), QStringLiteral("_x"));
        QCOMPARE(ini.readBool("Main", "CreateNew", false), true);
        QCOMPARE(ini.readBool("Main", "StayOnTop", false), true);
    }

    // "Lang" and "UseSkinIndex" decide; the stored names only help where the
    // position no longer fits the list.
    void settingsLanguageAndSkinByIndexThenName()
    {
        writeFile(dir_.filePath("langs.ini"), "[Russian]\nIDS_6=Инфо\n[English]\nIDS_6=Information\n"
                                              "[Deutsch]\nbtnExit.Caption=Beenden\n");
        QDir(dir_.path()).mkpath("Skins");
        for (const char* name : {"Alpha", "Beta", "zeta"})
            writeFile(dir_.filePath(QStringLiteral("Skins/%1.qss").arg(QLatin1String(name))), "QWidget { }");
        struct Case {
            const char* file;
            const char* language;
            const char* skin;
        };
        const Case cases[] = {
            // A valid index wins over another name.
            {"Lang=1\r\nLangName=Deutsch\r\nUseSkins=1\r\nUseSkinIndex=0\r\nSkinName=zeta\r\n", "Russian", "Alpha"},
            {"Lang=2\r\nLangName=Klingon\r\nUseSkins=1\r\nUseSkinIndex=1\r\nSkinName=nothing\r\n", "English", "Beta"},
            // Positions outside the lists: the names find their entries.
            {"Lang=5\r\nLangName=Deutsch\r\nUseSkins=1\r\nUseSkinIndex=7\r\nSkinName=zeta\r\n", "Deutsch", "zeta"},
        };
        for (const Case& c : cases) {
            writeFile(settings(), QByteArray("[Main]\r\n") + c.file);
            auto w = make({}, true);
            QCOMPARE(find<QComboBox>(*w, "lngcbb")->currentText(), QString::fromLatin1(c.language));
            QCOMPARE(find<QComboBox>(*w, "cbbSkin")->currentText(), QString::fromLatin1(c.skin));
        }
        auto w = make({}, true);
        QVERIFY(choose(find<QComboBox>(*w, "cbbSkin"), "Beta"));
        QVERIFY(choose(find<QComboBox>(*w, "lngcbb"), "English"));
        w->waitForSaves();
        zelkora::core::IniFile ini(settings());
        QVERIFY(ini.load());
        QCOMPARE(ini.readInteger("Main", "Lang", 0), 2);
        QCOMPARE(ini.readString("Main", "LangName", ""), QStringLiteral("English"));
        QCOMPARE(ini.readInteger("Main", "UseSkinIndex", -1), 1);
        QCOMPARE(ini.readString("Main", "SkinName", ""), QStringLiteral("Beta"));
    }

#ifdef Q_OS_UNIX
    // The presets live beside zlk.ini: a configs.ini an earlier version left in
    // the working folder (windows-1251, Cyrillic names) is read once. Settings
    // files the user made read-only are left alone: zlk.ini silently, the
    // preset save with its error box.
    void presetsBesideTheSettingsAndReadOnlyFiles()
    {
        QFile fixture(QStringLiteral(ZK_TEST_DATA_DIR "/fixtures/settings/configs-windows-1251.ini"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray legacy = fixture.readAll();
        const QString work = dir_.filePath("work");
        QDir().mkpath(work);
        writeFile(work + "/configs.ini", legacy);
        writeFile(settings(), "[Main]\r\nLang=1\r\n");

        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work));
        MainWindow::Environment env;
        env.appDir = dir_.path();
        env.settingsPath = settings();
        env.skinsDir = dir_.filePath(QStringLiteral("NoSkins"));
        env.dialogs = &dialogs_;
        auto w = std::make_unique<MainWindow>(env);
        QVERIFY(QDir::setCurrent(before));
        const QString presets = dir_.filePath("configs.ini");
        QCOMPARE(readFile(presets), legacy);

        dialogs_.inputs.push_back(QStringLiteral("работа аес"));
        QTest::mouseClick(find<QPushButton>(*w, "btnReMemory"), Qt::LeftButton);
        QCOMPARE(find<QComboBox>(*w, "cbbCipher")->currentIndex(), 15);
        QCOMPARE(find<QComboBox>(*w, "cbbHash")->currentIndex(), 8);
        QVERIFY(dialogs_.messages.isEmpty());

        QVERIFY(QFile::setPermissions(presets, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        dialogs_.inputs.push_back(QStringLiteral("Новая"));
        QTest::mouseClick(find<QPushButton>(*w, "btnMemory"), Qt::LeftButton);
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages[0].text, QStringLiteral("Ошибка создания ini-файла!"));
        QCOMPARE(readFile(presets), legacy);
        w.reset();

        const QByteArray stored = "[Main]\r\nLang=2\r\nDontNotify=1\r\n";
        writeFile(settings(), stored);
        QVERIFY(QFile::setPermissions(settings(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        dialogs_.reset();
        auto again = make();
        zktest::activate(*again);
        QCOMPARE(zelkora::app::withoutMnemonic(find<QPushButton>(*again, "btnExit")->text()), QStringLiteral("Exit"));
        QTest::mouseClick(find<QCheckBox>(*again, "chkStayOnTop"), Qt::LeftButton);
        find<QTabWidget>(*again, "pgcAll")->setCurrentIndex(3);
        again->close();
        again->waitForSaves();
        QCOMPARE(readFile(settings()), stored);
        QCOMPARE(dialogs_.messages.size(), 1); // only the closing question
        QVERIFY(QFile::setPermissions(settings(), QFile::ReadOwner | QFile::WriteOwner));
    }
#endif

    // A window closed before it was ever activated (from the taskbar, at logout)
    // shows and saves what zlk.ini holds, never the designed defaults.
    void closedBeforeActivationKeepsTheSettings()
    {
        const QByteArray stored = "[Main]\r\nClearPasses=0\r\nDontNotify=1\r\nLang=2\r\nStayOnTop=0\r\n"
                                  "UseSkins=0\r\nUseSkinIndex=0\r\nCreateBak=0\r\nCreateNew=1\r\nSuffEnc=_e\r\n"
                                  "SuffDec=_d\r\nDelSource=1\r\n";
        for (DialogResult answer : {DialogResult::No, DialogResult::Yes}) {
            writeFile(settings(), stored);
            auto w = make();
            QVERIFY(!w->isVisible());
            QCOMPARE(zelkora::app::withoutMnemonic(find<QPushButton>(*w, "btnExit")->text()), QStringLiteral("Exit"));
            QVERIFY(find<QCheckBox>(*w, "chkDontNotify")->isChecked());
            QCOMPARE(find<QLineEdit>(*w, "edtSuffEnc")->text(), QStringLiteral("_e"));
            dialogs_.answers.push_back(answer);
            w->close();
            w->waitForSaves();
            zelkora::core::IniFile ini(settings());
            QVERIFY(ini.load());
            QCOMPARE(ini.readInteger("Main", "Lang", 0), 2);
            QCOMPARE(ini.readBool("Main", "ClearPasses", true), false);
            QCOMPARE(ini.readBool("Main", "DontNotify", false), true);
            QCOMPARE(ini.readString("Main", "SuffEnc", ""), QStringLiteral("_e"));
            QCOMPARE(ini.readString("Main", "SuffDec", ""), QStringLiteral("_d"));
            QCOMPARE(ini.readBool("Main", "DelSource", false), true);
            QCOMPARE(ini.readBool("Main", "CreateBak", true), false);
        }
    }

    // A stored suffix that names a path is ignored like any bad value; the box takes no delimiter.
    void suffixNeverNamesAPath()
    {
        writeFile(settings(), "[Main]\r\nCreateNew=1\r\nSuffEnc=_x/../../escaped\r\nSuffDec=a\\b\r\n");
        auto w = make();
        zktest::activate(*w);
        auto* enc = find<QLineEdit>(*w, "edtSuffEnc");
        QCOMPARE(enc->text(), QStringLiteral("_enc"));
        QCOMPARE(find<QLineEdit>(*w, "edtSuffDec")->text(), QStringLiteral("_dec"));
        enc->setFocus();
        enc->selectAll();
        QTest::keyClicks(enc, "_a/b\\c");
        QCOMPARE(enc->text(), QStringLiteral("_abc"));
    }

    void badLanguageNumberKeepsTheRestOfTheFile()
    {
        writeFile(settings(), "[Main]\r\nClearPasses=0\r\nLang=7\r\nDontNotify=1\r\nCreateNew=0\r\nUserKey=kept\r\n");
        auto w = make();
        zktest::activate(*w);
        QCOMPARE(find<QComboBox>(*w, "lngcbb")->currentIndex(), 0);
        QCOMPARE(zelkora::app::withoutMnemonic(find<QPushButton>(*w, "btnExit")->text()), QStringLiteral("Выход"));
        QVERIFY(!find<QCheckBox>(*w, "chkClearPasses")->isChecked());
        QVERIFY(find<QCheckBox>(*w, "chkDontNotify")->isChecked());
        QVERIFY(find<QRadioButton>(*w, "rgNameMode_1")->isChecked());
        QVERIFY(dialogs_.messages.isEmpty());
        find<QTabWidget>(*w, "pgcAll")->setCurrentIndex(1);
        w->waitForSaves();
        const QString text = QString::fromUtf8(readFile(settings()));
        QVERIFY(text.contains("Lang=1\r\n"));
        QVERIFY(text.contains("UserKey=kept\r\n"));
        QVERIFY(text.contains("CreateNew=0\r\n"));

        writeFile(settings(), "[Main]\r\nLang=2\r\n");
        zktest::visitOwnWindow(*w);
        QCOMPARE(find<QComboBox>(*w, "lngcbb")->currentIndex(), 1);
        QCOMPARE(zelkora::app::withoutMnemonic(find<QPushButton>(*w, "btnExit")->text()), QStringLiteral("Exit"));
    }

    void savesSkipTheFileHashPage()
    {
        auto w = make();
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(2).center());
        QCOMPARE(pages->currentIndex(), 2);
        w->waitForSaves();
        QVERIFY(!QFile::exists(settings()));
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(3).center());
        w->waitForSaves();
        QVERIFY(QFile::exists(settings()));
    }

    // Option edits are saved as they are made: neither a box of this program
    // nor a visit to another application throws them away.
    void optionEditsSurviveBoxesAndApplicationSwitches()
    {
        writeFile(settings(), "[Main]\r\nCreateNew=1\r\nSuffEnc=_old\r\nDontNotify=0\r\n");
        auto w = make();
        zktest::activate(*w);
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        auto* suffix = find<QLineEdit>(*w, "edtSuffEnc");
        QCOMPARE(suffix->text(), QStringLiteral("_old"));
        pages->setCurrentIndex(3); // a shown window takes clicks where its controls are shown
        suffix->setFocus();
        suffix->selectAll();
        QTest::keyClicks(suffix, "_new");
        QTest::mouseClick(find<QCheckBox>(*w, "chkDontNotify"), Qt::LeftButton);
        QTest::mouseClick(find<QRadioButton>(*w, "rgNameMode_1"), Qt::LeftButton);
        pages->setCurrentIndex(0);
        QTest::mouseClick(find<QCheckBox>(*w, "chkCreateBak"), Qt::LeftButton); // unticked
        QVERIFY(!find<QCheckBox>(*w, "chkCreateBak")->isChecked());

        find<QPushButton>(*w, "btnHelp")->click(); // the About box
        zktest::visitOwnWindow(*w);
        zktest::visitOtherApplication(*w);
        QVERIFY(find<QCheckBox>(*w, "chkDontNotify")->isChecked());
        QVERIFY(find<QRadioButton>(*w, "rgNameMode_1")->isChecked());
        QVERIFY(!find<QCheckBox>(*w, "chkCreateBak")->isChecked());
        pages->setCurrentIndex(3);
        QTest::mouseClick(find<QRadioButton>(*w, "rgNameMode_0"), Qt::LeftButton);
        QCOMPARE(suffix->text(), QStringLiteral("_new"));
        w->waitForSaves();
        zelkora::core::IniFile ini(settings());
        QVERIFY(ini.load());
        QCOMPARE(ini.readString("Main", "SuffEnc", ""), QStringLiteral("_new"));
        QCOMPARE(ini.readBool("Main", "DontNotify", false), true);
        QCOMPARE(ini.readBool("Main", "CreateBak", true), false);
    }

    void closingSavesAndAsks()
    {
        auto w = make();
        auto* pages = find<QTabWidget>(*w, "pgcAll");
        pages->setCurrentIndex(2); // file hash page: no save on closing
        dialogs_.answers.push_back(DialogResult::No);
        QVERIFY(!w->close());
        w->waitForSaves();
        QVERIFY(!QFile::exists(settings()));
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("Вопрос"));
        QCOMPARE(dialogs_.messages[0].text, QStringLiteral("Вы точно хотите выйти из программы?"));
        QCOMPARE(dialogs_.messages[0].icon, MessageIcon::Question);

        pages->setCurrentIndex(1); // one save for the page change
        w->waitForSaves();
        QFile::remove(settings());
        dialogs_.answers.push_back(DialogResult::No);
        QVERIFY(!w->close()); // answered No: saved all the same
        w->waitForSaves();
        QVERIFY(QFile::exists(settings()));

        QSignalSpy confirmed(w.get(), &MainWindow::closeConfirmed);
        dialogs_.answers.push_back(DialogResult::Yes);
        find<QPushButton>(*w, "btnExit")->click();
        QCOMPARE(confirmed.count(), 1);
        QVERIFY(!w->findChild<QSystemTrayIcon*>("trIcon")->isVisible());
    }

    void presets()
    {
        auto w = make();
        classicFormat(*w);
        auto* cipher = find<QComboBox>(*w, "cbbCipher");
        auto* hash = find<QComboBox>(*w, "cbbHash");
        auto* memory = find<QPushButton>(*w, "btnMemory");
        auto* recall = find<QPushButton>(*w, "btnReMemory");
        QVERIFY(choose(cipher, "Serpent"));
        QVERIFY(choose(hash, "SHA256"));
        dialogs_.inputs.push_back(QStringLiteral("Work"));
        memory->click();
        QCOMPARE(dialogs_.inputCaptions.last(), QStringLiteral("Сохранение настроек"));
        QVERIFY(dialogs_.messages.isEmpty());

        QVERIFY(choose(cipher, "Blowfish"));
        QVERIFY(choose(hash, "SHA1"));
        dialogs_.inputs.push_back(QStringLiteral("wORK"));
        recall->click();
        QCOMPARE(dialogs_.inputCaptions.last(), QStringLiteral("Загрузка настроек"));
        QCOMPARE(cipher->currentText(), QStringLiteral("Serpent"));
        QCOMPARE(hash->currentText(), QStringLiteral("SHA256"));
        QCOMPARE(find<QLabel>(*w, "lblKeySize")->text(), QStringLiteral("32")); // follows the loaded choice
        QVERIFY(dialogs_.messages.isEmpty());

        // Load offers the names stored, in the order saved, each once.
        dialogs_.inputs.push_back(QStringLiteral("Дом"));
        memory->click();
        dialogs_.inputs.push_back(QStringLiteral("WORK"));
        memory->click();
        dialogs_.inputs.push_back(QStringLiteral("дом"));
        recall->click();
        QCOMPARE(dialogs_.offered.last(), QStringList({"Work", "Дом"}));
        QVERIFY(dialogs_.messages.isEmpty());

        // A name never saved: the first entries, and a warning that says so.
        dialogs_.inputs.push_back(QStringLiteral("other "));
        recall->click();
        QCOMPARE(cipher->currentIndex(), 0);
        QCOMPARE(hash->currentIndex(), 0);
        QCOMPARE(find<QLabel>(*w, "lblKeySize")->text(), QStringLiteral("24"));
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("Предупреждение"));
        QCOMPARE(dialogs_.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(dialogs_.messages[0].text,
                 QStringLiteral("Настройка \"other\" не найдена.\r\nЗагружены значения по-умолчанию."));
        dialogs_.messages.clear();

        // Cancel in either name box: no box, nothing changes.
        QVERIFY(choose(cipher, "Mars"));
        const QByteArray stored = readFile(dir_.filePath("configs.ini"));
        dialogs_.inputs.push_back(std::nullopt);
        memory->click();
        dialogs_.inputs.push_back(std::nullopt);
        recall->click();
        QVERIFY(dialogs_.messages.isEmpty());
        QCOMPARE(cipher->currentText(), QStringLiteral("Mars"));
        QCOMPARE(readFile(dir_.filePath("configs.ini")), stored);

        // Empty identifiers are still refused with the warning.
        dialogs_.inputs.push_back(QString());
        memory->click();
        dialogs_.inputs.push_back(QString());
        recall->click();
        QCOMPARE(dialogs_.messages.size(), 2);
        QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("Предупреждение"));
        QCOMPARE(dialogs_.messages[0].text,
                 QStringLiteral("Идентификатор не введен!\r\nНастройки сохранены не будут."));
        QCOMPARE(dialogs_.messages[1].text,
                 QStringLiteral("Идентификатор не введен!\r\nНастройки загружены не будут."));
        QCOMPARE(dialogs_.messages[1].icon, MessageIcon::Warning);
        QCOMPARE(cipher->currentText(), QStringLiteral("Mars"));

        // In English too.
        QVERIFY(choose(find<QComboBox>(*w, "lngcbb"), QStringLiteral("English")));
        dialogs_.messages.clear();
        dialogs_.inputs.push_back(QStringLiteral("nowhere"));
        recall->click();
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("Warning"));
        QCOMPARE(dialogs_.messages[0].text,
                 QStringLiteral("No setting named \"nowhere\" is saved.\r\nDefault settings are loaded."));
    }

    // The real Load box: an editable drop-down list of the stored names; one
    // is picked with the keyboard, or another typed.
    void presetBoxOffersTheNames()
    {
        zelkora::app::WidgetDialogs dialogs;
        for (const bool typed : {false, true}) {
            QStringList shown;
            bool editable = false;
            QTimer::singleShot(0, [&] {
                QWidget* box = nullptr;
                QTRY_VERIFY((box = QApplication::activeModalWidget()) != nullptr);
                auto* list = box->findChild<QComboBox*>();
                QVERIFY(list);
                shown = items(list);
                editable = list->isEditable();
                if (typed) {
                    list->lineEdit()->selectAll();
                    QTest::keyClicks(list->lineEdit(), "new one");
                } else {
                    QTest::keyClick(list, Qt::Key_Down);
                    QCOMPARE(list->currentText(), QStringLiteral("Дом"));
                }
                auto* ok = box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                QTest::mouseClick(ok, Qt::LeftButton);
            });
            const auto id = dialogs.inputItem(nullptr, QStringLiteral("Load"), QStringLiteral("ID:"),
                                              {QStringLiteral("Work"), QStringLiteral("Дом")}, QStringLiteral("Work"));
            QCOMPARE(shown, QStringList({"Work", "Дом"}));
            QVERIFY(editable);
            QCOMPARE(id, std::optional<QString>(typed ? QStringLiteral("new one") : QStringLiteral("Дом")));
        }
    }

    // Save and load treat a name alike; a name the file cannot hold is refused
    // with a message; saving again never adds a second section.
    void presetNames_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<bool>("holdable");
        QTest::newRow("plain") << "work"
                               << "WORK" << true;
        QTest::newRow("inner blank") << "my work"
                                     << "My Work" << true;
        QTest::newRow("leading blank") << " work"
                                       << "work" << true;
        QTest::newRow("trailing blank") << "work "
                                        << " work " << true;
        QTest::newRow("cyrillic") << "Работа"
                                  << "работа" << true;
        QTest::newRow("open bracket") << "a[b"
                                      << "a[b" << false;
        QTest::newRow("close bracket") << "[work]"
                                       << "[work]" << false;
        QTest::newRow("line break") << "a\nb"
                                    << "a\nb" << false;
        QTest::newRow("blanks only") << "   "
                                     << "   " << false;
    }
    void presetNames()
    {
        QFETCH(QString, saved);
        QFETCH(QString, loaded);
        QFETCH(bool, holdable);
        auto w = make();
        auto* cipher = find<QComboBox>(*w, "cbbCipher");
        for (int round = 0; round < 2; ++round) {
            QVERIFY(choose(cipher, "Mars"));
            dialogs_.inputs.push_back(saved);
            find<QPushButton>(*w, "btnMemory")->click();
        }
        QCOMPARE(dialogs_.messages.size(), holdable ? 0 : 2);
        if (holdable) {
            zelkora::core::IniFile ini(dir_.filePath("configs.ini"));
            QVERIFY(ini.load());
            QCOMPARE(ini.sections().size(), 1); // saved twice, one section
        } else {
            QVERIFY(!QFile::exists(dir_.filePath("configs.ini")));
        }
        QVERIFY(choose(cipher, "Tea"));
        dialogs_.messages.clear();
        dialogs_.inputs.push_back(loaded);
        find<QPushButton>(*w, "btnReMemory")->click();
        QCOMPARE(cipher->currentText(), holdable ? QStringLiteral("Mars") : QStringLiteral("Tea"));
        QCOMPARE(dialogs_.messages.size(), holdable ? 0 : 1);
    }

    void presetOutsideTheListLoadsTheDefault()
    {
        writeFile(dir_.filePath("configs.ini"), "[big]\r\nCipher=18\r\nHash=2\r\n");
        auto w = make(); // 17 ciphers: index 18 (Twofish with RC5/RC6 listed) lies outside
        auto* cipher = find<QComboBox>(*w, "cbbCipher");
        QVERIFY(choose(cipher, "Mars"));
        dialogs_.inputs.push_back(QStringLiteral("BIG"));
        find<QPushButton>(*w, "btnReMemory")->click();
        QCOMPARE(cipher->currentIndex(), 0); // never left without a selection
        QCOMPARE(find<QComboBox>(*w, "cbbHash")->currentIndex(), 2);
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages[0].text,
                 QStringLiteral("Ошибка загрузки из ini-файла!\r\nЗагружены значения по-умолчанию."));

        auto all = make({"/all"});
        dialogs_.inputs.push_back(QStringLiteral("big"));
        find<QPushButton>(*all, "btnReMemory")->click();
        QCOMPARE(find<QComboBox>(*all, "cbbCipher")->currentText(), QStringLiteral("Twofish"));
    }

    // A preset names its algorithms too: saved with RC5 and RC6 listed, it loads
    // the same cipher without them; older readers still go by the positions.
    void presetKeepsItsAlgorithmAcrossLists()
    {
        auto all = make({"/all"});
        classicFormat(*all);
        QVERIFY(choose(find<QComboBox>(*all, "cbbCipher"), "Rijndael"));
        QVERIFY(choose(find<QComboBox>(*all, "cbbHash"), "Tiger"));
        dialogs_.inputs.push_back(QStringLiteral("aes"));
        find<QPushButton>(*all, "btnMemory")->click();
        zelkora::core::IniFile ini(dir_.filePath("configs.ini"));
        QVERIFY(ini.load());
        QCOMPARE(ini.readInteger("aes", "Cipher", -1), 14);
        QCOMPARE(ini.readString("aes", "CipherName", ""), QStringLiteral("Rijndael"));
        QCOMPARE(ini.readString("aes", "HashName", ""), QStringLiteral("Tiger"));
        // The classic format, saved in the background, is on the disk before the next start reads it.
        all->waitForSaves();

        auto plain = make();
        dialogs_.inputs.push_back(QStringLiteral("aes"));
        find<QPushButton>(*plain, "btnReMemory")->click();
        QCOMPARE(find<QComboBox>(*plain, "cbbCipher")->currentText(), QStringLiteral("Rijndael"));
        QCOMPARE(find<QComboBox>(*plain, "cbbHash")->currentText(), QStringLiteral("Tiger"));
        QCOMPARE(find<QLabel>(*plain, "lblKeySize")->text(), QStringLiteral("24"));
    }

    void presetWriteFailureIsReported()
    {
        MainWindow::Environment env;
        env.appDir = dir_.path();
        env.presetsPath = dir_.filePath("missing/folder/configs.ini");
        env.skinsDir = dir_.filePath("NoSkins");
        env.dialogs = &dialogs_;
        MainWindow w(env);
        dialogs_.inputs.push_back(QStringLiteral("x"));
        find<QPushButton>(w, "btnMemory")->click();
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(dialogs_.messages[0].text, QStringLiteral("Ошибка создания ini-файла!"));
        QCOMPARE(dialogs_.messages[0].icon, MessageIcon::Error);
    }

    // Minimizing goes to the tray where there is one: the window is hidden for
    // good (no empty frame is mapped again), the balloon tells how to come back.
    void minimizeToTheTray()
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("no system tray on this desktop");
        auto w = make();
        QSignalSpy balloons(w.get(), &MainWindow::trayBalloonShown);
        auto* tray = w->findChild<QSystemTrayIcon*>("trIcon");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->showMinimized();
        QTRY_COMPARE(balloons.count(), 1);
        QTest::qWait(0);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->isMinimized());
        QVERIFY(tray->isVisible());
        QCOMPARE(balloons[0][0].toString(), QStringLiteral("Подсказка"));
        QVERIFY(balloons[0][1].toString().startsWith(QStringLiteral("Программа свернута в трей...\n")));
        QCOMPARE(tray->toolTip(), QStringLiteral("Zelkora v1.0.2.38"));
        // A single click restores (all a StatusNotifier tray reports); the rest
        // of a double click, arriving after, acts no more.
        emit tray->activated(QSystemTrayIcon::Trigger);
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(w->isVisible());
        QVERIFY(!tray->isVisible());
        w->showMinimized();
        QTRY_VERIFY(!w->isVisible());
        QTRY_VERIFY(tray->isVisible());
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(w->isVisible());
        QVERIFY(!tray->isVisible());
        QTRY_COMPARE(balloons.count(), 2);
        balloons.removeLast();
        w->showMinimized();
        QTRY_COMPARE(balloons.count(), 2);
        QCOMPARE(balloons[1][0].toString(), QStringLiteral("Zelkora v1.0.2.38"));
        w->findChild<QAction*>("Show1")->trigger();
        QTRY_VERIFY(w->isVisible());
        QVERIFY(!tray->isVisible());
        QCOMPARE(w->findChild<QMenu*>("pmTray")->defaultAction(), w->findChild<QAction*>("Show1"));
    }

    // A first start speaks the user's language: Russian under a Russian
    // locale, English under any other. A stored "Lang" decides afterwards, and
    // the first save stores the language chosen.
    void firstStartLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("stored"); // zlk.ini; empty: none, a first start
        QTest::addColumn<int>("language");      // item of lngcbb: 0 Russian, 1 English

        QTest::newRow("ru_RU, first start") << "ru_RU" << QByteArray() << 0;
        QTest::newRow("en_US, first start") << "en_US" << QByteArray() << 1;
        QTest::newRow("de_DE, first start") << "de_DE" << QByteArray() << 1;
        QTest::newRow("C, first start") << "C" << QByteArray() << 1;
        QTest::newRow("en_US, Lang=1 stored") << "en_US" << QByteArray("[Main]\r\nLang=1\r\n") << 0;
        QTest::newRow("ru_RU, Lang=2 stored") << "ru_RU" << QByteArray("[Main]\r\nLang=2\r\n") << 1;
        QTest::newRow("en_US, a file without Lang") << "en_US" << QByteArray("[Main]\r\nDontNotify=1\r\n") << 0;
    }
    void firstStartLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, stored);
        QFETCH(int, language);
        const QLocale pinned;
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(pinned); });
        if (!stored.isEmpty())
            writeFile(settings(), stored);

        auto w = make();
        zktest::activate(*w);
        QCOMPARE(find<QComboBox>(*w, "lngcbb")->currentIndex(), language);
        QCOMPARE(zelkora::app::withoutMnemonic(find<QPushButton>(*w, "btnEncode")->text()),
                 language == 0 ? QStringLiteral("Зашифровать") : QStringLiteral("Encrypt"));
        QCOMPARE(find<QStatusBar>(*w, "stb")->currentMessage(),
                 language == 0 ? QStringLiteral("Ожидание...") : QStringLiteral("Waiting..."));

        auto* tabs = find<QTabWidget>(*w, "pgcAll")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        w->waitForSaves();
        zelkora::core::IniFile ini(settings());
        QVERIFY(ini.load());
        QCOMPARE(ini.readInteger("Main", "Lang", 0), language + 1);
    }

    void windowChrome()
    {
        auto w = make();
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        // Results beside their sources: the output box shows nothing, not a lone delimiter.
        auto* out = find<zelkora::app::PathEdit>(*w, "edtOutDir");
        QTest::mouseClick(find<QRadioButton>(*w, "rgNameMode_1"), Qt::LeftButton);
        zktest::activate(*w);
        QCOMPARE(out->text(), QString());
        QVERIFY(out->isHidden());

        // Moved near an edge of the screen's work area, the window snaps to it.
        const QRect area = w->screen()->availableGeometry();
        w->move(area.left() + 6, area.top() + 100);
        QTRY_COMPARE(w->frameGeometry().left(), area.left());
        w->move(area.left() + 100, area.top() + 100);
        QTRY_COMPARE(w->frameGeometry().topLeft(), QPoint(area.left() + 100, area.top() + 100));
    }

    void aboutBox_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("last");
        QTest::newRow("plain") << QStringList() << QStringLiteral("Разблокированы алгоритмы RC5/RC6: Нет");
        QTest::newRow("all") << QStringList({"/all"}) << QStringLiteral("Разблокированы алгоритмы RC5/RC6: Да");
    }
    void aboutBox()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, last);
        auto w = make(args);
        QTest::mouseClick(find<QPushButton>(*w, "btnHelp"), Qt::LeftButton);
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("Информация"));
        QCOMPARE(dialogs_.messages[0].icon, MessageIcon::Information);
        QCOMPARE(dialogs_.messages[0].text, QStringLiteral("Программа: Zelkora (New Instance);\r\n"
                                                           "Текущая версия: v1.0.2.38;\r\n"
                                                           "Автор: Zelkora Team;\r\n\r\n") +
                                                last);
    }

    void hiddenKeyCombination()
    {
        auto w = make();
        QWidget* target = find<QLineEdit>(*w, "edtPassOne");
        QTest::keyClick(target, Qt::Key_H, Qt::AltModifier);
        QTest::keyClick(target, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QTest::keyClick(target, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(dialogs_.messages.isEmpty());
        QTest::keyClick(target, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("Пасхальное яйцо"));
        QCOMPARE(dialogs_.messages[0].icon, MessageIcon::Error);
        QCOMPARE(dialogs_.messages[0].text,
                 QStringLiteral("Вы нашли пасхальное яйцо!\r\nДля того, чтобы разблокировать алгоритмы RC5/RC6,\r\n"
                                "необходимо запустить программу с ключом /all.\r\nБольше так не делайте!!! =)"));
        // Any page: the window sees the key first.
        QTest::keyClick(find<QTableWidget>(*w, "lstHashes"), Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(dialogs_.messages.size(), 2);
        // The same key under the Russian layout.
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent er(type, 0x0420, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("Р"));
            QCoreApplication::sendEvent(target, &er);
        }
        QCOMPARE(dialogs_.messages.size(), 3);
        // Ctrl or Alt let go before H: one box, and none for the keys released after.
        for (const Qt::Key first : {Qt::Key_Control, Qt::Key_Alt}) {
            const auto rest = first == Qt::Key_Control ? Qt::AltModifier : Qt::ControlModifier;
            const auto size = dialogs_.messages.size();
            QTest::keyPress(target, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
            QTest::keyRelease(target, first, rest);
            QCOMPARE(dialogs_.messages.size(), size + 1);
            QTest::keyRelease(target, Qt::Key_H, rest);
            QTest::keyRelease(target, first == Qt::Key_Control ? Qt::Key_Alt : Qt::Key_Control, Qt::NoModifier);
            QCOMPARE(dialogs_.messages.size(), size + 1);
        }
        // Another key pressed in between: no box.
        QTest::keyPress(target, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyPress(target, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyRelease(target, Qt::Key_Control, Qt::AltModifier);
        QCOMPARE(dialogs_.messages.size(), 5);
    }

    void skinsOnAndOff()
    {
        QDir(dir_.path()).mkpath("Skins");
        writeFile(dir_.filePath("Skins/zeta.qss"), "QWidget { color: red; }");
        writeFile(dir_.filePath("Skins/Alpha.qss"), "QWidget { color: blue; }");
        auto w = make({}, true);
        auto* skin = find<QComboBox>(*w, "cbbSkin");
        auto* use = find<QCheckBox>(*w, "chkUseSkins");
        QVERIFY(skin->isEnabled());
        QVERIFY(use->isEnabled());
        QCOMPARE(items(skin), QStringList({"Alpha", "zeta"}));
        QCOMPARE(skin->currentIndex(), 0);
        QVERIFY(!w->styleSheet().contains("color"));
        QTest::mouseClick(use, Qt::LeftButton);
        QVERIFY(w->styleSheet().contains(QStringLiteral("QWidget { color: blue; }")));
        QVERIFY(choose(skin, "zeta"));
        QVERIFY(w->styleSheet().contains(QStringLiteral("QWidget { color: red; }")));
        QTest::mouseClick(use, Qt::LeftButton);
        QVERIFY(!w->styleSheet().contains("color"));

        // From the settings: on, with the second skin.
        w->waitForSaves();
        writeFile(settings(), "[Main]\r\nUseSkins=1\r\nUseSkinIndex=1\r\n");
        QVERIFY(choose(skin, "Alpha"));
        w->waitForSaves();
        writeFile(settings(), "[Main]\r\nUseSkins=1\r\nUseSkinIndex=1\r\n");
        zktest::activate(*w);
        QVERIFY(use->isChecked());
        QCOMPARE(skin->currentText(), QStringLiteral("zeta"));
        QVERIFY(w->styleSheet().contains(QStringLiteral("QWidget { color: red; }")));
        w->waitForSaves();

        auto bare = make();
        QVERIFY(!find<QComboBox>(*bare, "cbbSkin")->isEnabled());
        QVERIFY(!find<QCheckBox>(*bare, "chkUseSkins")->isEnabled());
        zktest::activate(*bare); // UseSkins=1 in the file, but no skins folder
        QVERIFY(!find<QCheckBox>(*bare, "chkUseSkins")->isChecked());
        QVERIFY(!bare->styleSheet().contains("color"));
    }

    void statusBarShowsHints()
    {
        auto w = make();
        auto* stb = find<QStatusBar>(*w, "stb");
        auto* button = find<QPushButton>(*w, "btnDecode");
        QStatusTipEvent tip(button->statusTip());
        QCoreApplication::sendEvent(button, &tip);
        QCOMPARE(stb->currentMessage(), QStringLiteral("Расшифровать выбранные файлы указанным ключом!"));
        QStatusTipEvent none{QString()};
        QCoreApplication::sendEvent(button, &none);
        QCOMPARE(stb->currentMessage(), QStringLiteral("Ожидание..."));

        // A page's hint while the mouse rests on its tab.
        QTabBar* tabs = find<QTabWidget>(*w, "pgcAll")->tabBar();
        const QPointF at = tabs->tabRect(3).center();
        QHoverEvent hover(QEvent::HoverMove, at, at, at);
        QCoreApplication::sendEvent(tabs, &hover);
        QCOMPARE(stb->currentMessage(), QStringLiteral("Вкладка \"Опции\""));
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), at);
        QCoreApplication::sendEvent(tabs, &leave);
        QCOMPARE(stb->currentMessage(), QStringLiteral("Ожидание..."));
    }

    void namingModeAndDeleteSources()
    {
        auto w = make();
        auto* del = find<QCheckBox>(*w, "chkDelSource");
        auto* bak = find<QCheckBox>(*w, "chkCreateBak");
        auto* out = find<zelkora::app::PathEdit>(*w, "edtOutDir");
        QTest::mouseClick(del, Qt::LeftButton);
        QVERIFY(del->isChecked());
        QTest::mouseClick(find<QRadioButton>(*w, "rgNameMode_1"), Qt::LeftButton); // replace mode
        QVERIFY(!del->isChecked());
        QVERIFY(bak->isChecked());
        QVERIFY(!bak->isHidden());
        QVERIFY(out->isHidden());
        QTest::mouseClick(del, Qt::LeftButton); // back to new-file mode
        QVERIFY(find<QRadioButton>(*w, "rgNameMode_0")->isChecked());
        QVERIFY(!bak->isChecked());
        QVERIFY(bak->isHidden());
        QVERIFY(!out->isHidden());
        QVERIFY(find<QLineEdit>(*w, "edtSuffDec")->isEnabled());

        // Activation in replace mode empties and hides the output folder box.
        QTest::mouseClick(find<QRadioButton>(*w, "rgNameMode_1"), Qt::LeftButton);
        out->setText(QStringLiteral("/tmp/"));
        out->show();
        zktest::activate(*w);
        QVERIFY(out->isHidden());
        QCOMPARE(out->text(), QString());
    }

    void stayOnTopSavesAndExitFromTheTrayMenu()
    {
        auto w = make();
        QTest::mouseClick(find<QCheckBox>(*w, "chkStayOnTop"), Qt::LeftButton);
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        w->waitForSaves();
        QVERIFY(readFile(settings()).contains("StayOnTop=1"));

        QSignalSpy confirmed(w.get(), &MainWindow::closeConfirmed);
        dialogs_.answers.push_back(DialogResult::No);
        w->findChild<QAction*>("Exit1")->trigger(); // handled once the menu's event is over
        QTRY_COMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(confirmed.count(), 0);
        dialogs_.answers.push_back(DialogResult::Yes);
        w->findChild<QAction*>("Exit1")->trigger();
        QTRY_COMPARE(confirmed.count(), 1);
        QCOMPARE(dialogs_.messages.last().text, QStringLiteral("Вы точно хотите выйти из программы?"));
    }

    // Every caption fits its control and no two controls cover each other, in
    // both languages and every shipped skin; a skin keeps the window's fonts.
    // The tests run this again at 150% and 200% (QT_SCALE_FACTOR), where the
    // icons must also be drawn from pictures made for that scale, not enlarged.
    void captionsFitInEveryLanguageAndSkin()
    {
        const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/Skins");
        if (QDir(shipped).entryList({"*.qss"}, QDir::Files).isEmpty())
            QSKIP("no skins beside the binary");
        MainWindow::Environment env;
        env.appDir = dir_.path();
        env.skinsDir = shipped;
        env.dialogs = &dialogs_;
        MainWindow w(env);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int size = QFontInfo(w.font()).pixelSize();
        const double scale =
            qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
        QCOMPARE(w.devicePixelRatio(), scale);
        const int iconSide = static_cast<int>(std::ceil(16 * scale));
        QVERIFY(w.windowIcon().pixmap(QSize(16, 16), scale).width() >= iconSide);
        for (auto* picker : w.findChildren<QToolButton*>()) {
            const QSize side = picker->iconSize();
            if (!picker->icon().isNull())
                QVERIFY2(picker->icon().pixmap(side, scale).width() >=
                             static_cast<int>(std::ceil(side.width() * scale)),
                         qPrintable(picker->parentWidget()->objectName() + " has a blurred icon"));
        }
        // The File Hash key column shows whole names ("Haval (256bit, 5 passes)").
        auto* hashes = find<QTableWidget>(w, "lstHashes");
        const int cellMargin = 2 * (hashes->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, hashes) + 1);

        auto* skin = find<QComboBox>(w, "cbbSkin");
        auto* use = find<QCheckBox>(w, "chkUseSkins");
        QStringList skins = items(skin);
        skins.prepend(QString()); // no skin
        for (const QString& language : {QStringLiteral("Russian"), QStringLiteral("English")}) {
            QVERIFY(choose(find<QComboBox>(w, "lngcbb"), language));
            for (const QString& name : skins) {
                if (!name.isEmpty())
                    QVERIFY(choose(skin, name));
                if (use->isChecked() == name.isEmpty())
                    QTest::mouseClick(use, Qt::LeftButton);
                QApplication::processEvents();
                const QString where = language + u'/' + (name.isEmpty() ? QStringLiteral("plain") : name);
                for (int row = 0; row < hashes->rowCount(); ++row) {
                    const QString key = hashes->item(row, 0)->text();
                    QVERIFY2(hashes->fontMetrics().horizontalAdvance(key) + cellMargin <= hashes->columnWidth(0),
                             qPrintable(where + " cuts the key " + key));
                }
                // Placeholders are readable on their boxes: 4.5:1 in a skin.
                for (auto* box : w.findChildren<QLineEdit*>()) {
                    if (name.isEmpty() || box->placeholderText().isEmpty() || !box->isEnabled())
                        continue;
                    const QPalette& p = box->palette();
                    QVERIFY2(contrast(p.color(QPalette::PlaceholderText), p.color(QPalette::Base)) >= 4.5,
                             qPrintable(where + " placeholder of " + box->parentWidget()->objectName() + "/" +
                                        box->objectName()));
                }
                for (QWidget* c : w.findChildren<QWidget*>()) {
                    if (c->objectName().isEmpty() || c->objectName().startsWith("qt_"))
                        continue;
                    const QString what = where + u' ' + c->objectName();
                    QVERIFY2(zelkora::app::captionOverflow(c) == 0, qPrintable(what + " is cut"));
                    QVERIFY2(QFontInfo(c->font()).pixelSize() == size, qPrintable(what + " has another font size"));
                    if (c->isHidden())
                        continue;
                    for (QWidget* other : c->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                        if (other == c || other->isHidden() || other->objectName().isEmpty() ||
                            other->objectName().startsWith("qt_"))
                            continue;
                        QVERIFY2(!c->geometry().intersects(other->geometry()),
                                 qPrintable(what + " covers " + other->objectName()));
                    }
                }
            }
        }
        dialogs_.answers.push_back(DialogResult::Yes);
        w.close();
    }

    void shippedSkinsParse()
    {
        // The skins built beside this test binary's program: each must be a valid sheet.
        const QDir skins(QCoreApplication::applicationDirPath() + QStringLiteral("/Skins"));
        const QStringList files = skins.entryList({"*.qss"}, QDir::Files);
        if (files.isEmpty())
            QSKIP("no skins beside the binary");
        QVERIFY(files.size() >= 2);
        static QStringList warnings;
        const auto previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
        for (const QString& f : files) {
            QWidget probe;
            probe.setStyleSheet(readFile(skins.filePath(f)));
            probe.ensurePolished();
        }
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.filter("parse", Qt::CaseInsensitive).isEmpty(), qPrintable(warnings.join('\n')));
    }

    // Every text colour a shipped skin sets is readable on the background it is drawn on: WCAG AA, 4.5:1 (disabled
    // controls are exempt). A rule without a background of its own draws on the QWidget rule's.
    void shippedSkinsTextContrast()
    {
        const QDir skins(QCoreApplication::applicationDirPath() + QStringLiteral("/Skins"));
        const QStringList files = skins.entryList({"*.qss"}, QDir::Files);
        if (files.isEmpty())
            QSKIP("no skins beside the binary");
        auto ratio = [](const QColor& a, const QColor& b) { return contrast(a, b); };
        const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
        const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption);
        QStringList failures;
        for (const QString& f : files) {
            const QString sheet = QString::fromUtf8(readFile(skins.filePath(f))).remove(comment);
            QColor baseText, baseBackground;
            for (auto it = rule.globalMatch(sheet); it.hasNext();) {
                const auto m = it.next();
                const QString selector = m.captured(1).trimmed();
                QHash<QString, QColor> props;
                for (const QString& decl : m.captured(2).split(u';')) {
                    const int colon = decl.indexOf(u':');
                    const QColor c(decl.mid(colon + 1).trimmed());
                    if (colon > 0 && c.isValid() && c.alpha() == 255) // "transparent" shows what is beneath
                        props.insert(decl.left(colon).trimmed(), c);
                }
                if (selector == QLatin1String("QWidget")) {
                    baseText = props.value("color");
                    baseBackground = props.value("background-color");
                }
                if (selector.contains(QLatin1String("disabled")))
                    continue;
                const QColor background = props.value("background-color", props.value("background", baseBackground));
                QList<std::pair<QColor, QColor>> pairs;
                // Sub-controls without text (indicators, arrows, handles, the bar's chunk) only count with a colour.
                const bool carriesText =
                    !selector.contains(QLatin1String("Scroll")) && !selector.contains(QLatin1String("Progress")) &&
                    (!selector.contains(QLatin1String("::")) || selector.contains(QLatin1String("::item")) ||
                     selector.contains(QLatin1String("::tab")) || selector.contains(QLatin1String("::section")));
                if (props.contains("color"))
                    pairs.append({props.value("color"), background});
                else if (carriesText && (props.contains("background-color") || props.contains("background")))
                    pairs.append({baseText, background});
                if (props.contains("selection-color"))
                    pairs.append({props.value("selection-color"), props.value("selection-background-color")});
                // The placeholder of a box (the window's palette carries it).
                if (props.contains("placeholder-text-color"))
                    pairs.append({props.value("placeholder-text-color"), background});
                if (selector.split(u',').contains(QStringLiteral("QLineEdit")) && props.contains("background-color") &&
                    !props.contains("placeholder-text-color"))
                    failures << f + QStringLiteral(": the boxes have no placeholder-text-color");
                for (const auto& [text, back] : pairs)
                    if (ratio(text, back) < 4.5)
                        failures << QStringLiteral("%1 %2: %3 on %4 is %5:1")
                                        .arg(f, selector, text.name(), back.name())
                                        .arg(ratio(text, back), 0, 'f', 2);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
