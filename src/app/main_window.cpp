#include "main_window.h"

#include "app_icon.h"
#include "click_label.h"
#include "dialogs.h"
#include "page_work.h"
#include "path_edit.h"
#include "skins.h"

#include "zelkora/core/ini_file.h"
#include "zelkora/core/presets.h"
#include "zelkora/core/version.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace zelkora::app {

namespace {

constexpr int kClientWidth = 467;
constexpr int kClientHeight = 384;
constexpr int kPageControlHeight = 329;
constexpr int kStatusHeight = 19;
constexpr int kFileHashPage = 2;
constexpr const char* kCrLf = "\r\n";

// The window's ownership order of the algorithm objects.
constexpr const char* kCipherOrder[] = {"Blowfish", "Cast128",  "DES",     "3DES",   "Ice",    "Thin Ice", "Ice2",
                                        "Cast256",  "IDEA",     "Mars",    "Misty1", "RC2",    "RC4",      "RC5",
                                        "RC6",      "Rijndael", "Serpent", "Tea",    "Twofish"};
constexpr const char* kHashOrder[] = {"Tiger",      "SHA512",     "SHA384", "SHA256", "SHA1",
                                      "RipeMD-160", "RipeMD-128", "MD5",    "MD4",    "Haval (256bit, 5 passes)"};

// Tahoma where installed, else the closest narrow humanist sans we can find.
QStringList fontFamilies()
{
    return {QStringLiteral("Tahoma"),      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
            QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans"),           QStringLiteral("Sans Serif")};
}

QFont windowFont()
{
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(11);
    return f;
}

// Inserts text into a combo box keeping it sorted without regard to case.
int insertSorted(QComboBox* box, const QString& text, const QVariant& data)
{
    int at = 0;
    while (at < box->count() && QString::compare(box->itemText(at), text, Qt::CaseInsensitive) <= 0)
        ++at;
    box->insertItem(at, text, data);
    return at;
}

template <typename T> T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

void place(QWidget* w, int left, int top, int width = -1, int height = -1)
{
    if (width < 0 || height < 0) {
        w->adjustSize();
        if (width < 0)
            width = w->width();
        if (height < 0)
            height = w->height();
    }
    w->setGeometry(left, top, width, height);
}

// "All Files(*.*)|*.*" (pairs of description and pattern) in the Qt filter form.
QString qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        pattern.replace(u';', u' ');
        out << parts[i] + QStringLiteral(" (") + pattern + u')';
    }
    return out.isEmpty() ? filter : out.join(QStringLiteral(";;"));
}

void setHintOn(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setStatusTip(hint);
    // Inner parts of compound controls (the edit of a spin box or combo box).
    for (QWidget* child : w->findChildren<QWidget*>()) {
        if (child->objectName().isEmpty() || child->objectName().startsWith(QStringLiteral("qt_")))
            child->setStatusTip(hint);
    }
}

} // namespace

MainWindow::Environment MainWindow::defaultEnvironment()
{
    Environment env;
    env.arguments = QCoreApplication::arguments().mid(1);
    env.appDir = QCoreApplication::applicationDirPath();
#ifdef ZELKORA_DATADIR
    // An installed program keeps its skins in the shared data folder.
    const QString shared = QStringLiteral(ZELKORA_DATADIR "/Skins");
    if (!QFileInfo(QDir(env.appDir).filePath(QStringLiteral("Skins"))).isDir() && QFileInfo(shared).isDir())
        env.skinsDir = shared;
#endif
    return env;
}

MainWindow::MainWindow(Environment env, QWidget* parent) : QMainWindow(parent), env_(std::move(env))
{
    if (env_.dialogs) {
        dialogs_ = env_.dialogs;
    } else {
        ownDialogs_ = std::make_unique<WidgetDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    allAlgorithms_ = !env_.arguments.isEmpty() && env_.arguments.constFirst().contains(QStringLiteral("/all"));
    settingsPath_ = env_.settingsPath.isEmpty() ? core::IniOptions::settingsPath(env_.appDir) : env_.settingsPath;
    presetsPath_ = env_.presetsPath.isEmpty() ? core::Presets::defaultPath() : env_.presetsPath;
    skins_ = std::make_unique<SkinManager>(this);

    setObjectName(QStringLiteral("frmMain"));
    setFont(windowFont());
    setWindowIcon(appIcon());
    createControls();
    createTray();

    // Creation, in the program's order.
    setWindowTitle(QString::fromLatin1(kCaption) + QStringLiteral(" v") + QString::fromLatin1(core::programVersion()));
    optionsAlive_ = true;
    connect(stb_, &QStatusBar::messageChanged, this, &MainWindow::applicationHint);
    loadLanguageFile();
    fillAlgorithmLists();
    cbbCipherChange();
    if (!allAlgorithms_) {
        for (const char* name : {"RC5", "RC6"}) {
            const int i = cbbCipher_->findText(QString::fromLatin1(name));
            if (i >= 0)
                cbbCipher_->removeItem(i);
        }
    }
    pgcAll_->setCurrentIndex(0);
    fillLanguageList();
    setUpSkins();
    connectHandlers();
    connectPageWork();
    applyLanguage();

    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    stopPageWork();
    if (qApp)
        qApp->removeEventFilter(this);
    waitForSaves();
}

QString MainWindow::text(const char* id) const
{
    return translator_.textOrDefault(QString::fromLatin1(id));
}

QString MainWindow::skinsDir() const
{
    return env_.skinsDir.isEmpty() ? QDir(env_.appDir).filePath(QStringLiteral("Skins")) : env_.skinsDir;
}

// ---------------------------------------------------------------------------------------------------------------
// Controls

void MainWindow::createControls()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    setCentralWidget(central);
    stb_ = named(new QStatusBar(this), "stb");
    stb_->setSizeGripEnabled(false);
    stb_->setFixedHeight(kStatusHeight);
    setStatusBar(stb_);

    pgcAll_ = named(new QTabWidget(central), "pgcAll");
    pgcAll_->setGeometry(0, 0, kClientWidth, kPageControlHeight);
    pgcAll_->tabBar()->setUsesScrollButtons(false);
    pgcAll_->tabBar()->setExpanding(false);
    pgcAll_->tabBar()->setElideMode(Qt::ElideNone);
    pgcAll_->tabBar()->setAttribute(Qt::WA_Hover);
    // Five captions in one row of the fixed-width window.
    pgcAll_->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    tsFiles_ = named(new QWidget, "tsFiles");
    tsStrings_ = named(new QWidget, "tsStrings");
    tsFileHash_ = named(new QWidget, "tsFileHash");
    tsOptions_ = named(new QWidget, "tsOptions");
    tsHelp_ = named(new QWidget, "tsHelp");
    pgcAll_->addTab(tsFiles_, QStringLiteral("Шифрование файлов"));
    pgcAll_->addTab(tsStrings_, QStringLiteral("Шифрование строк"));
    pgcAll_->addTab(tsFileHash_, QStringLiteral("Хэш файла"));
    pgcAll_->addTab(tsOptions_, QStringLiteral("Опции"));
    pgcAll_->addTab(tsHelp_, QStringLiteral("Как пользоваться?"));
    createFilesPage(tsFiles_);
    createStringsPage(tsStrings_);
    createFileHashPage(tsFileHash_);
    createOptionsPage(tsOptions_);
    createHelpPage(tsHelp_);

    chkStayOnTop_ = named(new QCheckBox(QStringLiteral("Окно всегда сверху"), central), "chkStayOnTop");
    place(chkStayOnTop_, 8, 335, 200, 17);
    btnHelp_ = named(new QPushButton(QStringLiteral("Справка"), central), "btnHelp");
    place(btnHelp_, 219, 335, 117, 24);
    btnExit_ = named(new QPushButton(QStringLiteral("Выход"), central), "btnExit");
    place(btnExit_, 353, 335, 108, 24);
}

void MainWindow::createFilesPage(QWidget* page)
{
    grpInput_ = named(new QGroupBox(QStringLiteral("Выбор файлов:"), page), "grpInput");
    place(grpInput_, 0, 0, 209, 256);
    edtInputDir_ = named(new PathEdit(PathEdit::Mode::Folder, grpInput_), "edtInputDir");
    place(edtInputDir_, 3, 16, 201, 21);
    edtInputDir_->setMaxLength(255);
    lstSrcFiles_ = named(new QListWidget(grpInput_), "lstSrcFiles");
    place(lstSrcFiles_, 3, 43, 203, 157);
    lstSrcFiles_->setSortingEnabled(true);
    lstSrcFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstSrcFiles_->setUniformItemSizes(true);
    lstSrcFiles_->setStyleSheet(QStringLiteral("QListWidget::item { height: 16px; }"));
    btnAll_ = named(new QPushButton(QStringLiteral("Все"), grpInput_), "btnAll");
    place(btnAll_, 3, 203, 48, 23);
    btnUpdateList_ = named(new QPushButton(QStringLiteral("Обновить"), grpInput_), "btnUpdateList");
    place(btnUpdateList_, 54, 203, 97, 23);
    btnNone_ = named(new QPushButton(QStringLiteral("Ничего"), grpInput_), "btnNone");
    place(btnNone_, 154, 203, 52, 23);
    edtOutDir_ = named(new PathEdit(PathEdit::Mode::Folder, grpInput_), "edtOutDir");
    place(edtOutDir_, 3, 229, 201, 21);
    edtOutDir_->setMaxLength(255);
    chkCreateBak_ = named(new QCheckBox(QStringLiteral("Создавать bak-копию"), grpInput_), "chkCreateBak");
    place(chkCreateBak_, 8, 230, 195, 17);
    chkCreateBak_->setChecked(false);
    chkCreateBak_->hide();

    pbDone_ = named(new QProgressBar(page), "pbDone");
    place(pbDone_, 3, 262, 206, 17);
    pbDoneAll_ = named(new QProgressBar(page), "pbDoneAll");
    place(pbDoneAll_, 3, 282, 206, 17);
    for (QProgressBar* bar : {pbDone_, pbDoneAll_}) {
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
    }

    grpCrypt_ = named(new QGroupBox(QStringLiteral("Опции шифрования:"), page), "grpCrypt");
    place(grpCrypt_, 215, 0, 242, 129);
    place(named(new QLabel(QStringLiteral("Алгоритм:"), grpCrypt_), "lblCipher"), 8, 24);
    cbbCipher_ = named(new QComboBox(grpCrypt_), "cbbCipher");
    place(cbbCipher_, 66, 19, 159, 21);
    place(named(new QLabel(QStringLiteral("Хэш:"), grpCrypt_), "lblHash"), 8, 51);
    cbbHash_ = named(new QComboBox(grpCrypt_), "cbbHash");
    place(cbbHash_, 66, 48, 159, 21);
    lblKey_ = named(new ClickLabel(QStringLiteral("Эффективный размер ключа:"), grpCrypt_), "lblKey");
    QFont underlined = lblKey_->font();
    underlined.setUnderline(true);
    lblKey_->setFont(underlined);
    lblKey_->setCursor(Qt::WhatsThisCursor);
    place(lblKey_, 3, 83, 158, 14);
    lblKeySize_ = named(new QLabel(QStringLiteral("24"), grpCrypt_), "lblKeySize");
    place(lblKeySize_, 164, 83, 16, 14);
    lblSize_ = named(new QLabel(QStringLiteral(" символ(а)"), grpCrypt_), "lblSize");
    place(lblSize_, 180, 83, 60, 14);
    btnReMemory_ = named(new QPushButton(QStringLiteral("Загрузить"), grpCrypt_), "btnReMemory");
    place(btnReMemory_, 33, 102, 73, 21);
    btnMemory_ = named(new QPushButton(QStringLiteral("Сохранить"), grpCrypt_), "btnMemory");
    place(btnMemory_, 139, 102, 73, 21);

    lblTotalSize_ = named(new QLabel(QStringLiteral("Общий размер файлов (в байтах):"), page), "lblTotalSize");
    lblTotalSize_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblTotalSize_, 215, 144, 177, 14);
    lblFilesSize_ = named(new QLabel(QStringLiteral("0"), page), "lblFilesSize");
    place(lblFilesSize_, 395, 144, 62, 14);
    place(named(new QLabel(QStringLiteral("Приоритет:"), page), "lblPriority"), 222, 178);
    cbbPriority_ = named(new QComboBox(page), "cbbPriority");
    place(cbbPriority_, 287, 175, 139, 21);
    cbbPriority_->addItems({QStringLiteral("Отсутствует"), QStringLiteral("Низкий"), QStringLiteral("Ниже среднего"),
                            QStringLiteral("Нормальный"), QStringLiteral("Выше среднего"), QStringLiteral("Высокий"),
                            QStringLiteral("Максимальный")});
    cbbPriority_->setCurrentIndex(3);

    grpPass_ = named(new QGroupBox(QStringLiteral("Ключи:"), page), "grpPass");
    place(grpPass_, 215, 202, 242, 66);
    edtPassOne_ = named(new QLineEdit(grpPass_), "edtPassOne");
    place(edtPassOne_, 3, 15, 236, 21);
    edtPassTwo_ = named(new QLineEdit(grpPass_), "edtPassTwo");
    place(edtPassTwo_, 3, 39, 236, 21);
    for (QLineEdit* e : {edtPassOne_, edtPassTwo_}) {
        e->setEchoMode(QLineEdit::Password);
        // Masked with "*", as the platform's password character may differ.
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }

    btnEncode_ = named(new QPushButton(QStringLiteral("Зашифровать"), page), "btnEncode");
    place(btnEncode_, 215, 274, 117, 25);
    btnDecode_ = named(new QPushButton(QStringLiteral("Расшифровать"), page), "btnDecode");
    place(btnDecode_, 349, 274, 108, 25);
    btnEncode_->setEnabled(false);
    btnDecode_->setEnabled(false);
}

void MainWindow::createStringsPage(QWidget* page)
{
    auto label = [page](const char* name, const char* text, int top) {
        auto* l = named(new QLabel(QString::fromUtf8(text), page), name);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        place(l, 6, top, 96, 21);
        return l;
    };
    label("lblSrcString", "Исходная строка:", 3);
    edtSrcString_ = named(new QLineEdit(page), "edtSrcString");
    place(edtSrcString_, 104, 3, 354, 21);
    label("lblOutString", "Итоговая строка:", 30);
    edtOutString_ = named(new QLineEdit(page), "edtOutString");
    place(edtOutString_, 104, 30, 354, 21);
    QFont bold = edtOutString_->font();
    bold.setBold(true);
    edtOutString_->setFont(bold);
    edtOutString_->setReadOnly(true); // typing is refused; a click copies the result
    label("lblHashStr", "Хэш:", 54);
    cbbHashStr_ = named(new QComboBox(page), "cbbHashStr");
    place(cbbHashStr_, 104, 54, 145, 21);
    chkNotAnsi_ = named(new QCheckBox(QStringLiteral("Не использовать ANSI-кодировку"), page), "chkNotAnsi");
    place(chkNotAnsi_, 255, 57, 200, 17);
    label("lblStrHashTimes", "Шифровать раз:", 86);
    edtStrHashTimes_ = named(new QSpinBox(page), "edtStrHashTimes");
    place(edtStrHashTimes_, 104, 86, 145, 21);
    edtStrHashTimes_->setRange(1, 100000000);
    edtStrHashTimes_->setValue(1);
    pgStrDone_ = named(new QProgressBar(page), "pgStrDone");
    place(pgStrDone_, 255, 86, 201, 17);
    pgStrDone_->setTextVisible(false);
    pgStrDone_->setRange(0, 1);
    pgStrDone_->setValue(0);
    lblHashHint_ = named(new QLabel(page), "lblHashHint");
    lblHashHint_->setWordWrap(true);
    lblHashHint_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    place(lblHashHint_, 0, 168, 458, 41);
}

void MainWindow::createFileHashPage(QWidget* page)
{
    auto* lblFile = named(new QLabel(QStringLiteral("Файл:"), page), "lblFile");
    place(lblFile, 6, 0, 40, 21);
    edtHashFile_ = named(new PathEdit(PathEdit::Mode::File, page), "edtHashFile");
    place(edtHashFile_, 48, 0, 409, 21);
    edtHashFile_->setFilter(qtFilter(QStringLiteral("Все файлы(*.*)|*.*")));
    lstHashes_ = named(new QTableWidget(0, 2, page), "lstHashes");
    place(lstHashes_, 0, 27, 457, 236);
    lstHashes_->verticalHeader()->hide();
    lstHashes_->verticalHeader()->setDefaultSectionSize(20);
    lstHashes_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lstHashes_->horizontalHeader()->setStretchLastSection(true);
    lstHashes_->setColumnWidth(0, 126);
    lstHashes_->setColumnWidth(1, 325);
    lstHashes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstHashes_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstHashes_->setSelectionBehavior(QAbstractItemView::SelectItems);
    lstHashes_->setHorizontalHeaderLabels({QStringLiteral("Хэш"), QStringLiteral("Значение")});
    auto* hint = named(new QLabel(page), "lblFileHashHint");
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    place(hint, 0, 277, 457, 14);
}

void MainWindow::createOptionsPage(QWidget* page)
{
    chkClearPasses_ = named(new QCheckBox(page), "chkClearPasses");
    place(chkClearPasses_, 3, 0, 452, 17);
    chkClearPasses_->setChecked(true);
    chkDelSource_ = named(new QCheckBox(page), "chkDelSource");
    place(chkDelSource_, 3, 23, 452, 17);
    chkDontNotify_ = named(new QCheckBox(page), "chkDontNotify");
    place(chkDontNotify_, 3, 46, 452, 17);

    auto* grpSuff = named(new QGroupBox(QStringLiteral("Переименование файлов:"), page), "grpSuff");
    place(grpSuff, 3, 95, 455, 79);
    rgNameMode_ = named(new QGroupBox(QStringLiteral("Режим:"), grpSuff), "rgNameMode");
    place(rgNameMode_, 13, 15, 196, 58);
    rgNameModeButtons_ = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(rgNameMode_);
        radio->setObjectName(QStringLiteral("rgNameMode_%1").arg(i));
        place(radio, 8, 16 + 18 * i, 184, 17);
        rgNameModeButtons_->addButton(radio, i);
    }
    rgNameModeButtons_->button(0)->setChecked(true);
    auto* lblSuffEnc = named(new QLabel(QStringLiteral("Зашифрованные:"), grpSuff), "lblSuffEnc");
    lblSuffEnc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblSuffEnc, 260, 15, 126, 21);
    edtSuffEnc_ = named(new QLineEdit(QStringLiteral("_enc"), grpSuff), "edtSuffEnc");
    place(edtSuffEnc_, 390, 15, 62, 21);
    auto* lblSuffDec = named(new QLabel(QStringLiteral("Расшифрованные:"), grpSuff), "lblSuffDec");
    lblSuffDec->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblSuffDec, 260, 42, 126, 21);
    edtSuffDec_ = named(new QLineEdit(QStringLiteral("_dec"), grpSuff), "edtSuffDec");
    place(edtSuffDec_, 390, 42, 62, 21);
    for (QLineEdit* e : {edtSuffEnc_, edtSuffDec_}) {
        e->setAlignment(Qt::AlignRight);
        e->setEnabled(false);
    }

    chkUseSkins_ = named(new QCheckBox(QStringLiteral("Использовать шкурки:"), page), "chkUseSkins");
    place(chkUseSkins_, 3, 174, 150, 17);
    chkUseSkins_->setEnabled(false);
    cbbSkin_ = named(new QComboBox(page), "cbbSkin");
    place(cbbSkin_, 3, 196, 135, 21);
    cbbSkin_->setEnabled(false);
    place(named(new QLabel(QStringLiteral("Язык:"), page), "lblLanguage"), 156, 176, 135, 17);
    lngcbb_ = named(new QComboBox(page), "lngcbb");
    place(lngcbb_, 156, 196, 135, 21);

    lblProgramSite_ = named(new QLabel(page), "lblProgramSite");
    lblProgramSite_->setTextFormat(Qt::RichText);
    lblProgramSite_->setOpenExternalLinks(true);
    lblProgramSite_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    place(lblProgramSite_, 0, 253, 300, 48);
}

void MainWindow::createHelpPage(QWidget* page)
{
    mmoHowTo_ = named(new QPlainTextEdit(page), "mmoHowTo");
    mmoHowTo_->setReadOnly(true);
    mmoHowTo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoHowTo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mmoHowTo_);
}

void MainWindow::createTray()
{
    trIcon_ = named(new QSystemTrayIcon(this), "trIcon");
    trIcon_->setIcon(windowIcon());
    trIcon_->setToolTip(QStringLiteral("Zelkora"));
    pmTray_ = named(new QMenu(this), "pmTray");
    Show1_ = named(pmTray_->addAction(QStringLiteral("Показать Zelkora")), "Show1");
    QFont bold = pmTray_->font();
    bold.setBold(true);
    Show1_->setFont(bold);
    pmTray_->setDefaultAction(Show1_);
    Exit1_ = named(pmTray_->addAction(QStringLiteral("Закрыть программу...")), "Exit1");
    trIcon_->setContextMenu(pmTray_);
    connect(Show1_, &QAction::triggered, this, &MainWindow::Show1Click);
    connect(Exit1_, &QAction::triggered, this, &MainWindow::Exit1Click);
    connect(trIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            trIconDblClick();
    });
    connect(trIcon_, &QSystemTrayIcon::messageClicked, this, &MainWindow::trIconDblClick);
}

// ---------------------------------------------------------------------------------------------------------------
// Algorithm lists

void MainWindow::fillAlgorithmLists()
{
    for (const char* name : kCipherOrder) {
        const crypto::CipherInfo* info = crypto::catalogue::findCipher(name);
        if (!info)
            continue;
        ciphers_.push_back({info, info->create ? info->create() : nullptr});
        insertSorted(cbbCipher_,
                     QString::fromUtf8(info->algorithm.data(), static_cast<qsizetype>(info->algorithm.size())),
                     static_cast<int>(ciphers_.size() - 1));
    }
    for (const char* name : kHashOrder) {
        const crypto::HashInfo* info = crypto::catalogue::findHash(name);
        if (!info)
            continue;
        hashes_.push_back({info, info->create ? info->create() : nullptr});
        const int index = static_cast<int>(hashes_.size() - 1);
        const QString display =
            QString::fromUtf8(info->algorithm.data(), static_cast<qsizetype>(info->algorithm.size()));
        insertSorted(cbbHash_, display, index);
        insertSorted(cbbHashStr_, display, index);
        // Each row goes above the rows already there.
        lstHashes_->insertRow(0);
        auto* key = new QTableWidgetItem(display);
        key->setData(Qt::UserRole, index);
        lstHashes_->setItem(0, 0, key);
        lstHashes_->setItem(0, 1, new QTableWidgetItem(QString()));
    }
    cbbCipher_->setCurrentIndex(0);
    cbbHash_->setCurrentIndex(0);
    cbbHashStr_->setCurrentIndex(0);
}

const crypto::CipherInfo* MainWindow::cipherInfoAt(int i) const
{
    if (i < 0 || i >= cbbCipher_->count())
        return nullptr;
    return ciphers_[static_cast<std::size_t>(cbbCipher_->itemData(i).toInt())].info;
}

crypto::Cipher* MainWindow::cipherAt(int i) const
{
    if (i < 0 || i >= cbbCipher_->count())
        return nullptr;
    return ciphers_[static_cast<std::size_t>(cbbCipher_->itemData(i).toInt())].object.get();
}

const crypto::HashInfo* MainWindow::hashInfoAt(int i) const
{
    if (i < 0 || i >= cbbHash_->count())
        return nullptr;
    return hashes_[static_cast<std::size_t>(cbbHash_->itemData(i).toInt())].info;
}

crypto::Hash* MainWindow::hashAt(int i) const
{
    if (i < 0 || i >= cbbHash_->count())
        return nullptr;
    return hashes_[static_cast<std::size_t>(cbbHash_->itemData(i).toInt())].object.get();
}

crypto::Hash* MainWindow::strHashAt(int i) const
{
    if (i < 0 || i >= cbbHashStr_->count())
        return nullptr;
    return hashes_[static_cast<std::size_t>(cbbHashStr_->itemData(i).toInt())].object.get();
}

const crypto::HashInfo* MainWindow::fileHashInfoAt(int row) const
{
    if (row < 0 || row >= lstHashes_->rowCount())
        return nullptr;
    return hashes_[static_cast<std::size_t>(lstHashes_->item(row, 0)->data(Qt::UserRole).toInt())].info;
}

crypto::Hash* MainWindow::fileHashAt(int row) const
{
    if (row < 0 || row >= lstHashes_->rowCount())
        return nullptr;
    return hashes_[static_cast<std::size_t>(lstHashes_->item(row, 0)->data(Qt::UserRole).toInt())].object.get();
}

// ---------------------------------------------------------------------------------------------------------------
// Languages

void MainWindow::loadLanguageFile()
{
    const QString path = QDir(env_.appDir).filePath(QStringLiteral("langs.ini"));
    if (!QFileInfo::exists(path))
        return;
    QString error;
    if (auto data = core::LanguageData::fromFile(path, &error))
        translator_.setData(std::move(*data));
    else
        showMessage(text("IDS_11"), error, MessageIcon::Error);
}

void MainWindow::fillLanguageList()
{
    const QSignalBlocker block(lngcbb_);
    lngcbb_->clear();
    lngcbb_->addItems(translator_.data().names());
    lngcbb_->setCurrentIndex(0);
}

void MainWindow::lngcbbChange()
{
    if (translator_.setActiveLanguage(lngcbb_->currentIndex() + 1))
        applyLanguage();
}

void MainWindow::applyLanguage()
{
    const QString oldWaiting = stb_->currentMessage();
    for (const QString& item : translator_.data().items()) {
        if (item.startsWith(QStringLiteral("IDS_"), Qt::CaseInsensitive))
            continue;
        const QString t = translator_.windowText(item);
        if (!t.isEmpty())
            applyItem(item, t);
    }
    applicationHint(QString());
}

void MainWindow::applyItem(const QString& item, const QString& t)
{
    const auto dot = item.lastIndexOf(u'.');
    if (dot <= 0)
        return;
    const QString name = item.left(dot);
    const QString prop = item.mid(dot + 1).toLower();

    // Pages: caption and hint live on the page control's tabs.
    const int page = [&] {
        for (int i = 0; i < pgcAll_->count(); ++i) {
            if (pgcAll_->widget(i)->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }();
    if (page >= 0) {
        if (prop == u"caption")
            pgcAll_->setTabText(page, t);
        else if (prop == u"hint") {
            pgcAll_->setTabToolTip(page, t);
            pgcAll_->widget(page)->setStatusTip(t);
        }
        return;
    }
    if (name.compare(QStringLiteral("trIcon"), Qt::CaseInsensitive) == 0) {
        if (prop == u"balloontitle")
            balloonTitle_ = t;
        else if (prop == u"balloonhint")
            balloonText_ = t;
        return;
    }
    if (auto* action = findChild<QAction*>(name, Qt::FindChildrenRecursively)) {
        if (prop == u"caption")
            action->setText(t);
        return;
    }
    QWidget* w = nullptr;
    for (QWidget* c : findChildren<QWidget*>()) {
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            w = c;
            break;
        }
    }
    if (!w)
        return;

    if (prop == u"caption") {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(t);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(t);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(t);
    } else if (prop == u"hint") {
        if (auto* p = qobject_cast<PathEdit*>(w))
            p->setHint(t);
        else
            setHintOn(w, t);
        if (w == rgNameMode_) {
            for (QAbstractButton* b : rgNameModeButtons_->buttons())
                b->setStatusTip(t);
        }
    } else if (prop == u"texthint") {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setPlaceholderText(t);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            c->setPlaceholderText(t);
        else if (auto* p = qobject_cast<PathEdit*>(w))
            p->setPlaceholderText(t);
    } else if (prop == u"dialogtext") {
        if (auto* p = qobject_cast<PathEdit*>(w))
            p->setDialogTitle(t);
    } else if (prop == u"filter") {
        if (auto* p = qobject_cast<PathEdit*>(w))
            p->setFilter(qtFilter(t));
    } else if (prop == u"items") {
        const QStringList lines = t.split(u'\n');
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            // The chosen entry survives the exchange of the list.
            const int keep = c->currentIndex();
            const QSignalBlocker block(c);
            c->clear();
            c->addItems(lines);
            c->setCurrentIndex(keep < c->count() ? keep : -1);
        } else if (w == rgNameMode_) {
            const auto buttons = rgNameModeButtons_->buttons();
            for (int i = 0; i < buttons.size() && i < lines.size(); ++i)
                rgNameModeButtons_->button(i)->setText(lines[i]);
        }
    } else if (prop == u"titlecaptions") {
        if (auto* table = qobject_cast<QTableWidget*>(w))
            table->setHorizontalHeaderLabels(t.split(u'\n'));
    } else if (prop == u"lines") {
        if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
            memo->setPlainText(t);
    } else if (prop == u"htmltext") {
        if (auto* l = qobject_cast<QLabel*>(w)) {
            QString html = t;
            html.replace(QStringLiteral("<a "), QStringLiteral("<a style=\"color:#d00000; text-decoration:none\" "));
            l->setText(html);
            l->adjustSize();
        }
    } else if (prop == u"font") {
        QFont f = w->font();
        if (QFontDatabase::hasFamily(t))
            f.setFamilies(QStringList{t} + fontFamilies());
        else
            f.setFamilies(fontFamilies());
        w->setFont(f);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Skins

void MainWindow::setUpSkins()
{
    const QString dir = skinsDir();
    if (!QFileInfo(dir).isDir())
        return;
    skins_->setSkinDirectory(dir);
    const QSignalBlocker block(cbbSkin_);
    cbbSkin_->clear();
    cbbSkin_->addItems(skins_->skinNames());
    cbbSkin_->setEnabled(true);
    chkUseSkins_->setEnabled(true);
    cbbSkin_->setCurrentIndex(cbbSkin_->count() > 0 ? 0 : -1);
}

void MainWindow::cbbSkinChange()
{
    skins_->setSkinName(cbbSkin_->currentText());
}

void MainWindow::chkUseSkinsClick()
{
    skins_->setSkinName(cbbSkin_->currentText());
    skins_->setActive(chkUseSkins_->isChecked());
    skins_->repaint();
}

// ---------------------------------------------------------------------------------------------------------------
// Handlers

void MainWindow::connectHandlers()
{
    connect(pgcAll_, &QTabWidget::currentChanged, this, &MainWindow::pgcAllChange);
    connect(lngcbb_, &QComboBox::currentIndexChanged, this, &MainWindow::lngcbbChange);
    connect(cbbCipher_, &QComboBox::currentIndexChanged, this, &MainWindow::cbbCipherChange);
    connect(cbbSkin_, &QComboBox::currentIndexChanged, this, &MainWindow::cbbSkinChange);
    connect(chkUseSkins_, &QCheckBox::toggled, this, &MainWindow::chkUseSkinsClick);
    connect(chkStayOnTop_, &QCheckBox::toggled, this, &MainWindow::chkStayOnTopClick);
    connect(btnHelp_, &QPushButton::clicked, this, &MainWindow::btnHelpClick);
    connect(btnExit_, &QPushButton::clicked, this, &MainWindow::btnExitClick);
    connect(lblKey_, &ClickLabel::clicked, this, &MainWindow::lblKeyClick);
    connect(btnMemory_, &QPushButton::clicked, this, &MainWindow::btnMemoryClick);
    connect(btnReMemory_, &QPushButton::clicked, this, &MainWindow::btnReMemoryClick);

    connect(edtInputDir_, &PathEdit::textChanged, this, &MainWindow::edtOutputDirChange);
    connect(edtOutDir_, &PathEdit::textChanged, this, &MainWindow::edtOutDirChange);
    connect(edtInputDir_, &PathEdit::pickRequested, this, [this] { pickFolder(edtInputDir_); });
    connect(edtOutDir_, &PathEdit::pickRequested, this, [this] { pickFolder(edtOutDir_); });
    connect(edtPassOne_, &QLineEdit::textChanged, this, &MainWindow::edtPassOneChange);
    connect(edtPassTwo_, &QLineEdit::textChanged, this, &MainWindow::edtPassOneChange);
    connect(lstSrcFiles_, &QListWidget::itemChanged, this, &MainWindow::lstSrcFilesClickCheck);
    connect(btnAll_, &QPushButton::clicked, this, &MainWindow::btnAllClick);
    connect(btnNone_, &QPushButton::clicked, this, &MainWindow::btnNoneClick);
    connect(btnUpdateList_, &QPushButton::clicked, this, &MainWindow::btnUpdateListClick);
    connect(rgNameModeButtons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            rgNameModeClick();
    });
    connect(chkDelSource_, &QCheckBox::toggled, this, &MainWindow::chkDelSourceClick);
    connect(btnEncode_, &QPushButton::clicked, this, &MainWindow::btnEncodeClick);
    connect(btnDecode_, &QPushButton::clicked, this, &MainWindow::btnDecodeClick);

    connect(edtSrcString_, &QLineEdit::textChanged, this, &MainWindow::edtSrcStringChange);
    connect(cbbHashStr_, &QComboBox::currentIndexChanged, this, &MainWindow::edtSrcStringChange);
    connect(chkNotAnsi_, &QCheckBox::toggled, this, &MainWindow::edtSrcStringChange);
    connect(edtStrHashTimes_, &QSpinBox::valueChanged, this, &MainWindow::edtSrcStringChange);

    connect(edtHashFile_, &PathEdit::textChanged, this, &MainWindow::edtHashFileChange);
    connect(edtHashFile_, &PathEdit::pickRequested, this, [this] { pickFile(edtHashFile_); });
    connect(lstHashes_, &QTableWidget::cellClicked, this, &MainWindow::lstHashesSelectCell);
}

DialogResult MainWindow::showMessage(const QString& caption, const QString& text, MessageIcon icon,
                                     MessageButtons buttons)
{
    MessageRequest r;
    r.owner = this;
    r.caption = caption;
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    r.topmost = true;
    return dialogs_->message(r);
}

void MainWindow::applicationHint(const QString& hint)
{
    // The status bar shows the hint under the mouse, or "waiting" when there is none.
    if (hint.isEmpty()) {
        const QSignalBlocker block(stb_);
        stb_->showMessage(text("IDS_37"));
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    setAcceptDrops(true);
    QMainWindow::showEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !closing_) {
        formActivate();
    } else if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && isVisible() &&
               QSystemTrayIcon::isSystemTrayAvailable()) {
        // Minimizing sends the window to the tray instead; a desktop without a
        // tray keeps the ordinary minimize, or the hidden window could not be
        // brought back.
        QTimer::singleShot(0, this, &MainWindow::minimizeToTray);
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::formActivate()
{
    if (nameMode() == 1) {
        edtOutDir_->setText(QString());
        edtOutDir_->hide();
    } else {
        edtOutDir_->show();
    }
    // A save still being written would otherwise be read back as the old values.
    waitForSaves();
    core::OptionsValues values;
    if (core::IniOptions::loadFromFile(settingsPath_, values))
        loadSettings(values);
}

void MainWindow::pgcAllChange()
{
    if (pgcAll_->currentIndex() != kFileHashPage)
        requestSave();
}

void MainWindow::requestSave()
{
    if (!optionsAlive_)
        return;
    if (loading_) {
        // Taken once the load has applied every key, so the file is not overwritten
        // with values the load has not reached yet.
        saveDuringLoad_ = true;
        return;
    }
    const core::OptionsValues values = optionsFromControls();
    const QString path = settingsPath_;
    // Drop the saves that have finished.
    std::erase_if(
        saves_, [](std::future<void>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    saves_.push_back(std::async(std::launch::async, [path, values] {
        core::IniOptions::saveToFile(path, values); // a save that cannot write fails silently
    }));
    ++savesStarted_;
}

void MainWindow::waitForSaves()
{
    for (auto& f : saves_)
        f.wait();
    saves_.clear();
}

core::OptionsValues MainWindow::optionsFromControls() const
{
    core::OptionsValues v;
    v.clearPasses = chkClearPasses_->isChecked();
    v.dontNotify = chkDontNotify_->isChecked();
    v.lang = lngcbb_->currentIndex() + 1;
    v.stayOnTop = chkStayOnTop_->isChecked();
    v.useSkins = chkUseSkins_->isChecked();
    v.useSkinIndex = cbbSkin_->currentIndex();
    v.createBak = chkCreateBak_->isChecked();
    v.createNew = nameMode() == 0;
    v.suffEnc = edtSuffEnc_->text();
    v.suffDec = edtSuffDec_->text();
    v.delSource = chkDelSource_->isChecked();
    return v;
}

void MainWindow::loadSettings(const core::OptionsValues& v)
{
    loading_ = true;
    saveDuringLoad_ = false;
    chkClearPasses_->setChecked(v.clearPasses);
    chkDontNotify_->setChecked(v.dontNotify);

    // A language number outside the list keeps the current language; the other
    // keys still apply.
    if (v.lang >= 1 && v.lang <= lngcbb_->count()) {
        {
            const QSignalBlocker block(lngcbb_);
            lngcbb_->setCurrentIndex(v.lang - 1);
        }
        if (translator_.activeLanguage() != v.lang && translator_.setActiveLanguage(v.lang))
            applyLanguage();
    }

    chkStayOnTop_->setChecked(v.stayOnTop);

    if (QFileInfo(skinsDir()).isDir()) {
        chkUseSkins_->setChecked(v.useSkins);
        {
            const QSignalBlocker block(cbbSkin_);
            cbbSkin_->setCurrentIndex(v.useSkinIndex >= 0 && v.useSkinIndex < cbbSkin_->count() ? v.useSkinIndex : -1);
        }
        skins_->setSkinName(cbbSkin_->currentText());
        if (chkUseSkins_->isChecked())
            skins_->setActive(true);
    } else {
        chkUseSkins_->setChecked(false);
        cbbSkin_->setCurrentIndex(-1);
        skins_->setActive(false);
    }

    if (v.createNew) {
        edtSuffEnc_->setText(v.suffEnc);
        edtSuffDec_->setText(v.suffDec);
        edtSuffEnc_->setEnabled(true);
        edtSuffDec_->setEnabled(true);
        setNameMode(0);
        chkDelSource_->setChecked(v.delSource);
    } else {
        chkCreateBak_->setChecked(v.createBak);
        chkDelSource_->setChecked(false);
        edtSuffEnc_->setEnabled(false);
        edtSuffDec_->setEnabled(false);
        setNameMode(1);
    }
    loading_ = false;
    if (saveDuringLoad_) {
        saveDuringLoad_ = false;
        requestSave();
    }
}

int MainWindow::nameMode() const
{
    return rgNameModeButtons_->checkedId();
}

void MainWindow::setNameMode(int index)
{
    if (QAbstractButton* b = rgNameModeButtons_->button(index))
        b->setChecked(true); // the mode's handler runs when this changes the mode
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    pgcAllChange();
    if (showMessage(text("IDS_43"), text("IDS_38"), MessageIcon::Question, MessageButtons::YesNo) !=
        DialogResult::Yes) {
        event->ignore();
        return;
    }
    closing_ = true;
    stopPageWork(); // a running batch is cancelled: its current file leaves nothing behind
    trIcon_->hide();
    optionsAlive_ = false;
    waitForSaves();
    event->accept();
    emit closeConfirmed();
}

// ---------------------------------------------------------------------------------------------------------------
// Tray and window behaviour

void MainWindow::minimizeToTray()
{
    hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    trIcon_->show();
    lastBalloonTitle_ = balloonTitle_;
    lastBalloonText_ = balloonText_;
    trIcon_->showMessage(balloonTitle_, balloonText_, QSystemTrayIcon::Information, 5000);
    const QString title = QStringLiteral("Zelkora v") + QString::fromLatin1(core::programVersion());
    trIcon_->setToolTip(title);
    balloonTitle_ = title;
}

void MainWindow::trIconDblClick()
{
    showNormal();
    raise();
    activateWindow();
    trIcon_->hide();
}

void MainWindow::Show1Click()
{
    trIconDblClick();
}
void MainWindow::Exit1Click()
{
    close();
}
void MainWindow::btnExitClick()
{
    close();
}

void MainWindow::setStayOnTop(bool on)
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        show();
}

void MainWindow::chkStayOnTopClick()
{
    setStayOnTop(chkStayOnTop_->isChecked());
    pgcAllChange();
}

void MainWindow::btnHelpClick()
{
    const QString crlf = QString::fromLatin1(kCrLf);
    const QString body = text("IDS_21") + crlf + text("IDS_22") + QString::fromLatin1(core::programVersion()) + u';' +
                         crlf + text("IDS_23") + crlf + crlf + text("IDS_24") +
                         (allAlgorithms_ ? text("IDS_20") : text("IDS_19"));
    showMessage(text("IDS_6"), body, MessageIcon::Information);
}

void MainWindow::lblKeyClick()
{
    showMessage(text("IDS_6"), text("IDS_40") + QString::fromLatin1(kCrLf) + text("IDS_41") + text("IDS_42"),
                MessageIcon::Information);
}

void MainWindow::cbbCipherChange()
{
    const crypto::CipherInfo* cipher = cipherInfoAt(cbbCipher_->currentIndex());
    const crypto::HashInfo* hash = hashInfoAt(cbbHash_->currentIndex());
    if (!cipher || !hash)
        return;
    const int bits = cipher->maxKeySize < hash->hashSize ? cipher->maxKeySize : hash->hashSize;
    lblKeySize_->setText(QString::number(bits / 8));
}

void MainWindow::easterEgg()
{
    const QString crlf = QString::fromLatin1(kCrLf);
    showMessage(text("IDS_16"), text("IDS_5") + crlf + text("IDS_9") + crlf + text("IDS_14") + crlf + text("IDS_15"),
                MessageIcon::Error);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        auto* w = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (w && w->window() == this && !key->isAutoRepeat() && key->key() == Qt::Key_H &&
            mods == (Qt::ControlModifier | Qt::AltModifier)) {
            easterEgg();
            return true; // seen once, by the window, before the focused control
        }
    } else if (watched == edtOutString_ && event->type() == QEvent::MouseButtonRelease) {
        edtOutStringClick();
    } else if (watched == pgcAll_->tabBar() &&
               (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave)) {
        // A page's hint while the mouse rests on its tab.
        const int tab = event->type() == QEvent::HoverMove
                            ? pgcAll_->tabBar()->tabAt(static_cast<QHoverEvent*>(event)->position().toPoint())
                            : -1;
        const QString hint = tab >= 0 ? pgcAll_->tabToolTip(tab) : QString();
        if (hint != stb_->currentMessage())
            stb_->showMessage(hint);
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------------
// Presets

void MainWindow::btnMemoryClick()
{
    const QString crlf = QString::fromLatin1(kCrLf);
    const auto id = dialogs_->input(this, text("IDS_25"), text("IDS_26"), QString());
    if (!id || id->isEmpty()) {
        showMessage(text("IDS_36"), text("IDS_28") + crlf + text("IDS_29"), MessageIcon::Warning);
        return;
    }
    const core::Presets presets(presetsPath_);
    if (!presets.save(*id, {cbbCipher_->currentIndex(), cbbHash_->currentIndex()}))
        showMessage(text("IDS_11"), text("IDS_27"), MessageIcon::Error);
}

void MainWindow::btnReMemoryClick()
{
    const QString crlf = QString::fromLatin1(kCrLf);
    const auto id = dialogs_->input(this, text("IDS_30"), text("IDS_31"), QString());
    if (!id || id->isEmpty()) {
        showMessage(text("IDS_36"), text("IDS_28") + crlf + text("IDS_35"), MessageIcon::Warning);
        return;
    }
    core::Preset preset;
    const core::Presets presets(presetsPath_);
    const bool ok = presets.load(*id, preset);
    // A position outside a list (a preset saved while RC5 and RC6 were listed)
    // loads that list's default, the first entry, and says so: every list keeps a
    // selection for the batch and the key size label.
    const bool cipherOk = preset.cipher >= 0 && preset.cipher < cbbCipher_->count();
    const bool hashOk = preset.hash >= 0 && preset.hash < cbbHash_->count();
    if (ok) {
        {
            // The cipher list's change handler does not run: the key size label keeps its value.
            const QSignalBlocker block(cbbCipher_);
            cbbCipher_->setCurrentIndex(cipherOk ? preset.cipher : 0);
        }
        cbbHash_->setCurrentIndex(hashOk ? preset.hash : 0);
    }
    if (!ok || !cipherOk || !hashOk)
        showMessage(text("IDS_36"), text("IDS_32") + crlf + text("IDS_33"), MessageIcon::Warning);
}

// ---------------------------------------------------------------------------------------------------------------
// Page workflows: file selection and the batch, string hashing, the file hash table.

void MainWindow::pickFolder(PathEdit* box)
{
    edtOutDirBeforeDialog();
    const QString dir = dialogs_->chooseFolder(this, box->dialogTitle(), box->text());
    if (!dir.isEmpty())
        box->setText(QDir::toNativeSeparators(dir));
    edtOutDirAfterDialog();
}

void MainWindow::pickFile(PathEdit* box)
{
    const QString file = dialogs_->chooseFile(this, box->dialogTitle(), box->filter(), box->text());
    if (!file.isEmpty())
        box->setText(QDir::toNativeSeparators(file));
}

void MainWindow::edtOutDirBeforeDialog()
{
    setStayOnTop(false);
}
void MainWindow::edtOutDirAfterDialog()
{
    chkStayOnTopClick();
}

void MainWindow::rgNameModeClick()
{
    if (nameMode() == 1) {
        chkDelSource_->setChecked(false);
        chkCreateBak_->show();
        chkCreateBak_->setChecked(true);
        edtOutDir_->hide();
        edtSuffEnc_->setEnabled(false);
        edtSuffDec_->setEnabled(false);
    } else {
        chkCreateBak_->hide();
        chkCreateBak_->setChecked(false);
        edtOutDir_->show();
        edtSuffEnc_->setEnabled(true);
        edtSuffDec_->setEnabled(true);
    }
}

void MainWindow::chkDelSourceClick()
{
    if (chkDelSource_->isChecked())
        setNameMode(0);
}

// The handlers of the page workflows live in main_window_files.cpp, main_window_batch.cpp,
// main_window_strings.cpp and main_window_file_hash.cpp.

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << QDir::toNativeSeparators(url.toLocalFile());
    }
    event->acceptProposedAction();
    filesDropped(paths);
}

} // namespace zelkora::app
