#pragma once

// The program's one window: the frame that holds the five pages. The frame
// owns the tabs, the status bar with its hints, the tray icon, closing, the
// language pass over all controls, the skins and the settings file; each page
// is a class of its own (pages/) that reaches the frame through PageContext.

#include <QMainWindow>
#include <QStringList>

#include <future>
#include <memory>
#include <vector>

#include "algorithm_lists.h"
#include "dialogs.h"
#include "page_context.h"
#include "zelkora/core/settings/ini_options.h"
#include "zelkora/core/texts/languages.h"

class QAction;
class QCheckBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTranslator;

namespace zelkora::app {

class FileHashPage;
class FilesPage;
class OptionsPage;
class SkinManager;
class StringsPage;

class MainWindow : public QMainWindow, private PageContext {
    Q_OBJECT
  public:
    struct Environment {
        QStringList arguments;      // command-line arguments after the program name
        QString appDir;             // the program's folder
        QStringList dataDirs;       // where langs.ini and Skins/ are looked for, in order; empty: appDir
        QString settingsPath;       // empty: core::IniOptions::settingsPath(appDir)
        QString presetsPath;        // empty: configs.ini beside the settings file
        QString skinsDir;           // empty: every dataDirs/Skins
        Dialogs* dialogs = nullptr; // empty: the real boxes
    };

    // Environment of a program in appDir (default: the running one's folder): its
    // data and settings where core::DataPaths finds them.
    static Environment defaultEnvironment(const QString& appDir = {});

    explicit MainWindow(Environment env = defaultEnvironment(), QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr const char* kApplicationTitle = "Zelkora New";
    static constexpr const char* kCaption = "Zelkora New Instance";

    // Message text in the active language with the fall-back rule.
    QString text(const char* id) const override;
    // Blocks until every settings save started so far has written its file.
    void waitForSaves();

  signals:
    // Closing was confirmed; the program ends.
    void closeConfirmed();
    // The tray icon's balloon was shown (minimizing to the tray).
    void trayBalloonShown(const QString& title, const QString& text);

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private slots:
    void formActivate();
    void pgcAllChange();
    void minimizeToTray();
    void trIconDblClick();
    void trayMessageClicked();
    void chkStayOnTopClick();
    void btnHelpClick();
    void easterEgg();

  private:
    // PageContext
    DialogResult showMessage(const QString& caption, const QString& text, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    Dialogs& dialogs() override { return *dialogs_; }
    QWidget* owner() override { return this; }
    void runFolderDialog(const std::function<void()>& dialog) override;
    const AlgorithmLists& algorithms() const override { return algorithms_; }
    QString presetsPath() const override { return presetsPath_; }
    core::CodePage legacyCodePage() const override;
    BatchChoices batchChoices() const override;
    void requestSave() override;
    void post(std::function<void()> fn) override;
    void setBatchRunning(bool running) override;
    void showBatchProgress(const QString& hint) override;
    void showStatus(const QString& text) override;
    bool closing() const override { return closing_; }
    void languageChosen(int number) override;
    void skinChosen(const QString& name, bool on) override;
    void nameModeChanged(bool replace) override;
    void sealedChosen(bool on) override;

    void createFrame();
    void createTray();
    void loadLanguageFile();
    void chooseFirstLanguage();
    void openStartPaths();
    void applyLanguage();
    void loadQtTranslations();
    void showWaiting(const QString& hint);
    QStringList skinFolders() const;
    void setStayOnTop(bool on);
    core::OptionsValues optionsFromControls() const;
    void loadSettings(const core::OptionsValues& values);
    // Reads zlk.ini (when there is one) and applies it.
    void readSettingsFile();
    void stopPageWork();

    Environment env_;
    std::unique_ptr<Dialogs> ownDialogs_;
    Dialogs* dialogs_ = nullptr;
    AlgorithmLists algorithms_;
    QString settingsPath_;
    QString presetsPath_;
    core::Translator translator_;
    std::unique_ptr<SkinManager> skins_;
    std::unique_ptr<QTranslator> qtTexts_; // Qt's own texts in the active language, while installed
    bool optionsAlive_ = false;            // the settings: from creation until closing is confirmed
    bool loading_ = false;
    bool settingsRead_ = false; // the file was read (or there is none): saves may write it
    bool saveDuringLoad_ = false;
    bool closing_ = false;
    bool batchRunning_ = false;
    bool activatedOnce_ = false;
    bool leftForOwnWindow_ = false; // the window lost the focus to another window of this program
    bool snapping_ = false;
    bool hiddenKeysDown_ = false;                 // Ctrl+Alt+H pressed, nothing else pressed since
    std::vector<std::shared_future<void>> saves_; // in the order asked for

    QTabWidget* pgcAll_ = nullptr;
    FilesPage* filesPage_ = nullptr;
    StringsPage* stringsPage_ = nullptr;
    FileHashPage* fileHashPage_ = nullptr;
    OptionsPage* optionsPage_ = nullptr;
    QPlainTextEdit* mmoHowTo_ = nullptr;
    QCheckBox* chkStayOnTop_ = nullptr;
    QPushButton* btnHelp_ = nullptr;
    QPushButton* btnExit_ = nullptr;
    QStatusBar* stb_ = nullptr;
    QString batchStatus_; // "Done: N%" while a batch runs

    QSystemTrayIcon* trIcon_ = nullptr;
    QMenu* pmTray_ = nullptr;
    QAction* Show1_ = nullptr;
    QAction* Exit1_ = nullptr;
    QString balloonTitle_;
    QString balloonText_;
};

} // namespace zelkora::app
