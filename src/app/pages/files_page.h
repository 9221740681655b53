#pragma once

// The file encryption page (tsFiles): the input folder and its check list, the
// output folder, the algorithms with the effective key size and the presets,
// the priority, the two password boxes and the two action buttons that start
// a batch. While a batch runs the two buttons give way to Stop (also Escape);
// a batch of one file reports in boxes, a batch of several in one summary
// window at its end.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "worker.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace zelkora::core {
enum class OverwriteAnswer;
struct FileJob;
struct FileOutcome;
struct BatchSummary;
} // namespace zelkora::core

namespace zelkora::app {

class ClickLabel;
class FilesBatch;
class FilesSummary;
class PageContext;
class PathEdit;

class FilesPage : public QWidget {
    Q_OBJECT
  public:
    explicit FilesPage(PageContext& context, QWidget* parent = nullptr);
    ~FilesPage() override;

    // The window state of a naming mode: replace mode hides the output folder
    // and shows the backup tick (ticked); new-file mode the other way round.
    void applyNameMode(bool replace);
    bool createBackup() const;
    void setCreateBackup(bool on);
    // New files in the sealed format: its key comes from the password alone, so
    // the hash list is greyed (it still serves classic files being decrypted).
    // A cipher that cannot write sealed files is named with the reason at once.
    void setSealed(bool on);
    // The window became active: in replace mode the hidden output box is emptied.
    void activated(bool replace);
    // Files or folders dropped on the window while this page is shown: the last
    // one's folder, with the dropped files of that folder ticked.
    void dropPaths(const QStringList& paths);
    // Paths the program was started with: a folder becomes the input folder;
    // files select their folder (the first file's) with those files ticked.
    void openPaths(const QStringList& paths);
    bool batchRunning() const;
    // Closing: cancels the batch and the size run and waits for them.
    void stopWork();

  private slots:
    void edtOutputDirChange();
    void edtOutDirChange();
    void edtPassOneChange();
    void lstSrcFilesClickCheck();
    void btnAllClick();
    void btnNoneClick();
    void btnUpdateListClick();
    void btnEncodeClick();
    void btnDecodeClick();
    void btnStopClick();
    void cbbCipherChange();
    void lblKeyClick();
    void btnMemoryClick();
    void btnReMemoryClick();

  private:
    void createControls();
    void pickFolder(PathEdit* box);
    void showFilesTotal();
    void applyButtonsRule();
    void refillList(const QString& folder, const QSet<QString>& keepTicked);
    void recomputeTotal();
    void tickAllWithSizes(int generation, const QStringList& names,
                          const std::vector<std::optional<std::uint64_t>>& sizes);
    // One ticked entry of a batch: a job of the plan, or a file refused before the run.
    struct BatchRow {
        enum class State { Pending, Good, Failed, Skipped, NotProcessed };
        int listRow = 0;
        int job = -1;   // its position in the plan; -1: refused before the run
        QString source; // as shown
        QString result; // as shown; empty when refused before the run
        State state = State::Pending;
        bool skipped = false;        // a file at the result's name is kept (the question was answered No)
        QStringList reasonLines;     // why it failed, or a success's remark, in the lines of its box
        bool notFoundOrBusy = false; // a failure that "file not found or busy" describes
    };

    void runBatch(bool encoding);
    // The controls a batch locks, and Stop in place of the two action buttons.
    void lockForBatch(bool running);
    core::OverwriteAnswer askOverwrite(int index, const core::FileJob& job);
    void setFileProgress(int percent);
    void fileDone(int index, const core::FileOutcome& outcome);
    void showResultBox(const BatchRow& row);
    void finishBatch(const core::BatchSummary* summary);
    void showSummary(bool stopped);
    // Unticks the entries of rows up to and including this one, except those not processed.
    void untickRowsUpTo(std::size_t row);
    void warnIfSealedRefuses();

    PageContext& context_;
    std::unique_ptr<FilesBatch> batch_;
    Worker sizeWorker_;
    std::uint64_t filesTotal_ = 0;
    int totalGeneration_ = 0;          // bumped by every total computation and refill: the newest wins
    std::vector<BatchRow> rows_;       // the running (or last) batch's ticked entries, in list order
    std::vector<std::size_t> jobRows_; // the row of each job of the plan
    std::size_t untickedUpTo_ = 0;     // rows below this were unticked by the running batch
    bool batchEncoding_ = true;
    bool sealed_ = false;       // new files in the sealed format: the key size label shows its key
    bool refusalShown_ = false; // the status bar names a cipher sealed files refuse
    QPointer<FilesSummary> summary_;

    QGroupBox* grpInput_ = nullptr;
    PathEdit* edtInputDir_ = nullptr;
    QListWidget* lstSrcFiles_ = nullptr;
    QPushButton* btnAll_ = nullptr;
    QPushButton* btnUpdateList_ = nullptr;
    QPushButton* btnNone_ = nullptr;
    PathEdit* edtOutDir_ = nullptr;
    QCheckBox* chkCreateBak_ = nullptr;
    QProgressBar* pbDone_ = nullptr;
    QProgressBar* pbDoneAll_ = nullptr;
    QGroupBox* grpCrypt_ = nullptr;
    QComboBox* cbbCipher_ = nullptr;
    QComboBox* cbbHash_ = nullptr;
    ClickLabel* lblKey_ = nullptr;
    QLabel* lblKeySize_ = nullptr;
    QLabel* lblSize_ = nullptr;
    QPushButton* btnReMemory_ = nullptr;
    QPushButton* btnMemory_ = nullptr;
    QLabel* lblTotalSize_ = nullptr;
    QLabel* lblFilesSize_ = nullptr;
    QComboBox* cbbPriority_ = nullptr;
    QGroupBox* grpPass_ = nullptr;
    QLineEdit* edtPassOne_ = nullptr;
    QLineEdit* edtPassTwo_ = nullptr;
    QPushButton* btnEncode_ = nullptr;
    QPushButton* btnDecode_ = nullptr;
    QPushButton* btnStop_ = nullptr;
};

} // namespace zelkora::app
