#pragma once

// The file encryption page (tsFiles): the input folder and its check list, the
// output folder, the algorithms with the effective key size and the presets,
// the priority, the two password boxes and the two action buttons that start
// a batch.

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
struct FileJob;
struct FileOutcome;
struct BatchSummary;
} // namespace zelkora::core

namespace zelkora::app {

class ClickLabel;
class FilesBatch;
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
    void runBatch(bool encoding);
    void setFileProgress(int percent);
    void showResult(int index, const core::FileJob& job, const core::FileOutcome& outcome);
    void finishBatch(const core::BatchSummary* summary);
    void untickRowsUpTo(int row);
    void warnIfSealedRefuses();
    // The boxes of refused files listed above row (all of them: -1).
    void showRefusedBefore(int row);

    PageContext& context_;
    std::unique_ptr<FilesBatch> batch_;
    Worker sizeWorker_;
    std::uint64_t filesTotal_ = 0;
    int totalGeneration_ = 0;    // bumped by every total computation and refill: the newest wins
    std::vector<int> batchRows_; // list row of each job of the running batch
    int untickedUpTo_ = 0;       // rows below this were unticked by the running batch
    bool batchEncoding_ = true;
    bool sealed_ = false;       // new files in the sealed format: the key size label shows its key
    bool refusalShown_ = false; // the status bar names a cipher sealed files refuse
    // Files the batch refused before it ran (pipes, devices), by list row: each
    // one's box comes in its place in list order.
    std::vector<std::pair<int, std::pair<QString, QString>>> refusedRows_;
    std::size_t refusedShown_ = 0;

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
};

} // namespace zelkora::app
