#pragma once

// The file hash page (tsFileHash): the digests of one file under every hash,
// from one read of it, in the order of the hash list. The file is read and
// hashed on a worker thread with hash objects of the run's own, while a
// progress bar runs; choosing another file, or Escape, stops the run.
//
// The page verifies too. A digest pasted onto the table (Ctrl+V, or the
// table's context menu) goes to the "expected" line below the table, which
// keeps it (the user may also type or edit it there): the row whose digest
// equals it is marked and the status bar says which hash matched, or that none
// did, for this file and every file hashed after it. A digest this page itself
// put on the clipboard (a click on a row) is never taken as the expected one. A checksum list dropped on the
// page, or opened with "Check a list..." beside the file box (sha256sum, BSD
// tag or this program's lines), has the files it lists checked on the worker,
// each outcome shown as it comes in a small result window beside the main one,
// with the progress through the file being read. Escape stops a hash or a
// check, from the page or from the result window, and says so.

#include <QPointer>
#include <QWidget>

#include "worker.h"

class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace zelkora::app {

class PageContext;
class PathEdit;

class FileHashPage : public QWidget {
    Q_OBJECT
  public:
    explicit FileHashPage(PageContext& context, QWidget* parent = nullptr);
    ~FileHashPage() override;

    // Files dropped on the window while this page is shown: the last one is
    // checked when it is a checksum list, else hashed.
    void dropPaths(const QStringList& paths);
    bool running() const { return worker_.active(); }
    // Stops a run (the grid stays empty) and waits for it.
    void stopWork();
    // Stops a run at the user's request, and says what was stopped.
    void cancelRun();
    // The texts of the expected line in the active language.
    void applyTexts();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void edtHashFileChange();
    void btnCheckListClick();
    void lstHashesSelectCell(int row, int column);
    void lstHashesPaste();
    void lstHashesContextMenu(const QPoint& at);

  private:
    void createControls();
    // The file box and the "Check a list..." button share the top row; the button fits its caption.
    void layoutTopRow();
    void fillKeys();
    void fitKeyColumn();
    void endRun();
    // Supersedes the run under way (if any); the number of the new run.
    int newRun();
    // The result window says its check was stopped, after the rows already on their way.
    void showCheckStopped();
    void hashFile(const QString& path);
    // Tells a checksum list from other files off the window thread, then checks
    // it; any other file is hashed (a drop) or refused with a message (opened as a list).
    void checkList(const QString& path, bool orHash);
    void showProgress(int run, std::uint64_t done, std::uint64_t total);
    // The result window of a check of list, emptied (made when there is none).
    void openCheckDialog(const QString& list);
    void addCheckRow(const QString& name, int result, const QString& reason);
    // The result window's progress and Stop, shown while its check runs.
    void showCheckRunning(bool on);
    QString checkCounts() const;
    void markRow(int row);
    // Marks the row matching the expected line (and says so); nothing while it is empty.
    void compareExpected();
    // The clipboard's digest becomes the expected one, unless this page put it there.
    void pasteExpected();
    void showExpectedMenu(QWidget* on, const QPoint& at);

    enum class RunKind { Hash, Check };

    PageContext& context_;
    Worker worker_;
    int run_ = 0;
    RunKind runKind_ = RunKind::Hash;
    QString runPath_; // the file hashed, or the list checked

    PathEdit* edtHashFile_ = nullptr;
    QPushButton* btnCheckList_ = nullptr;
    QTableWidget* lstHashes_ = nullptr;
    QProgressBar* pbFileHash_ = nullptr;
    QLabel* lblExpected_ = nullptr;
    QLabel* lblFileHashHint_ = nullptr;
    QLineEdit* edtExpected_ = nullptr;
    int markedRow_ = -1; // the row the expected digest matched
    QString copied_;     // the digest this page last put on the clipboard

    QPointer<QDialog> checkDialog_;
    QTableWidget* lstCheckResults_ = nullptr; // in checkDialog_
    QLabel* lblCheckSummary_ = nullptr;       // in checkDialog_
    QLabel* lblCheckFile_ = nullptr;          // in checkDialog_: the file being read
    QProgressBar* pbCheck_ = nullptr;         // in checkDialog_: through that file
    QPushButton* btnCheckStop_ = nullptr;     // in checkDialog_
    int checkRun_ = 0;                        // the run that fills checkDialog_
    std::size_t checkCounts_[3] = {};         // rows shown: matched, failed, not read
};

} // namespace zelkora::app
