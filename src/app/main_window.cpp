#include "main_window.h"

#include "control_helpers.h"
#include "pages/file_hash_page.h"
#include "pages/files_page.h"
#include "pages/options_page.h"
#include "pages/strings_page.h"
#include "skins.h"
#include "ui_texts.h"

#include "zelkora/core/settings/data_paths.h"
#include "zelkora/core/settings/presets.h"
#include "zelkora/core/start_arguments.h"
#include "zelkora/core/version.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

// The embedded icons live in the zk_app library; naming them here links them in.
static void initAppResources()
{
    Q_INIT_RESOURCE(zelkora);
}

namespace zelkora::app {

namespace {

constexpr int kClientWidth = 467;
constexpr int kClientHeight = 384;
constexpr int kPageControlHeight = 329;
constexpr int kStatusHeight = 19;
constexpr int kFilesPage = 0;
constexpr int kFileHashPage = 2;
constexpr int kSnapDistance = 10; // pixels from a screen edge at which the window snaps to it

QFont windowFont()
{
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(11);
    return f;
}

// Ctrl+Alt+H by the key's place on the keyboard, whatever the layout types there.
bool isHiddenCombination(const QKeyEvent* key)
{
    const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->isAutoRepeat() || mods != (Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (key->key() == Qt::Key_H || key->key() == 0x0420) // Cyrillic Er: that key under the Russian layout
        return true;
#ifdef Q_OS_WIN
    return key->nativeVirtualKey() == 0x48; // VK_H
#else
    return QGuiApplication::platformName() == QLatin1String("xcb") && key->nativeScanCode() == 43; // evdev H
#endif
}

// The theme's icon (hicolor "zelkora", installed with the program), else the copy
// built into the program.
QIcon programIcon()
{
    initAppResources();
    QIcon embedded;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        embedded.addFile(QStringLiteral(":/icons/zelkora-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("zelkora"), embedded);
}

} // namespace

MainWindow::Environment MainWindow::defaultEnvironment(const QString& appDir)
{
    Environment env;
    env.arguments = QCoreApplication::arguments().mid(1);
    env.appDir = appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir;
    const core::DataPaths paths(env.appDir);
    env.dataDirs = paths.dataFolders();
    return env;
}

MainWindow::MainWindow(Environment env, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)), algorithms_(core::StartArguments::parse(env_.arguments).allAlgorithms)
{
    if (env_.dialogs) {
        dialogs_ = env_.dialogs;
    } else {
        ownDialogs_ = std::make_unique<WidgetDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    settingsPath_ = env_.settingsPath.isEmpty() ? core::IniOptions::settingsPath(env_.appDir) : env_.settingsPath;
    // The presets live where the settings live (an older configs.ini in the
    // working folder is read once).
    presetsPath_ =
        env_.presetsPath.isEmpty() ? core::Presets::pathBeside(settingsPath_, QDir::currentPath()) : env_.presetsPath;
    skins_ = std::make_unique<SkinManager>(this);

    setObjectName(QStringLiteral("frmMain"));
    // A single fixed border: system menu, minimize and close, no maximize.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFont(windowFont());
    setWindowIcon(programIcon());
    setWindowTitle(QString::fromLatin1(kCaption) + QStringLiteral(" v") + QString::fromLatin1(core::programVersion()));

    loadLanguageFile();
    createFrame();
    createTray();
    optionsAlive_ = true;

    optionsPage_->setLanguageNames(translator_.data().names());
    const QStringList skinFolders = this->skinFolders();
    const bool haveSkins = !skinFolders.isEmpty();
    skins_->setSkinDirectories(skinFolders);
    optionsPage_->setSkinNames(skins_->skinNames(), haveSkins);
    skins_->repaint();
    if (!QFileInfo::exists(settingsPath_))
        chooseFirstLanguage();
    applyLanguage();
    // The settings apply from the start: a window closed before it was ever
    // activated (from the taskbar, at logout) saves what the file held.
    readSettingsFile();

    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    qApp->installEventFilter(this);
    openStartPaths();
}

// Paths on the command line (a file manager's "Open with", the desktop entry's
// %F) act as a drop on the page they are meant for.
void MainWindow::openStartPaths()
{
    const core::StartArguments start = core::StartArguments::parse(env_.arguments);
    if (start.paths.isEmpty())
        return;
    if (start.hashPage) {
        pgcAll_->setCurrentIndex(kFileHashPage);
        fileHashPage_->dropPaths({QDir::toNativeSeparators(start.paths.constFirst())});
    } else {
        QStringList native;
        for (const QString& path : start.paths)
            native << QDir::toNativeSeparators(path);
        filesPage_->openPaths(native);
    }
}

MainWindow::~MainWindow()
{
    stopPageWork();
    if (qApp)
        qApp->removeEventFilter(this);
    if (qtTexts_)
        QCoreApplication::removeTranslator(qtTexts_.get());
    waitForSaves();
}

QString MainWindow::text(const char* id) const
{
    return translator_.textOrDefault(QString::fromLatin1(id));
}

// The skins of every data folder (a per-user skin beside the shipped ones); a
// name found twice is the first folder's.
QStringList MainWindow::skinFolders() const
{
    QStringList candidates;
    if (!env_.skinsDir.isEmpty()) {
        candidates << env_.skinsDir;
    } else {
        for (const QString& dir : env_.dataDirs.isEmpty() ? QStringList{env_.appDir} : env_.dataDirs)
            candidates << QDir(dir).filePath(QStringLiteral("Skins"));
    }
    QStringList folders;
    for (const QString& dir : candidates) {
        if (QFileInfo(dir).isDir())
            folders << dir;
    }
    return folders;
}

// ---------------------------------------------------------------------------------------------------------------
// The frame

void MainWindow::createFrame()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    setCentralWidget(central);
    stb_ = named(new QStatusBar(this), "stb");
    stb_->setSizeGripEnabled(false);
    stb_->setFixedHeight(kStatusHeight);
    setStatusBar(stb_);
    connect(stb_, &QStatusBar::messageChanged, this, &MainWindow::showWaiting);

    pgcAll_ = named(new QTabWidget(central), "pgcAll");
    pgcAll_->setGeometry(0, 0, kClientWidth, kPageControlHeight);
    pgcAll_->tabBar()->setUsesScrollButtons(false);
    pgcAll_->tabBar()->setExpanding(false);
    pgcAll_->tabBar()->setElideMode(Qt::ElideNone);
    pgcAll_->tabBar()->setAttribute(Qt::WA_Hover);
    // Five captions in one row of the fixed-width window.
    pgcAll_->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));

    PageContext& context = *this;
    filesPage_ = new FilesPage(context);
    stringsPage_ = new StringsPage(context);
    fileHashPage_ = new FileHashPage(context);
    optionsPage_ = new OptionsPage(context);
    filesPage_->setSealed(optionsPage_->batchChoices().sealed);
    auto* help = named(new QWidget, "tsHelp");
    mmoHowTo_ = named(new QPlainTextEdit(help), "mmoHowTo");
    mmoHowTo_->setReadOnly(true);
    mmoHowTo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoHowTo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* layout = new QVBoxLayout(help);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mmoHowTo_);
    for (QWidget* page : {static_cast<QWidget*>(filesPage_), static_cast<QWidget*>(stringsPage_),
                          static_cast<QWidget*>(fileHashPage_), static_cast<QWidget*>(optionsPage_), help})
        pgcAll_->addTab(page, QString());
    pgcAll_->setCurrentIndex(kFilesPage);
    connect(pgcAll_, &QTabWidget::currentChanged, this, &MainWindow::pgcAllChange);

    chkStayOnTop_ = named(new QCheckBox(central), "chkStayOnTop");
    place(chkStayOnTop_, 8, 335, 200, 17);
    btnHelp_ = named(new QPushButton(central), "btnHelp");
    place(btnHelp_, 219, 335, 117, 24);
    btnExit_ = named(new QPushButton(central), "btnExit");
    place(btnExit_, 353, 335, 108, 24);
    connect(chkStayOnTop_, &QCheckBox::toggled, this, &MainWindow::chkStayOnTopClick);
    connect(btnHelp_, &QPushButton::clicked, this, &MainWindow::btnHelpClick);
    connect(btnExit_, &QPushButton::clicked, this, &MainWindow::close);
}

void MainWindow::createTray()
{
    trIcon_ = named(new QSystemTrayIcon(this), "trIcon");
    trIcon_->setIcon(windowIcon());
    trIcon_->setToolTip(QStringLiteral("Zelkora"));
    pmTray_ = named(new QMenu(this), "pmTray");
    Show1_ = named(pmTray_->addAction(QString()), "Show1");
    QFont bold = pmTray_->font();
    bold.setBold(true);
    Show1_->setFont(bold);
    pmTray_->setDefaultAction(Show1_);
    Exit1_ = named(pmTray_->addAction(QString()), "Exit1");
    trIcon_->setContextMenu(pmTray_);
    // Every tray report is handled once the event that sent it is over: the icon
    // and the balloon send them from inside their own mouse handlers, and hiding
    // the icon destroys both (a click on the icon while the balloon shows reports
    // the balloon clicked).
    connect(Show1_, &QAction::triggered, this, &MainWindow::trIconDblClick, Qt::QueuedConnection);
    connect(Exit1_, &QAction::triggered, this, &MainWindow::close, Qt::QueuedConnection);
    // Back from the tray on a click or a double click (StatusNotifier trays
    // report single clicks only). Only while the icon is shown: the rest of a
    // double click whose first click already restored the window does nothing.
    connect(
        trIcon_, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && trIcon_->isVisible())
                trIconDblClick();
        },
        Qt::QueuedConnection);
    connect(trIcon_, &QSystemTrayIcon::messageClicked, this, &MainWindow::trayMessageClicked, Qt::QueuedConnection);
}

void MainWindow::trayMessageClicked()
{
    // A right-click on the icon while the balloon shows opens the menu: the menu decides.
    if (pmTray_->isVisible())
        return;
    trIconDblClick();
}

void MainWindow::showWaiting(const QString& hint)
{
    // The status bar shows the hint under the mouse; without one, the running
    // batch's progress or "waiting".
    if (hint.isEmpty()) {
        const QSignalBlocker block(stb_);
        stb_->showMessage(batchStatus_.isEmpty() ? text("IDS_37") : batchStatus_);
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    setAcceptDrops(true);
    QMainWindow::showEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Snaps to the edges of the screen's work area when moved near them.
    const QScreen* s = screen();
    if (snapping_ || !s || !isVisible())
        return;
    const QRect area = s->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint to = frame.topLeft();
    if (std::abs(frame.left() - area.left()) <= kSnapDistance)
        to.setX(area.left());
    else if (std::abs(frame.right() - area.right()) <= kSnapDistance)
        to.setX(area.right() - frame.width() + 1);
    if (std::abs(frame.top() - area.top()) <= kSnapDistance)
        to.setY(area.top());
    else if (std::abs(frame.bottom() - area.bottom()) <= kSnapDistance)
        to.setY(area.bottom() - frame.height() + 1);
    if (to != frame.topLeft()) {
        snapping_ = true;
        move(to);
        snapping_ = false;
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !closing_) {
        if (isActiveWindow()) {
            // The settings are read when the window is first shown, and again
            // when it comes back from another window of this program; every
            // option is saved as it is changed, so no edit is ever lost.
            if (!activatedOnce_ || leftForOwnWindow_)
                formActivate();
            activatedOnce_ = true;
            leftForOwnWindow_ = false;
        } else {
            QWidget* now = QApplication::activeWindow();
            leftForOwnWindow_ = now != nullptr && now != this;
        }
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
    filesPage_->activated(optionsPage_->replaceMode());
    readSettingsFile();
}

void MainWindow::readSettingsFile()
{
    // A save still being written would otherwise be read back as the old values.
    waitForSaves();
    core::OptionsValues values;
    if (core::IniOptions::loadFromFile(settingsPath_, values, translator_.data().names())) {
        settingsRead_ = true;
        loadSettings(values);
    } else if (!QFileInfo::exists(settingsPath_)) {
        settingsRead_ = true; // nothing stored yet: the first save creates the file
    }
    // A file that exists but could not be read is never written over with values it did not give.
}

void MainWindow::pgcAllChange()
{
    if (pgcAll_->currentIndex() != kFileHashPage)
        requestSave();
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

void MainWindow::stopPageWork()
{
    if (filesPage_)
        filesPage_->stopWork();
    if (stringsPage_)
        stringsPage_->stopWork();
    if (fileHashPage_)
        fileHashPage_->stopWork();
}

// ---------------------------------------------------------------------------------------------------------------
// Settings

void MainWindow::requestSave()
{
    if (!optionsAlive_ || !settingsRead_)
        return;
    if (loading_) {
        // Taken once the load has applied every key, so the file is not overwritten
        // with values the load has not reached yet.
        saveDuringLoad_ = true;
        return;
    }
    const core::OptionsValues values = optionsFromControls();
    const QString path = settingsPath_;
    const QStringList languages = translator_.data().names();
    // Drop the saves that have finished.
    std::erase_if(saves_, [](std::shared_future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // Saves write in the order they were asked for, so the newest values are the ones that stay.
    const std::shared_future<void> before = saves_.empty() ? std::shared_future<void>() : saves_.back();
    saves_.push_back(std::async(std::launch::async, [before, path, values, languages] {
                         if (before.valid())
                             before.wait();
                         // A save that cannot write (a read-only file included) fails silently.
                         core::IniOptions::saveToFile(path, values, languages);
                     }).share());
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
    optionsPage_->storeInto(v);
    v.stayOnTop = chkStayOnTop_->isChecked();
    v.createBak = filesPage_->createBackup();
    const QStringList languages = translator_.data().names();
    if (v.lang >= 1 && v.lang <= languages.size())
        v.langName = languages[v.lang - 1];
    const QStringList skins = skins_->skinNames();
    if (v.useSkinIndex >= 0 && v.useSkinIndex < skins.size())
        v.skinName = skins[v.useSkinIndex];
    return v;
}

void MainWindow::loadSettings(const core::OptionsValues& stored)
{
    // "Lang" and "UseSkinIndex" decide; a stored name only finds its entry when
    // its position no longer fits the list (a language file with other sections,
    // a skin gone).
    core::OptionsValues v = stored;
    const QStringList languages = translator_.data().names();
    if (v.lang < 1 || v.lang > languages.size()) {
        if (const int i = languages.indexOf(v.langName); !v.langName.isEmpty() && i >= 0)
            v.lang = i + 1;
    }
    const QStringList skins = skins_->skinNames();
    if (v.useSkinIndex < 0 || v.useSkinIndex >= skins.size()) {
        if (const int i = skins.indexOf(v.skinName); !v.skinName.isEmpty() && i >= 0)
            v.useSkinIndex = i;
    }
    loading_ = true;
    saveDuringLoad_ = false;
    optionsPage_->loadTicks(v);
    // A language number outside the list keeps the current language; the other keys still apply.
    if (optionsPage_->loadLanguage(v.lang) && translator_.activeLanguage() != v.lang &&
        translator_.setActiveLanguage(v.lang))
        applyLanguage();
    chkStayOnTop_->setChecked(v.stayOnTop);
    optionsPage_->loadSkins(v, !skinFolders().isEmpty());
    optionsPage_->loadNaming(v, [this](bool on) { filesPage_->setCreateBackup(on); });
    loading_ = false;
    if (saveDuringLoad_) {
        saveDuringLoad_ = false;
        requestSave();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Languages and skins

void MainWindow::loadLanguageFile()
{
    QString path;
    for (const QString& dir : env_.dataDirs.isEmpty() ? QStringList{env_.appDir} : env_.dataDirs) {
        const QString candidate = QDir(dir).filePath(QStringLiteral("langs.ini"));
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty())
        return;
    QString error;
    if (auto data = core::LanguageData::fromFile(path, &error))
        translator_.setData(std::move(*data));
    else
        showMessage(text("IDS_11"), error, MessageIcon::Error);
}

// A first start (nothing stored yet) speaks the user's language: Russian under
// a Russian locale, English under any other. The stored "Lang" decides afterwards.
void MainWindow::chooseFirstLanguage()
{
    const QString preferred = QLocale().uiLanguages().value(0);
    const bool russian = QLocale(preferred).language() == QLocale::Russian;
    const int index =
        translator_.data().names().indexOf(russian ? QStringLiteral("Russian") : QStringLiteral("English"));
    if (index >= 0 && optionsPage_->loadLanguage(index + 1))
        translator_.setActiveLanguage(index + 1);
}

void MainWindow::languageChosen(int number)
{
    if (translator_.setActiveLanguage(number))
        applyLanguage();
}

void MainWindow::applyLanguage()
{
    UiTextTargets targets;
    targets.root = this;
    targets.pages = pgcAll_;
    targets.other = [this](const QString& object, const QString& property, const QString& t) {
        if (object.compare(QStringLiteral("trIcon"), Qt::CaseInsensitive) != 0)
            return;
        if (property == u"balloontitle")
            balloonTitle_ = t;
        else if (property == u"balloonhint")
            balloonText_ = t;
    };
    loadQtTranslations();
    applyWindowTexts(translator_, targets);
    fileHashPage_->applyTexts();
    nameForScreenReaders(this, text("IDS_170"));
    mmoHowTo_->setAccessibleName(withoutMnemonic(pgcAll_->tabText(pgcAll_->indexOf(mmoHowTo_->parentWidget()))));
    fitCaptions(this);
    showWaiting(QString());
}

void MainWindow::loadQtTranslations()
{
    // The language's name as Qt's locales know it (the built-in ones, or a
    // language file's section named in English).
    const int active = translator_.activeLanguage();
    const QString name = translator_.data().names().value(active - 1);
    QLocale::Language language = QLocale::AnyLanguage;
    for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l) {
        if (QLocale::languageToString(static_cast<QLocale::Language>(l)).compare(name, Qt::CaseInsensitive) == 0) {
            language = static_cast<QLocale::Language>(l);
            break;
        }
    }
    if (qtTexts_) {
        QCoreApplication::removeTranslator(qtTexts_.get());
        qtTexts_.reset();
    }
    if (language == QLocale::AnyLanguage || language == QLocale::English)
        return;
    auto texts = std::make_unique<QTranslator>();
    if (texts->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(texts.get());
        qtTexts_ = std::move(texts);
    }
}

void MainWindow::skinChosen(const QString& name, bool on)
{
    skins_->setSkinName(name);
    skins_->setActive(on);
    fitCaptions(this);
}

// ---------------------------------------------------------------------------------------------------------------
// The pages' requests

DialogResult MainWindow::showMessage(const QString& caption, const QString& body, MessageIcon icon,
                                     MessageButtons buttons)
{
    MessageRequest r;
    r.owner = this;
    r.caption = caption;
    r.text = body;
    r.icon = icon;
    r.buttons = buttons;
    if (buttons == MessageButtons::YesAllNoCancel)
        r.buttonTexts = {text("IDS_103"), text("IDS_104"), text("IDS_105"), text("IDS_106")};
    r.topmost = true;
    return dialogs_->message(r);
}

void MainWindow::runFolderDialog(const std::function<void()>& dialog)
{
    setStayOnTop(false);
    dialog();
    chkStayOnTopClick();
}

core::CodePage MainWindow::legacyCodePage() const
{
    const QStringList names = translator_.data().names();
    const int active = translator_.activeLanguage();
    return core::legacyCodePageOfLanguage(active >= 1 && active <= names.size() ? names[active - 1] : QString());
}

BatchChoices MainWindow::batchChoices() const
{
    return optionsPage_->batchChoices();
}

void MainWindow::post(std::function<void()> fn)
{
    // Queued to the window: dropped if the window is destroyed first.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void MainWindow::setBatchRunning(bool running)
{
    batchRunning_ = running;
    // The other pages are locked; the Files page locks its own controls and keeps Stop usable.
    for (int i = 0; i < pgcAll_->count(); ++i)
        if (i != kFilesPage)
            pgcAll_->setTabEnabled(i, !running);
    btnExit_->setEnabled(!running);
    if (running) {
        balloonTitle_ = QStringLiteral("Zelkora v") + QString::fromLatin1(core::programVersion());
    } else {
        batchStatus_.clear();
        showWaiting(QString());
    }
}

void MainWindow::showBatchProgress(const QString& hint)
{
    batchStatus_ = hint;
    if (stb_->currentMessage().isEmpty() || stb_->currentMessage() == text("IDS_37") ||
        stb_->currentMessage().startsWith(text("IDS_13")))
        showWaiting(QString());
}

void MainWindow::nameModeChanged(bool replace)
{
    filesPage_->applyNameMode(replace);
}

void MainWindow::sealedChosen(bool on)
{
    filesPage_->setSealed(on);
}

void MainWindow::showStatus(const QString& text)
{
    stb_->showMessage(text);
}

// ---------------------------------------------------------------------------------------------------------------
// Tray and window behaviour

void MainWindow::minimizeToTray()
{
    // Leave the minimized state before hiding: changing the state of a hidden
    // window would map it again as an empty frame.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    trIcon_->show();
    trIcon_->showMessage(balloonTitle_, balloonText_, QSystemTrayIcon::Information, 5000);
    emit trayBalloonShown(balloonTitle_, balloonText_);
    const QString title = QStringLiteral("Zelkora v") + QString::fromLatin1(core::programVersion());
    trIcon_->setToolTip(title);
    balloonTitle_ = title;
}

void MainWindow::trIconDblClick()
{
    if (closing_)
        return;
    showNormal();
    raise();
    activateWindow();
    trIcon_->hide();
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
    const QString body = text("IDS_21") + kCrLf + text("IDS_22") + QString::fromLatin1(core::programVersion()) + u';' +
                         kCrLf + text("IDS_23") + kCrLf + kCrLf + text("IDS_24") +
                         (algorithms_.allAlgorithms() ? text("IDS_20") : text("IDS_19"));
    showMessage(text("IDS_6"), body, MessageIcon::Information);
}

void MainWindow::easterEgg()
{
    showMessage(text("IDS_16"), text("IDS_5") + kCrLf + text("IDS_9") + kCrLf + text("IDS_14") + kCrLf + text("IDS_15"),
                MessageIcon::Error);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* w = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (w && w->window() == this && !key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress) {
                hiddenKeysDown_ = isHiddenCombination(key);
            } else if (hiddenKeysDown_ || isHiddenCombination(key)) {
                // The first of the three keys let go, whichever it is.
                hiddenKeysDown_ = false;
                easterEgg();
                return true; // seen once, by the window, before the focused control
            }
        }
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
    // While a batch runs the pages are locked, drops included.
    if (batchRunning_ || paths.isEmpty())
        return;
    if (pgcAll_->currentIndex() == kFilesPage)
        filesPage_->dropPaths(paths);
    else if (pgcAll_->currentIndex() == kFileHashPage)
        fileHashPage_->dropPaths(paths);
}

} // namespace zelkora::app
