#include "file_hash_page.h"

#include "algorithm_lists.h"
#include "control_helpers.h"
#include "page_context.h"
#include "path_edit.h"
#include "reason_text.h"

#include "zelkora/core/hashing/checksum_list.h"
#include "zelkora/core/hashing/file_hash_job.h"
#include "zelkora/crypto/errors.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <optional>

namespace zelkora::app {

namespace {

// The expected line sits between the table (ending at 263) and the hint (from 277).
constexpr int kExpectedLeft = 0;
constexpr int kExpectedTop = 263;
constexpr int kExpectedHeight = 14;
constexpr int kExpectedLabelWidth = 96;
constexpr int kKeyColumnWidth = 126; // the key column as designed

// A file worth a full read to tell whether it is a checksum list: its name
// says so, or its first bytes read as one. Anything else is hashed at once.
bool mayBeChecksumList(const QFileInfo& info)
{
    constexpr qint64 kHeadBytes = 4096;
    if (!info.isFile()) // a folder, a device or a pipe is never a list
        return false;
    if (core::hashForListName(info.filePath()) != nullptr)
        return true;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false; // hashing it says why
    const QByteArray head = file.read(kHeadBytes);
    return core::startsLikeChecksumList(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
}

} // namespace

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
    auto* paste = new QShortcut(QKeySequence::Paste, lstHashes_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(paste, &QShortcut::activated, this, &FileHashPage::lstHashesPaste);
    lstHashes_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstHashes_, &QTableWidget::customContextMenuRequested, this, &FileHashPage::lstHashesContextMenu);
    connect(edtExpected_, &QLineEdit::customContextMenuRequested, this,
            [this](const QPoint& at) { showExpectedMenu(edtExpected_, at); });
    connect(edtExpected_, &QLineEdit::textEdited, this, &FileHashPage::compareExpected);
    connect(btnCheckList_, &QPushButton::clicked, this, &FileHashPage::btnCheckListClick);
    // Escape stops a run wherever the focus is in the window: the shortcut
    // lives while the run's bar is shown (this page is the one shown).
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), pbFileHash_, nullptr, nullptr, Qt::WindowShortcut);
    connect(cancel, &QShortcut::activated, this, &FileHashPage::cancelRun);
}

FileHashPage::~FileHashPage()
{
    ++run_;
    worker_.stop();
}

void FileHashPage::createControls()
{
    auto* lblFile = named(new QLabel(this), "lblFile");
    place(lblFile, 6, 0, 40, 21);
    edtHashFile_ = named(new PathEdit(PathEdit::Mode::File, this), "edtHashFile");
    place(edtHashFile_, 48, 0, 409, 21);
    lblFile->setBuddy(edtHashFile_);
    btnCheckList_ = named(new QPushButton(this), "btnCheckList");
    layoutTopRow();
    lstHashes_ = named(new QTableWidget(0, 2, this), "lstHashes");
    place(lstHashes_, 0, 27, 457, 236);
    lstHashes_->verticalHeader()->hide();
    lstHashes_->verticalHeader()->setDefaultSectionSize(20);
    lstHashes_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lstHashes_->horizontalHeader()->setStretchLastSection(true);
    lstHashes_->setColumnWidth(0, kKeyColumnWidth);
    lstHashes_->setColumnWidth(1, 325);
    lstHashes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstHashes_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstHashes_->setSelectionBehavior(QAbstractItemView::SelectItems);
    lstHashes_->setTabKeyNavigation(false); // the arrows move between digests; Tab goes on to the next control
    pbFileHash_ = named(new QProgressBar(this), "pbFileHash");
    place(pbFileHash_, 0, 293, 457, 6); // under the hint, while a file is read
    pbFileHash_->setTextVisible(false);
    pbFileHash_->setRange(0, 1000);
    pbFileHash_->setValue(0);
    pbFileHash_->hide();
    // The expected digest: in the strip between the table and the hint.
    lblExpected_ = named(new QLabel(this), "lblExpected");
    lblExpected_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(lblExpected_, kExpectedLeft, kExpectedTop, kExpectedLabelWidth, kExpectedHeight);
    edtExpected_ = named(new QLineEdit(this), "edtExpected");
    place(edtExpected_, kExpectedLeft + kExpectedLabelWidth, kExpectedTop, 457 - kExpectedLeft - kExpectedLabelWidth,
          kExpectedHeight);
    edtExpected_->setTextMargins(0, -2, 0, -2);
    edtExpected_->setClearButtonEnabled(false);
    edtExpected_->setContextMenuPolicy(Qt::CustomContextMenu);
    edtExpected_->installEventFilter(this);
    lblExpected_->setBuddy(edtExpected_);
    lblFileHashHint_ = named(new QLabel(this), "lblFileHashHint");
    lblFileHashHint_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    place(lblFileHashHint_, 0, 277, 457, 14);
}

void FileHashPage::layoutTopRow()
{
    constexpr int kRight = 457;
    constexpr int kGap = 3;
    const int width = std::max(btnCheckList_->sizeHint().width(), 80);
    place(btnCheckList_, kRight - width, 0, width, 21);
    place(edtHashFile_, 48, 0, kRight - width - kGap - 48, 21);
}

// One row per hash, in the order of the hash list, the values empty.
void FileHashPage::fillKeys()
{
    markedRow_ = -1;
    if (edtExpected_)
        edtExpected_->setStyleSheet(QString()); // no verdict until the new digests are compared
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
    fitKeyColumn();
}

// The key column is as designed, or as wide as the longest name needs ("Haval (256bit, 5 passes)" whole).
void FileHashPage::fitKeyColumn()
{
    const QAbstractItemView* view = lstHashes_;
    const int need = std::max(view->sizeHintForColumn(0), lstHashes_->horizontalHeader()->sectionSizeHint(0));
    lstHashes_->setColumnWidth(0, std::max(kKeyColumnWidth, need));
}

void FileHashPage::dropPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    const QString& path = paths.constLast();
    if (mayBeChecksumList(QFileInfo(path)))
        checkList(path, true);
    else
        hashFile(path);
}

void FileHashPage::btnCheckListClick()
{
    const QString filter = context_.text("IDS_154") + QStringLiteral(" (") + core::checksumListPatterns().join(u' ') +
                           QStringLiteral(");;") + context_.text("IDS_155") + QStringLiteral(" (*)");
    const QString start = edtHashFile_->text().isEmpty() ? QString() : QFileInfo(edtHashFile_->text()).path();
    const QString list = context_.dialogs().chooseFile(context_.owner(), context_.text("IDS_153"), filter, start);
    if (!list.isEmpty())
        checkList(QDir::toNativeSeparators(list), false);
}

void FileHashPage::hashFile(const QString& path)
{
    if (edtHashFile_->text() == path)
        edtHashFileChange(); // the same file again: hashed again
    else
        edtHashFile_->setText(path);
}

void FileHashPage::stopWork()
{
    ++run_;
    worker_.stop();
    endRun();
}

void FileHashPage::cancelRun()
{
    if (!running())
        return;
    const bool checking = runKind_ == RunKind::Check;
    const bool ownWindow = checking && checkRun_ == run_;
    const QString name = QFileInfo(runPath_).fileName();
    stopWork();
    if (!checking) {
        context_.showStatus(context_.text("IDS_157") + name);
        return;
    }
    context_.showStatus(context_.text("IDS_158").trimmed());
    if (ownWindow)
        showCheckStopped();
}

int FileHashPage::newRun()
{
    // A check still filling its window is superseded: the window says it stopped.
    const bool checking = running() && runKind_ == RunKind::Check && checkRun_ == run_;
    const int run = ++run_;
    worker_.stop();
    endRun();
    if (checking)
        showCheckStopped();
    return run;
}

void FileHashPage::showCheckStopped()
{
    // After the rows of the files checked before the stop, which are still on their way.
    const int check = checkRun_;
    context_.post([this, check] {
        if (check != checkRun_ || !lblCheckSummary_)
            return;
        showCheckRunning(false);
        lblCheckSummary_->setText(context_.text("IDS_158") + checkCounts());
    });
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
    const int run = newRun();
    fillKeys();
    const QString path = edtHashFile_->text();
    runKind_ = RunKind::Hash;
    runPath_ = path;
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
        callbacks.progress = [this, run](std::uint64_t done, std::uint64_t total) { showProgress(run, done, total); };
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
                compareExpected(); // the expected digest stays: every new file is compared with it
            });
        } catch (const crypto::CancelledError&) {
            // Superseded or stopped by the window.
        } catch (const std::exception& e) {
            const auto* withReason = dynamic_cast<const core::ReasonError*>(&e);
            const core::Reason reason = withReason
                                            ? withReason->reason()
                                            : core::Reason(core::ReasonCode::Internal, {QString::fromUtf8(e.what())});
            context->post([this, context, run, reason] {
                if (run != run_)
                    return;
                endRun();
                context->showMessage(context->text("IDS_11"),
                                     context->text("IDS_3") + kCrLf + reasonText(reason, *context), MessageIcon::Error);
            });
        }
    });
}

void FileHashPage::applyTexts()
{
    btnCheckList_->setText(context_.text("IDS_151"));
    btnCheckList_->setToolTip(context_.text("IDS_152"));
    btnCheckList_->setStatusTip(context_.text("IDS_152"));
    layoutTopRow();
    // The one-line instruction under the table tells the rest as its hint.
    lblFileHashHint_->setToolTip(context_.text("IDS_162"));
    lblFileHashHint_->setStatusTip(context_.text("IDS_162"));
    lblExpected_->setText(context_.text("IDS_72"));
    edtExpected_->setPlaceholderText(context_.text("IDS_73"));
    edtExpected_->setToolTip(context_.text("IDS_74"));
    edtExpected_->setStatusTip(context_.text("IDS_74"));
    fitKeyColumn(); // measured in the window's font
}

// Called on the worker: the bar follows on the window thread.
void FileHashPage::showProgress(int run, std::uint64_t done, std::uint64_t total)
{
    const int permille = total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(1000, done * 1000 / total));
    context_.post([this, run, permille] {
        if (run != run_)
            return;
        pbFileHash_->setValue(permille);
        if (run == checkRun_ && pbCheck_)
            pbCheck_->setValue(permille);
    });
}

void FileHashPage::checkList(const QString& path, bool orHash)
{
    const int run = newRun();
    runKind_ = RunKind::Check;
    runPath_ = path;
    pbFileHash_->setValue(0);
    pbFileHash_->show();
    setCursor(Qt::BusyCursor);
    PageContext* context = &context_;
    worker_.start([this, context, run, path, orHash](const std::atomic<bool>& cancelled) {
        std::optional<core::ChecksumCheck> check;
        core::Reason unreadable;
        try {
            check = core::checksumListAt(path);
        } catch (const core::FileReadError& e) {
            unreadable = e.reason(); // a dropped file: hashing it says why
        }
        if (!check) {
            context->post([this, context, run, path, orHash, unreadable] {
                if (run != run_)
                    return;
                endRun();
                if (orHash)
                    hashFile(path);
                else if (!unreadable.isEmpty())
                    context->showMessage(context->text("IDS_11"),
                                         context->text("IDS_3") + kCrLf + reasonText(unreadable, *context),
                                         MessageIcon::Error);
                else
                    context->showMessage(context->text("IDS_36"), context->text("IDS_156") + kCrLf + path,
                                         MessageIcon::Warning);
            });
            return;
        }
        context->post([this, run, path] {
            if (run != run_)
                return;
            checkRun_ = run;
            openCheckDialog(path);
        });
        core::ChecksumCheck::Callbacks callbacks;
        callbacks.job.cancelled = [&cancelled] { return cancelled.load(); };
        callbacks.job.progress = [this, run](std::uint64_t done, std::uint64_t total) {
            showProgress(run, done, total);
        };
        callbacks.fileStarted = [this, context, run](const std::string& name, std::uint64_t) {
            showProgress(run, 0, 0);
            context->post([this, run, name = QFile::decodeName(QByteArray::fromStdString(name))] {
                if (run == run_ && run == checkRun_ && lblCheckFile_)
                    lblCheckFile_->setText(context_.text("IDS_160") + name);
            });
        };
        callbacks.outcome = [this, context, run](const core::CheckOutcome& c) {
            using Result = core::CheckOutcome::Result;
            const int result = c.result == Result::Ok ? 0 : c.result == Result::Failed ? 1 : 2;
            if (c.result == Result::Missing)
                return; // skipped (not asked for here)
            context->post([this, run, result, name = QFile::decodeName(QByteArray::fromStdString(c.entry->name)),
                           reason = c.reason] {
                if (run == checkRun_)
                    addCheckRow(name, result, reasonText(reason, context_));
            });
        };
        try {
            const core::CheckSummary s = check->run(callbacks);
            context->post([this, run, s] {
                if (run != run_)
                    return;
                endRun();
                if (run != checkRun_ || !lblCheckSummary_)
                    return;
                showCheckRunning(false);
                QString summary = context_.text("IDS_64") + QString::number(s.matched) + context_.text("IDS_65") +
                                  QString::number(s.mismatched) + context_.text("IDS_66") +
                                  QString::number(s.unreadable);
                if (s.malformed != 0)
                    summary += context_.text("IDS_67") + QString::number(s.malformed);
                lblCheckSummary_->setText(summary);
            });
        } catch (const crypto::CancelledError&) {
            // Superseded, stopped, or its window closed.
        }
    });
}

void FileHashPage::openCheckDialog(const QString& list)
{
    if (!checkDialog_) {
        // Beside the main window, not modal: the window stays usable while the list is checked.
        auto* dialog = named(new QDialog(context_.owner()), "dlgCheckResult");
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(dialog);
        lblCheckSummary_ = named(new QLabel(dialog), "lblCheckSummary");
        lblCheckSummary_->setWordWrap(true);
        layout->addWidget(lblCheckSummary_);
        lstCheckResults_ = named(new QTableWidget(0, 2, dialog), "lstCheckResults");
        lstCheckResults_->verticalHeader()->hide();
        lstCheckResults_->horizontalHeader()->setStretchLastSection(true);
        lstCheckResults_->setColumnWidth(0, 300);
        lstCheckResults_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lstCheckResults_->setSelectionBehavior(QAbstractItemView::SelectRows);
        layout->addWidget(lstCheckResults_);
        // The file being read and how far: a large file takes a while.
        lblCheckFile_ = named(new QLabel(dialog), "lblCheckFile");
        lblCheckFile_->setTextFormat(Qt::PlainText);
        layout->addWidget(lblCheckFile_);
        pbCheck_ = named(new QProgressBar(dialog), "pbCheck");
        pbCheck_->setRange(0, 1000);
        pbCheck_->setTextVisible(false);
        pbCheck_->setFixedHeight(8);
        layout->addWidget(pbCheck_);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        btnCheckStop_ = named(new QPushButton(dialog), "btnCheckStop");
        connect(btnCheckStop_, &QPushButton::clicked, this, &FileHashPage::cancelRun);
        // Escape stops the check while it runs, and closes the window after.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), btnCheckStop_, nullptr, nullptr, Qt::WindowShortcut);
        connect(escape, &QShortcut::activated, this, &FileHashPage::cancelRun);
        buttons->addWidget(btnCheckStop_);
        auto* close = named(new QPushButton(dialog), "btnCheckClose");
        connect(close, &QPushButton::clicked, dialog, &QDialog::close);
        buttons->addWidget(close);
        layout->addLayout(buttons);
        dialog->resize(560, 320);
        // Closing the window stops a check still filling it.
        connect(dialog, &QObject::destroyed, this, [this] {
            lstCheckResults_ = nullptr;
            lblCheckSummary_ = nullptr;
            lblCheckFile_ = nullptr;
            pbCheck_ = nullptr;
            btnCheckStop_ = nullptr;
            if (checkRun_ == run_ && running())
                stopWork();
            checkRun_ = 0;
        });
        checkDialog_ = dialog;
    }
    checkDialog_->setWindowTitle(context_.text("IDS_57"));
    checkDialog_->findChild<QPushButton*>(QStringLiteral("btnCheckClose"))->setText(context_.text("IDS_69"));
    btnCheckStop_->setText(context_.text("IDS_159"));
    btnCheckStop_->setToolTip(context_.text("IDS_161"));
    lstCheckResults_->setHorizontalHeaderLabels({context_.text("IDS_58"), context_.text("IDS_59")});
    lstCheckResults_->setRowCount(0);
    std::fill(std::begin(checkCounts_), std::end(checkCounts_), 0);
    showCheckRunning(true);
    lblCheckSummary_->setText(context_.text("IDS_68") + QDir::toNativeSeparators(list));
    checkDialog_->show();
    checkDialog_->raise();
}

void FileHashPage::showCheckRunning(bool on)
{
    if (!pbCheck_)
        return;
    pbCheck_->setValue(0);
    pbCheck_->setVisible(on);
    btnCheckStop_->setVisible(on);
    lblCheckFile_->setVisible(on);
    lblCheckFile_->clear();
}

QString FileHashPage::checkCounts() const
{
    return context_.text("IDS_64") + QString::number(checkCounts_[0]) + context_.text("IDS_65") +
           QString::number(checkCounts_[1]) + context_.text("IDS_66") + QString::number(checkCounts_[2]);
}

// result: 0 matched, 1 failed, 2 not read.
void FileHashPage::addCheckRow(const QString& name, int result, const QString& reason)
{
    if (!lstCheckResults_)
        return;
    static constexpr const char* kResultIds[] = {"IDS_60", "IDS_61", "IDS_62"};
    ++checkCounts_[result];
    const int row = lstCheckResults_->rowCount();
    lstCheckResults_->insertRow(row);
    lstCheckResults_->setItem(row, 0, new QTableWidgetItem(name));
    auto* outcome = new QTableWidgetItem(context_.text(kResultIds[result]));
    outcome->setToolTip(reason);
    lstCheckResults_->setItem(row, 1, outcome);
}

void FileHashPage::lstHashesPaste()
{
    pasteExpected();
}

void FileHashPage::pasteExpected()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    const std::string digest = core::pastedDigest(text.toStdString());
    if (digest.empty()) {
        context_.showStatus(context_.text("IDS_56"));
        return;
    }
    const QString pasted = QString::fromLatin1(digest);
    // A digest clicked in the table is the file's own: comparing with it proves nothing.
    if (!copied_.isEmpty() && pasted.compare(copied_, Qt::CaseInsensitive) == 0) {
        context_.showStatus(context_.text("IDS_70"));
        return;
    }
    edtExpected_->setText(pasted);
    compareExpected();
}

void FileHashPage::compareExpected()
{
    markRow(-1);
    edtExpected_->setStyleSheet(QString());
    const QString expected = edtExpected_->text().trimmed();
    if (expected.isEmpty())
        return;
    const std::string digest = core::pastedDigest(expected.toStdString());
    if (digest.empty()) {
        context_.showStatus(context_.text("IDS_71"));
        return;
    }
    const QString wanted = QString::fromLatin1(digest);
    bool hashed = false;
    for (int row = 0; row < lstHashes_->rowCount(); ++row) {
        const QTableWidgetItem* value = lstHashes_->item(row, 1);
        if (!value || value->text().isEmpty())
            continue;
        hashed = true;
        if (value->text().compare(wanted, Qt::CaseInsensitive) == 0) {
            markRow(row);
            edtExpected_->setStyleSheet(QStringLiteral("QLineEdit { background: #c8f0c8; color: black; }"));
            context_.showStatus(context_.text("IDS_54") + lstHashes_->item(row, 0)->text());
            return;
        }
    }
    if (!hashed)
        return; // no file yet: the line waits for one
    edtExpected_->setStyleSheet(QStringLiteral("QLineEdit { background: #f4c8c8; color: black; }"));
    context_.showStatus(context_.text("IDS_55"));
}

void FileHashPage::lstHashesContextMenu(const QPoint& at)
{
    showExpectedMenu(lstHashes_->viewport(), at);
}

void FileHashPage::showExpectedMenu(QWidget* on, const QPoint& at)
{
    auto* menu = new QMenu(on);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* paste = menu->addAction(context_.text("IDS_53"), this, &FileHashPage::pasteExpected);
    paste->setObjectName(QStringLiteral("actPasteDigest"));
    paste->setShortcut(QKeySequence::Paste);
    menu->popup(on->mapToGlobal(at));
}

bool FileHashPage::eventFilter(QObject* watched, QEvent* event)
{
    // The expected line's own paste goes through the page, which refuses the
    // digest it copied itself.
    if (watched == edtExpected_) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Paste) ||
                (key->key() == Qt::Key_Insert && key->modifiers() == Qt::ShiftModifier)) {
                event->accept();
                if (event->type() == QEvent::KeyPress)
                    pasteExpected();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            return true; // no paste of the selection either
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A matched row stands out in bold on a green ground; -1 clears the mark.
void FileHashPage::markRow(int row)
{
    for (int r : {markedRow_, row}) {
        if (r < 0 || r >= lstHashes_->rowCount())
            continue;
        const bool on = r == row;
        for (int column = 0; column < 2; ++column) {
            QTableWidgetItem* item = lstHashes_->item(r, column);
            if (!item)
                continue;
            QFont font = item->font();
            font.setBold(on);
            item->setFont(font);
            item->setBackground(on ? QBrush(QColor(0xc8, 0xf0, 0xc8)) : QBrush());
            item->setForeground(on ? QBrush(Qt::black) : QBrush());
        }
    }
    markedRow_ = row;
    if (row >= 0)
        lstHashes_->scrollToItem(lstHashes_->item(row, 1));
}

void FileHashPage::lstHashesSelectCell(int row, int column)
{
    if (row < 0 || column < 1)
        return; // the key column is not selectable
    const QTableWidgetItem* item = lstHashes_->item(row, column);
    if (!item || item->text().isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        copied_ = item->text();
        clipboard->setText(copied_);
    }
}

} // namespace zelkora::app
