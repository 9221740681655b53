#include "file_hash_page.h"

#include "algorithm_lists.h"
#include "control_helpers.h"
#include "page_context.h"
#include "path_edit.h"

#include "zelkora/core/file_hash_job.h"
#include "zelkora/crypto/errors.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QTableWidget>

namespace zelkora::app {

FileHashPage::FileHashPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    setObjectName(QStringLiteral("tsFileHash"));
    createControls();
    fillKeys();
    connect(edtHashFile_, &PathEdit::textChanged, this, &FileHashPage::edtHashFileChange);
    connect(edtHashFile_, &PathEdit::pickRequested, this, [this] {
        const QString file = context_.dialogs().chooseFile(context_.owner(), edtHashFile_->dialogTitle(),
                                                           edtHashFile_->filter(), edtHashFile_->text());
        if (!file.isEmpty())
            edtHashFile_->setText(QDir::toNativeSeparators(file));
    });
    connect(lstHashes_, &QTableWidget::cellClicked, this, &FileHashPage::lstHashesSelectCell);
    // Selecting a value cell with the keyboard copies it as a click does.
    connect(lstHashes_, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { lstHashesSelectCell(row, column); });
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(cancel, &QShortcut::activated, this, [this] {
        if (running())
            stopWork();
    });
}

FileHashPage::~FileHashPage()
{
    ++run_;
    worker_.stop();
}

void FileHashPage::createControls()
{
    place(named(new QLabel(this), "lblFile"), 6, 0, 40, 21);
    edtHashFile_ = named(new PathEdit(PathEdit::Mode::File, this), "edtHashFile");
    place(edtHashFile_, 48, 0, 409, 21);
    lstHashes_ = named(new QTableWidget(0, 2, this), "lstHashes");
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
    pbFileHash_ = named(new QProgressBar(this), "pbFileHash");
    place(pbFileHash_, 0, 265, 457, 8);
    pbFileHash_->setTextVisible(false);
    pbFileHash_->setRange(0, 1000);
    pbFileHash_->setValue(0);
    pbFileHash_->hide();
    auto* hint = named(new QLabel(this), "lblFileHashHint");
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    place(hint, 0, 277, 457, 14);
}

// One row per hash, in the order of the hash list, the values empty.
void FileHashPage::fillKeys()
{
    lstHashes_->setRowCount(0);
    std::vector<const crypto::HashInfo*> hashes = context_.algorithms().hashes();
    std::sort(hashes.begin(), hashes.end(), [](const crypto::HashInfo* a, const crypto::HashInfo* b) {
        return QString::compare(AlgorithmLists::displayName(*a), AlgorithmLists::displayName(*b), Qt::CaseInsensitive) <
               0;
    });
    for (const crypto::HashInfo* info : hashes) {
        const int row = lstHashes_->rowCount();
        lstHashes_->insertRow(row);
        auto* key = new QTableWidgetItem(AlgorithmLists::displayName(*info));
        key->setData(Qt::UserRole, info->id);
        key->setFlags(Qt::ItemIsEnabled); // the key column is fixed
        lstHashes_->setItem(row, 0, key);
        auto* value = new QTableWidgetItem(QString());
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        lstHashes_->setItem(row, 1, value);
    }
}

void FileHashPage::dropPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (edtHashFile_->text() == paths.constLast())
        edtHashFileChange(); // the same file again: hashed again
    else
        edtHashFile_->setText(paths.constLast());
}

void FileHashPage::stopWork()
{
    ++run_;
    worker_.stop();
    endRun();
}

void FileHashPage::endRun()
{
    worker_.reap();
    pbFileHash_->hide();
    pbFileHash_->setValue(0);
    unsetCursor();
}

void FileHashPage::edtHashFileChange()
{
    // A run for the file before is superseded.
    const int run = ++run_;
    worker_.stop();
    endRun();
    fillKeys();
    const QString path = edtHashFile_->text();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir()) {
        lstHashes_->setRowCount(0); // no file: the grid stays empty
        return;
    }
    std::vector<const crypto::HashInfo*> infos;
    for (int row = 0; row < lstHashes_->rowCount(); ++row)
        infos.push_back(&crypto::catalogue::hashById(lstHashes_->item(row, 0)->data(Qt::UserRole).toInt()));
    lstHashes_->setRowCount(0);

    pbFileHash_->setValue(0);
    pbFileHash_->show();
    setCursor(Qt::BusyCursor);
    PageContext* context = &context_;
    worker_.start([this, context, run, path, infos = std::move(infos)](const std::atomic<bool>& cancelled) {
        core::JobCallbacks callbacks;
        callbacks.cancelled = [&cancelled] { return cancelled.load(); };
        callbacks.progress = [this, context, run](std::uint64_t done, std::uint64_t total) {
            const int permille = total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(1000, done * 1000 / total));
            context->post([this, run, permille] {
                if (run == run_)
                    pbFileHash_->setValue(permille);
            });
        };
        try {
            std::vector<std::unique_ptr<crypto::Hash>> owned;
            std::vector<crypto::Hash*> hashes;
            for (const crypto::HashInfo* info : infos) {
                owned.push_back(info->create());
                hashes.push_back(owned.back().get());
            }
            const std::vector<std::string> digests = core::FileHashJob(hashes).runFile(path, callbacks);
            context->post([this, run, digests] {
                if (run != run_)
                    return;
                fillKeys();
                for (int row = 0; row < lstHashes_->rowCount() && static_cast<std::size_t>(row) < digests.size(); ++row)
                    lstHashes_->item(row, 1)->setText(QString::fromLatin1(digests[static_cast<std::size_t>(row)]));
                endRun();
            });
        } catch (const crypto::CancelledError&) {
            // Superseded or stopped by the window.
        } catch (const std::exception& e) {
            context->post([this, context, run, reason = QString::fromUtf8(e.what())] {
                if (run != run_)
                    return;
                endRun();
                context->showMessage(context->text("IDS_11"), context->text("IDS_3") + kCrLf + reason,
                                     MessageIcon::Error);
            });
        }
    });
}

void FileHashPage::lstHashesSelectCell(int row, int column)
{
    if (row < 0 || column < 1)
        return; // the key column is not selectable
    const QTableWidgetItem* item = lstHashes_->item(row, column);
    if (!item || item->text().isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(item->text());
}

} // namespace zelkora::app
