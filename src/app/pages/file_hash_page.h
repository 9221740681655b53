#pragma once

// The file hash page (tsFileHash): the digests of one file under every hash,
// from one read of it, in the order of the hash list. The file is read and
// hashed on a worker thread with hash objects of the run's own, while a
// progress bar runs; choosing another file, or Escape, stops the run.

#include <QWidget>

#include "worker.h"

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

    // Files dropped on the window while this page is shown: the last one is hashed.
    void dropPaths(const QStringList& paths);
    bool running() const { return worker_.active(); }
    // Stops a run (the grid stays empty) and waits for it.
    void stopWork();

  private slots:
    void edtHashFileChange();
    void lstHashesSelectCell(int row, int column);

  private:
    void createControls();
    void fillKeys();
    void endRun();

    PageContext& context_;
    Worker worker_;
    int run_ = 0;

    PathEdit* edtHashFile_ = nullptr;
    QTableWidget* lstHashes_ = nullptr;
    QProgressBar* pbFileHash_ = nullptr;
};

} // namespace zelkora::app
