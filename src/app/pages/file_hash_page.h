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
// page (sha256sum, BSD tag or this program's lines) has the files it lists
// checked on the worker, each outcome shown as it comes in a small result
// window beside the main one.

#include <QPointer>
#include <QWidget>

#include "worker.h"

class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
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
    // The texts of the expected line in the active language.
    void applyTexts();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void edtHashFileChange();
    void lstHashesSelectCell(int row, int column);
    void lstHashesPaste();
    void lstHashesContextMenu(const QPoint& at);

  private:
    void createControls();
    void fillKeys();
    void endRun();
    void hashFile(const QString& path);
    // Tells a checksum list from a file to hash off the window thread, then checks or hashes it.
    void checkOrHash(const QString& path);
    void showProgress(int run, std::uint64_t done, std::uint64_t total);
    // The result window of a check of list, emptied (made when there is none).
    void openCheckDialog(const QString& list);
    void addCheckRow(const QString& name, const QString& result, const QString& reason);
    void markRow(int row);
    // Marks the row matching the expected line (and says so); nothing while it is empty.
    void compareExpected();
    // The clipboard's digest becomes the expected one, unless this page put it there.
    void pasteExpected();
    void showExpectedMenu(QWidget* on, const QPoint& at);

    PageContext& context_;
    Worker worker_;
    int run_ = 0;

    PathEdit* edtHashFile_ = nullptr;
    QTableWidget* lstHashes_ = nullptr;
    QProgressBar* pbFileHash_ = nullptr;
    QLabel* lblExpected_ = nullptr;
    QLineEdit* edtExpected_ = nullptr;
    int markedRow_ = -1; // the row the expected digest matched
    QString copied_;     // the digest this page last put on the clipboard

    QPointer<QDialog> checkDialog_;
    QTableWidget* lstCheckResults_ = nullptr; // in checkDialog_
    QLabel* lblCheckSummary_ = nullptr;       // in checkDialog_
    int checkRun_ = 0;                        // the run that fills checkDialog_
};

} // namespace zelkora::app
