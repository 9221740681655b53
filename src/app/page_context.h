#pragma once

// What a page may ask of the window that holds it. A page builds and owns its
// own controls and handlers; everything that belongs to the frame (message
// texts of the active language, the boxes, the settings file, the lock of the
// pages, the tray, the other pages' choices) it reaches through this interface
// only.

#include <QString>

#include <functional>

#include "dialogs.h"
#include "zelkora/core/codepage.h"

class QWidget;

namespace zelkora::app {

class AlgorithmLists;

// The choices of the options page that a batch runs with.
struct BatchChoices {
    bool replace = false; // replace mode; otherwise new files with a suffix
    QString suffEnc;
    QString suffDec;
    bool deleteSource = false;
    bool dontNotify = false;
    bool clearPasses = true;
    bool sealed = false; // encrypt in the sealed format
};

class PageContext {
  public:
    virtual ~PageContext() = default;

    // Text of a message id in the active language, with the fall-back rule.
    virtual QString text(const char* id) const = 0;
    // A box owned by the window and topmost, built at the moment it shows.
    virtual DialogResult showMessage(const QString& caption, const QString& text, MessageIcon icon,
                                     MessageButtons buttons = MessageButtons::Ok) = 0;
    // Input boxes and pickers; owner() is their owner.
    virtual Dialogs& dialogs() = 0;
    virtual QWidget* owner() = 0;
    // Runs a folder picker: the stay-on-top state is dropped while it is open
    // and applied again (with a settings save) when it closes.
    virtual void runFolderDialog(const std::function<void()>& dialog) = 0;

    // The algorithms on offer.
    virtual const AlgorithmLists& algorithms() const = 0;
    // Where the presets live.
    virtual QString presetsPath() const = 0;
    // The code page a settings file written by an earlier Windows version is in:
    // that of the language in use.
    virtual core::CodePage legacyCodePage() const = 0;
    // The options page's choices now.
    virtual BatchChoices batchChoices() const = 0;

    // Asks for a settings save (written off the window thread).
    virtual void requestSave() = 0;
    // Runs fn on the window thread later; dropped when the window is gone first.
    virtual void post(std::function<void()> fn) = 0;
    // A batch runs: the pages and the Exit button are locked until it ends.
    virtual void setBatchRunning(bool running) = 0;
    // The running batch's progress hint ("Done: 40%"), kept readable in the status bar.
    virtual void showBatchProgress(const QString& hint) = 0;
    // A short report in the status bar (until the next hint replaces it).
    virtual void showStatus(const QString& text) = 0;
    // Closing was confirmed: no more boxes, runs are being stopped.
    virtual bool closing() const = 0;

    // The options page's reports to the frame.
    virtual void languageChosen(int number) = 0;
    virtual void skinChosen(const QString& name, bool on) = 0;
    virtual void nameModeChanged(bool replace) = 0;
    virtual void sealedChosen(bool on) = 0;
};

} // namespace zelkora::app
