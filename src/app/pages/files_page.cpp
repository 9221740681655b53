/*
 * Drives the file encryption page: the files of a folder listed with tick boxes, a running total
 * of the ticked files' sizes, the cipher and hash choices with stored presets, two password boxes,
 * and one batch at a time through FilesBatch. A generation counter guards the size totals. A new
 * list, a change of ticks, a stop or All bumps it, and any total or worker result that belongs to
 * an older generation is dropped. A batch makes one row per ticked file and hands only the regular
 * files to FilesBatch. It fills each row as its result comes back and unticks the files that were
 * handled. It ends with a result box for a single file or a summary window for several.
 */
#include "files_page.h"

#include "algorithm_lists.h"
#include "click_label.h"
#include "control_helpers.h"
#include "files_batch.h"
#include "files_summary.h"
#include "page_context.h"
#include "path_edit.h"
#include "reason_text.h"

#include "zelkora/core/files/file_selection.h"
#include "zelkora/core/files/sealed_format.h"
#include "zelkora/core/secret.h"
#include "zelkora/core/settings/presets.h"
#include "zelkora/crypto/errors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <utility>

namespace zelkora::app {

namespace {

// Maps the priority box's position to a thread priority, lowest first. Position 3, the box's
// default, gives NormalPriority. Any position outside the seven, such as -1 for no selection, also
// gives NormalPriority.
QThread::Priority priorityOf(int cbbPriorityIndex)
{
    static constexpr QThread::Priority kTable[] = {
        QThread::IdlePriority, QThread::LowestPriority,  QThread::LowPriority,          QThread::NormalPriority,
        QThread::HighPriority, QThread::HighestPriority, QThread::TimeCriticalPriority,
    };
    if (cbbPriorityIndex < 0 || cbbPriorityIndex >= static_cast<int>(std::size(kTable)))
        return QThread::NormalPriority;
    return kTable[cbbPriorityIndex];
}

// A folder box that holds no folder: empty, or the lone delimiter an emptied box gets.
bool noFolder(const QString& text)
{
    return text.isEmpty() || (text.size() == 1 && core::endsWithDelimiter(text));
}

} // namespace

FilesPage::FilesPage(PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), batch_(std::make_unique<FilesBatch>(context))
{
    setObjectName(QStringLiteral("tsFiles"));
    createControls();

    // The input folder box's changes go to edtOutputDirChange, which keeps the output box and the
    // file list in step with it.
    connect(edtInputDir_, &PathEdit::textChanged, this, &FilesPage::edtOutputDirChange);
    connect(edtOutDir_, &PathEdit::textChanged, this, &FilesPage::edtOutDirChange);
    connect(edtInputDir_, &PathEdit::pickRequested, this, [this] { pickFolder(edtInputDir_); });
    connect(edtOutDir_, &PathEdit::pickRequested, this, [this] { pickFolder(edtOutDir_); });
    connect(edtPassOne_, &QLineEdit::textChanged, this, &FilesPage::edtPassOneChange);
    // Both password boxes share one handler, because the buttons depend on the two texts together.
    connect(edtPassTwo_, &QLineEdit::textChanged, this, &FilesPage::edtPassOneChange);
    connect(lstSrcFiles_, &QListWidget::itemChanged, this, &FilesPage::lstSrcFilesClickCheck);
    connect(btnAll_, &QPushButton::clicked, this, &FilesPage::btnAllClick);
    connect(btnNone_, &QPushButton::clicked, this, &FilesPage::btnNoneClick);
    connect(btnUpdateList_, &QPushButton::clicked, this, &FilesPage::btnUpdateListClick);
    connect(btnEncode_, &QPushButton::clicked, this, &FilesPage::btnEncodeClick);
    connect(btnDecode_, &QPushButton::clicked, this, &FilesPage::btnDecodeClick);
    connect(btnStop_, &QPushButton::clicked, this, &FilesPage::btnStopClick);
    // Escape stops a batch wherever the focus is in the window: the shortcut
    // lives while Stop is shown and enabled.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), btnStop_, nullptr, nullptr, Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &FilesPage::btnStopClick);
    // The key size follows both lists, whatever changes them.
    connect(cbbCipher_, &QComboBox::currentIndexChanged, this, &FilesPage::cbbCipherChange);
    connect(cbbHash_, &QComboBox::currentIndexChanged, this, &FilesPage::cbbCipherChange);
    connect(lblKey_, &ClickLabel::clicked, this, &FilesPage::lblKeyClick);
    connect(btnMemory_, &QPushButton::clicked, this, &FilesPage::btnMemoryClick);
    connect(btnReMemory_, &QPushButton::clicked, this, &FilesPage::btnReMemoryClick);
    // Sets the key size for the boxes' first selections, since no index change has been signalled
    // yet.
    cbbCipherChange();
}

FilesPage::~FilesPage()
{
    stopWork();
}

void FilesPage::createControls()
{
    grpInput_ = named(new QGroupBox(this), "grpInput");
    place(grpInput_, 0, 0, 209, 256);
    edtInputDir_ = named(new PathEdit(PathEdit::Mode::Folder, grpInput_), "edtInputDir");
    place(edtInputDir_, 3, 16, 201, 21);
    lstSrcFiles_ = named(new QListWidget(grpInput_), "lstSrcFiles");
    place(lstSrcFiles_, 3, 43, 203, 157);
    // The list keeps the order of the listing (sorted by name without regard to case).
    lstSrcFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstSrcFiles_->setUniformItemSizes(true);
    lstSrcFiles_->setStyleSheet(QStringLiteral("QListWidget::item { height: 16px; }"));
    btnAll_ = named(new QPushButton(grpInput_), "btnAll");
    place(btnAll_, 3, 203, 48, 23);
    btnUpdateList_ = named(new QPushButton(grpInput_), "btnUpdateList");
    place(btnUpdateList_, 54, 203, 97, 23);
    btnNone_ = named(new QPushButton(grpInput_), "btnNone");
    place(btnNone_, 154, 203, 52, 23);
    edtOutDir_ = named(new PathEdit(PathEdit::Mode::Folder, grpInput_), "edtOutDir");
    place(edtOutDir_, 3, 229, 201, 21);
    chkCreateBak_ = named(new QCheckBox(grpInput_), "chkCreateBak");
    // The backup box sits where the output folder box is; applyNameMode shows one or the other.
    place(chkCreateBak_, 8, 230, 195, 17);
    chkCreateBak_->hide();
    // Ticking or unticking the backup box asks for the settings to be saved.
    connect(chkCreateBak_, &QCheckBox::toggled, this, [this] { context_.requestSave(); });

    pbDone_ = named(new QProgressBar(this), "pbDone");
    place(pbDone_, 3, 262, 206, 17);
    pbDoneAll_ = named(new QProgressBar(this), "pbDoneAll");
    place(pbDoneAll_, 3, 282, 206, 17);
    for (QProgressBar* bar : {pbDone_, pbDoneAll_}) {
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
    }

    grpCrypt_ = named(new QGroupBox(this), "grpCrypt");
    place(grpCrypt_, 215, 0, 242, 129);
    auto* lblCipher = named(new QLabel(grpCrypt_), "lblCipher");
    place(lblCipher, 8, 24, 56, 14);
    cbbCipher_ = named(new QComboBox(grpCrypt_), "cbbCipher");
    place(cbbCipher_, 66, 19, 159, 21);
    lblCipher->setBuddy(cbbCipher_);
    auto* lblHash = named(new QLabel(grpCrypt_), "lblHash");
    place(lblHash, 8, 51, 56, 14);
    cbbHash_ = named(new QComboBox(grpCrypt_), "cbbHash");
    place(cbbHash_, 66, 48, 159, 21);
    lblHash->setBuddy(cbbHash_);
    context_.algorithms().fillCipherBox(cbbCipher_);
    context_.algorithms().fillHashBox(cbbHash_);
    lblKey_ = named(new ClickLabel(grpCrypt_), "lblKey");
    QFont underlined = lblKey_->font();
    underlined.setUnderline(true);
    lblKey_->setFont(underlined);
    lblKey_->setCursor(Qt::WhatsThisCursor);
    place(lblKey_, 3, 83, 158, 14);
    lblKeySize_ = named(new QLabel(QStringLiteral("24"), grpCrypt_), "lblKeySize");
    place(lblKeySize_, 164, 83, 16, 14);
    lblSize_ = named(new QLabel(grpCrypt_), "lblSize");
    place(lblSize_, 180, 83, 60, 14);
    btnReMemory_ = named(new QPushButton(grpCrypt_), "btnReMemory");
    place(btnReMemory_, 33, 102, 73, 21);
    btnMemory_ = named(new QPushButton(grpCrypt_), "btnMemory");
    place(btnMemory_, 139, 102, 73, 21);

    lblTotalSize_ = named(new QLabel(this), "lblTotalSize");
    lblTotalSize_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblTotalSize_, 215, 144, 177, 14);
    lblFilesSize_ = named(new QLabel(QStringLiteral("0"), this), "lblFilesSize");
    place(lblFilesSize_, 395, 144, 62, 14);
    auto* lblPriority = named(new QLabel(this), "lblPriority");
    place(lblPriority, 222, 178, 62, 14);
    cbbPriority_ = named(new QComboBox(this), "cbbPriority");
    place(cbbPriority_, 287, 175, 139, 21);
    lblPriority->setBuddy(cbbPriority_);
    // The seven priorities; their texts come with the language.
    for (int i = 0; i < 7; ++i)
        cbbPriority_->addItem(QString(), i);
    // Position 3 is NormalPriority in priorityOf.
    cbbPriority_->setCurrentIndex(3);

    grpPass_ = named(new QGroupBox(this), "grpPass");
    place(grpPass_, 215, 202, 242, 66);
    edtPassOne_ = named(new QLineEdit(grpPass_), "edtPassOne");
    place(edtPassOne_, 3, 15, 236, 21);
    edtPassTwo_ = named(new QLineEdit(grpPass_), "edtPassTwo");
    place(edtPassTwo_, 3, 39, 236, 21);
    for (QLineEdit* e : {edtPassOne_, edtPassTwo_}) {
        e->setEchoMode(QLineEdit::Password);
        // Masked with "*", as the platform's password character may differ.
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }

    btnEncode_ = named(new QPushButton(this), "btnEncode");
    place(btnEncode_, 215, 274, 117, 25);
    btnDecode_ = named(new QPushButton(this), "btnDecode");
    place(btnDecode_, 349, 274, 108, 25);
    // Both start disabled until applyButtonsRule allows them from the password texts.
    btnEncode_->setEnabled(false);
    btnDecode_->setEnabled(false);
    btnStop_ = named(new QPushButton(this), "btnStop");
    // Stop covers the spot of both Encode and Decode, and lockForBatch shows it in their place
    // during a batch.
    place(btnStop_, 215, 274, 242, 25);
    btnStop_->hide();

    // The groups' Alt+letters: the input folder box, the first password box.
    focusOnMnemonic(grpInput_, [this] { return edtInputDir_; });
    focusOnMnemonic(grpPass_, [this] { return edtPassOne_; });
    // The order of the page's work, top to bottom and left to right.
    QWidget* order[] = {edtInputDir_,  lstSrcFiles_, btnAll_,    btnUpdateList_, btnNone_,   edtOutDir_,
                        chkCreateBak_, cbbCipher_,   cbbHash_,   btnReMemory_,   btnMemory_, cbbPriority_,
                        edtPassOne_,   edtPassTwo_,  btnEncode_, btnDecode_,     btnStop_};
    // Each control is chained after the one before it, so Tab follows the listed order.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// ---------------------------------------------------------------------------------------------------------------
// The frame's requests

void FilesPage::applyNameMode(bool replace)
{
    // In replace mode the backup box takes the output box's place; it is ticked on entering
    // replace mode and unticked on leaving it.
    chkCreateBak_->setVisible(replace);
    chkCreateBak_->setChecked(replace);
    edtOutDir_->setVisible(!replace);
}

bool FilesPage::createBackup() const
{
    return chkCreateBak_->isChecked();
}

void FilesPage::setCreateBackup(bool on)
{
    chkCreateBak_->setChecked(on);
}

void FilesPage::activated(bool replace)
{
    if (replace) {
        // In replace mode results go over their sources, so the hidden output box is emptied.
        edtOutDir_->setText(QString());
        edtOutDir_->hide();
    } else {
        edtOutDir_->show();
    }
}

bool FilesPage::batchRunning() const
{
    return batch_->running();
}

void FilesPage::stopWork()
{
    // Both workers are stopped, and the generation bump drops any size result already posted to
    // the window.
    batch_->stop();
    sizeWorker_.stop();
    ++totalGeneration_;
}

void FilesPage::dropPaths(const QStringList& paths)
{
    // Each item would replace the one before: the last one decides the folder. A file gives its folder, with the
    // dropped files of that folder ticked, as when the program is started with them.
    const QFileInfo last(paths.constLast());
    if (last.isFile()) {
        // For example, a drop of a/x, b/y, b/z gives the files b/y and b/z; b/z is then moved to
        // the front, so folder b opens with y and z ticked.
        QStringList files;
        for (const QString& path : paths)
            if (QFileInfo(path).isFile() && QFileInfo(path).absolutePath() == last.absolutePath())
                files << path;
        files.move(files.size() - 1, 0); // openPaths takes the first file's folder
        openPaths(files);
        return;
    }
    // When the last item is not a file, it is taken as the folder for the folder box.
    edtInputDir_->setText(core::withTrailingDelimiter(paths.constLast()));
}

void FilesPage::openPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    const QFileInfo first(paths.constFirst());
    // When the first path is a folder, only that folder is opened and the other paths are ignored.
    if (first.isDir()) {
        edtInputDir_->setText(core::withTrailingDelimiter(paths.constFirst()));
        return;
    }
    const QString folder = first.absolutePath();
    // Only files lying directly in the first file's folder are ticked; the set means a path given
    // twice ticks its file once.
    QSet<QString> names;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile() && info.absolutePath() == folder)
            names.insert(info.fileName());
    }
    edtInputDir_->setText(core::withTrailingDelimiter(QDir::toNativeSeparators(folder)));
    refillList(edtInputDir_->text(), names);
    recomputeTotal();
}

void FilesPage::pickFolder(PathEdit* box)
{
    context_.runFolderDialog([this, box] {
        const QString dir = context_.dialogs().chooseFolder(context_.owner(), box->dialogTitle(), box->text());
        // An empty answer, as from a cancelled dialog, leaves the box as it was.
        if (!dir.isEmpty())
            box->setText(QDir::toNativeSeparators(dir));
    });
}

// ---------------------------------------------------------------------------------------------------------------
// File selection

void FilesPage::showFilesTotal()
{
    lblFilesSize_->setText(QString::number(filesTotal_));
}

void FilesPage::applyButtonsRule()
{
    // The core rule on the two password texts decides whether Encode and Decode are enabled.
    const core::ActionButtons b = core::actionButtons(edtPassOne_->text(), edtPassTwo_->text());
    btnEncode_->setEnabled(b.encode);
    btnDecode_->setEnabled(b.decode);
}

void FilesPage::refillList(const QString& folder, const QSet<QString>& keepTicked)
{
    // A totals run for the old list must not tick entries of the new one.
    ++totalGeneration_;
    sizeWorker_.stop();
    // Signals are blocked so that adding and ticking items does not set off recomputeTotal for
    // each one.
    const QSignalBlocker block(lstSrcFiles_);
    lstSrcFiles_->clear();
    // An empty folder box gives an empty list, and the folder is not read.
    const QStringList names = folder.isEmpty() ? QStringList() : core::listFolderFiles(folder);
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(keepTicked.contains(name) ? Qt::Checked : Qt::Unchecked);
        lstSrcFiles_->addItem(item);
    }
    applyButtonsRule();
}

void FilesPage::recomputeTotal()
{
    // The new generation lets an earlier call, still waiting in its message box, see that it no
    // longer owns the total.
    const int generation = ++totalGeneration_;
    filesTotal_ = 0;
    showFilesTotal();
    const QDir dir(edtInputDir_->text());
    for (int i = 0; i < lstSrcFiles_->count(); ++i) {
        const QListWidgetItem* item = lstSrcFiles_->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const QString name = item->text();
        // A file's size comes from opening it. A file that cannot be opened is reported and left
        // out of the total, but it stays ticked.
        if (const auto size = core::openedFileSize(dir.filePath(name))) {
            filesTotal_ += *size;
        } else {
            context_.showMessage(context_.text("IDS_11"), context_.text("IDS_0") + name + context_.text("IDS_47"),
                                 MessageIcon::Error);
            // A newer computation started while the box was open owns the total now.
            if (generation != totalGeneration_)
                return;
        }
        // The total and the buttons are updated after each ticked file, so on a slow folder the
        // sum grows as files are opened.
        showFilesTotal();
        applyButtonsRule();
    }
}

void FilesPage::tickAllWithSizes(int generation, const QStringList& names,
                                 const std::vector<std::optional<std::uint64_t>>& sizes)
{
    // Sizes from a generation that has passed are dropped: the list was refilled, the ticks
    // changed, or the work was stopped.
    if (generation != totalGeneration_)
        return;
    // The names were read from the list in its order, so name i belongs to row i; the two bounds
    // keep i within the shorter of the two.
    for (qsizetype i = 0; i < names.size() && i < lstSrcFiles_->count(); ++i) {
        QListWidgetItem* item = lstSrcFiles_->item(static_cast<int>(i));
        {
            // Blocked for each item, so that ticking does not start recomputeTotal, which would
            // reset the total being summed here.
            const QSignalBlocker block(lstSrcFiles_);
            item->setCheckState(Qt::Checked);
        }
        const auto& size = sizes[static_cast<std::size_t>(i)];
        if (size) {
            filesTotal_ += *size;
        } else {
            // An unreadable file stays ticked but adds nothing. If a newer generation began while
            // the message was open, the loop ends without showing this total.
            context_.showMessage(context_.text("IDS_11"), context_.text("IDS_0") + names[i] + context_.text("IDS_47"),
                                 MessageIcon::Error);
            if (generation != totalGeneration_)
                return;
        }
    }
    showFilesTotal();
}

void FilesPage::edtOutputDirChange()
{
    const QString folder = edtInputDir_->text();
    // A folder typed without a trailing delimiter gets one. setText runs this handler again with
    // the new text, and the rest of the work happens in that call.
    if (!folder.isEmpty() && !core::endsWithDelimiter(folder)) {
        edtInputDir_->setText(core::withTrailingDelimiter(folder));
        return; // the change ran this handler again for the new text
    }
    // The output folder follows the input folder, and the list is refilled with nothing ticked.
    edtOutDir_->setText(folder);
    refillList(folder, {});
}

void FilesPage::edtOutDirChange()
{
    applyButtonsRule();
    // An emptied box (results beside their sources) stays empty.
    const QString folder = edtOutDir_->text();
    // Adding the delimiter runs this handler once more; the second time the text already ends with
    // one, so the calls stop there.
    if (!folder.isEmpty() && !core::endsWithDelimiter(folder))
        edtOutDir_->setText(core::withTrailingDelimiter(folder));
}

void FilesPage::edtPassOneChange()
{
    applyButtonsRule();
}

void FilesPage::lstSrcFilesClickCheck()
{
    // Any change of ticks recounts the sizes of the ticked files.
    recomputeTotal();
}

void FilesPage::btnAllClick()
{
    // The total starts again at zero; the worker's sizes are added to it once they arrive.
    const int generation = ++totalGeneration_;
    filesTotal_ = 0;
    showFilesTotal();
    QStringList names;
    // The names are copied, so the worker never reads the list widget.
    for (int i = 0; i < lstSrcFiles_->count(); ++i)
        names << lstSrcFiles_->item(i)->text();
    const QString folder = edtInputDir_->text();
    // Opening the files may be slow (network folders): a worker does it, the
    // window ticks the entries and shows the boxes when the sizes are in.
    PageContext* context = &context_;
    sizeWorker_.start([this, context, generation, names, folder](const std::atomic<bool>& cancelled) {
        core::JobCallbacks callbacks;
        // The job polls the worker's stop flag to end early.
        callbacks.cancelled = [&cancelled] { return cancelled.load(); };
        try {
            core::FilesSizeResult result = core::FilesSizeJob(folder, names).run(callbacks);
            context->post([this, generation, names, sizes = std::move(result.sizes)] {
                // The generation check runs on the window thread: a refill, a tick change or a
                // stop made since All was clicked drops these sizes.
                if (generation != totalGeneration_)
                    return;
                sizeWorker_.reap();
                tickAllWithSizes(generation, names, sizes);
            });
        } catch (const crypto::CancelledError&) {
        }
    });
}

void FilesPage::btnNoneClick()
{
    // A size result from All that is still on its way is dropped.
    ++totalGeneration_;
    {
        const QSignalBlocker block(lstSrcFiles_);
        for (int i = 0; i < lstSrcFiles_->count(); ++i)
            lstSrcFiles_->item(i)->setCheckState(Qt::Unchecked);
    }
    filesTotal_ = 0;
    showFilesTotal();
}

void FilesPage::btnUpdateListClick()
{
    // Reads the folder again: files that are gone leave the list, new ones
    // come in unticked, the ticks of files still there stay.
    QSet<QString> ticked;
    // The names of the ticked files are collected, so that refillList can tick them again in the
    // new listing.
    for (int i = 0; i < lstSrcFiles_->count(); ++i) {
        if (lstSrcFiles_->item(i)->checkState() == Qt::Checked)
            ticked.insert(lstSrcFiles_->item(i)->text());
    }
    refillList(edtInputDir_->text(), ticked);
    recomputeTotal();
}

// ---------------------------------------------------------------------------------------------------------------
// Algorithms, key size, presets

void FilesPage::cbbCipherChange()
{
    const crypto::CipherInfo* cipher = AlgorithmLists::cipherAt(cbbCipher_);
    const crypto::HashInfo* hash = AlgorithmLists::hashAt(cbbHash_);
    // In sealed mode the key size comes from the cipher alone, as bits divided by 8 (256 bits
    // shows 32); otherwise it comes from the cipher and hash together. With no selection the label
    // keeps its text.
    if (cipher && sealed_)
        lblKeySize_->setText(QString::number(core::sealedKeyBits(*cipher) / 8));
    else if (cipher && hash)
        lblKeySize_->setText(QString::number(effectiveKeyBytes(*cipher, *hash)));
    // The refusal is reported only when the cipher box itself sent the change, not for a hash
    // change or a direct call.
    if (sender() == cbbCipher_)
        warnIfSealedRefuses();
}

void FilesPage::setSealed(bool on)
{
    const bool changed = sealed_ != on;
    sealed_ = on;
    // The hash box is disabled while sealed mode is on, since the key size then does not depend on
    // it.
    cbbHash_->setEnabled(!on);
    cbbCipherChange();
    // The refusal is reported only when the mode actually changed.
    if (changed)
        warnIfSealedRefuses();
}

// On the status bar rather than in a box: stepping through the list with the
// arrow keys passes over such ciphers on the way to another.
void FilesPage::warnIfSealedRefuses()
{
    const crypto::CipherInfo* cipher = AlgorithmLists::cipherAt(cbbCipher_);
    const core::Reason why = sealed_ && cipher ? core::sealedWriteRefusal(*cipher) : core::Reason();
    // refusalShown_ records that the status bar holds this page's refusal, so moving to an allowed
    // cipher clears only that message.
    if (!why.isEmpty())
        context_.showStatus(reasonText(why, context_) + QLatin1Char('.'));
    else if (std::exchange(refusalShown_, false))
        context_.showStatus(QString());
    refusalShown_ = !why.isEmpty();
}

void FilesPage::lblKeyClick()
{
    context_.showMessage(context_.text("IDS_6"),
                         context_.text("IDS_40") + kCrLf + context_.text("IDS_41") + context_.text("IDS_42"),
                         MessageIcon::Information);
}

void FilesPage::btnMemoryClick()
{
    // An empty result means the question was cancelled.
    const auto id = context_.dialogs().input(context_.owner(), context_.text("IDS_25"), context_.text("IDS_26"), {});
    if (!id)
        return; // cancelled: nothing to say, nothing changes
    // A name that is empty once normalized, and a name that is not valid, get two different
    // warnings; nothing is saved in either case.
    if (core::Presets::normalizedName(*id).isEmpty()) {
        context_.showMessage(context_.text("IDS_36"), context_.text("IDS_28") + kCrLf + context_.text("IDS_29"),
                             MessageIcon::Warning);
        return;
    }
    if (!core::Presets::isValidName(*id)) {
        context_.showMessage(context_.text("IDS_36"), context_.text("IDS_48") + kCrLf + context_.text("IDS_29"),
                             MessageIcon::Warning);
        return;
    }
    core::Preset preset;
    // The preset stores both the list positions and the display names; btnReMemoryClick prefers
    // the names when they are present.
    preset.cipher = cbbCipher_->currentIndex();
    preset.hash = cbbHash_->currentIndex();
    if (const auto* c = AlgorithmLists::cipherAt(cbbCipher_))
        preset.cipherName = AlgorithmLists::displayName(*c);
    if (const auto* h = AlgorithmLists::hashAt(cbbHash_))
        preset.hashName = AlgorithmLists::displayName(*h);
    // A save that fails is reported as an error.
    if (!core::Presets(context_.presetsPath(), context_.legacyCodePage()).save(*id, preset))
        context_.showMessage(context_.text("IDS_11"), context_.text("IDS_27"), MessageIcon::Error);
}

void FilesPage::btnReMemoryClick()
{
    const core::Presets presets(context_.presetsPath(), context_.legacyCodePage());
    // The stored names to pick from; another may still be typed.
    const QStringList names = presets.names();
    // The first stored name is offered as the default.
    const auto id = context_.dialogs().inputItem(context_.owner(), context_.text("IDS_30"), context_.text("IDS_31"),
                                                 names, names.value(0));
    if (!id)
        return; // cancelled: nothing to say, nothing changes
    if (core::Presets::normalizedName(*id).isEmpty()) {
        context_.showMessage(context_.text("IDS_36"), context_.text("IDS_28") + kCrLf + context_.text("IDS_35"),
                             MessageIcon::Warning);
        return;
    }
    if (!core::Presets::isValidName(*id)) {
        context_.showMessage(context_.text("IDS_36"), context_.text("IDS_48") + kCrLf + context_.text("IDS_35"),
                             MessageIcon::Warning);
        return;
    }
    core::Preset preset;
    // When the load fails, ok is false, the boxes keep their selections, and the warning below is
    // shown.
    const bool ok = presets.load(*id, preset);
    // The algorithm's name, when stored, names the entry; else the stored position.
    int cipher =
        preset.cipherName.isEmpty() ? preset.cipher : AlgorithmLists::findCipher(cbbCipher_, preset.cipherName);
    int hash = preset.hashName.isEmpty() ? preset.hash : AlgorithmLists::findHash(cbbHash_, preset.hashName);
    // A position outside a list (or an algorithm not on offer) loads that list's
    // default, the first entry, and says so: every list keeps a selection.
    const bool cipherOk = cipher >= 0 && cipher < cbbCipher_->count();
    const bool hashOk = hash >= 0 && hash < cbbHash_->count();
    // The boxes change only when the load worked; a position that is not valid then falls back to
    // the first entry.
    if (ok) {
        cbbCipher_->setCurrentIndex(cipherOk ? cipher : 0);
        cbbHash_->setCurrentIndex(hashOk ? hash : 0);
    }
    if (!ok || !cipherOk || !hashOk)
        context_.showMessage(context_.text("IDS_36"), context_.text("IDS_32") + kCrLf + context_.text("IDS_33"),
                             MessageIcon::Warning);
    else if (!preset.found) // a name never saved: the first entries, said so
        context_.showMessage(context_.text("IDS_36"),
                             context_.text("IDS_150").arg(core::Presets::normalizedName(*id)) + kCrLf +
                                 context_.text("IDS_33"),
                             MessageIcon::Warning);
}

// ---------------------------------------------------------------------------------------------------------------
// The batch

void FilesPage::btnEncodeClick()
{
    runBatch(true);
}

void FilesPage::btnDecodeClick()
{
    runBatch(false);
}

void FilesPage::btnStopClick()
{
    // Stop does nothing when no batch runs or when a cancel has already been asked for.
    if (!batch_->running() || batch_->cancelling())
        return;
    batch_->cancel();
    // The status bar shows the stopping text, and setFileProgress keeps it there while the batch
    // winds down.
    context_.showBatchProgress(context_.text("IDS_121"));
}

void FilesPage::runBatch(bool encoding)
{
    if (batch_->running())
        return; // one batch at a time
    const crypto::CipherInfo* cipher = AlgorithmLists::cipherAt(cbbCipher_);
    const crypto::HashInfo* hash = AlgorithmLists::hashAt(cbbHash_);
    if (!cipher || !hash)
        return;
    const BatchChoices choices = context_.batchChoices();
    const QString inFolder = edtInputDir_->text();
    const QString outFolder = edtOutDir_->text();
    // Replace mode writes each result over its source (the hidden output box
    // may have been emptied); new-file mode without an output folder writes
    // beside the sources. Never into the root of a drive by accident.
    const bool besideSources = choices.replace || noFolder(outFolder);

    // Named pipes, sockets and devices may be listed and ticked, but reading one
    // would wait on outside input (and hold the batch, its cancel and the
    // window's close): they fail at once and never reach the batch.
    std::vector<BatchRow> rows;
    std::vector<std::size_t> jobRows;
    QStringList names;
    const QDir folder(inFolder);
    // For example, with a, a pipe p and b ticked: rows are [a, p, b], names are [a, b], jobRows is
    // [0, 2], and a and b get jobs 0 and 1.
    for (int i = 0; i < lstSrcFiles_->count(); ++i) {
        if (lstSrcFiles_->item(i)->checkState() != Qt::Checked)
            continue;
        const QString name = lstSrcFiles_->item(i)->text();
        const QString path = QDir::cleanPath(folder.absoluteFilePath(name));
        BatchRow row;
        row.listRow = i;
        row.source = QDir::toNativeSeparators(path);
        // A file that is not regular becomes a failed row with no job; it never reaches the batch
        // and counts as already done.
        if (const core::Reason why = core::notARegularFileReason(path); !why.isEmpty()) {
            row.state = BatchRow::State::Failed;
            row.reasonLines = QStringList{reasonText(why, context_)};
        } else {
            // A row's job number is its file's position in names, which is the order the plan
            // makes its jobs in.
            row.job = static_cast<int>(names.size());
            names << name;
            jobRows.push_back(rows.size());
        }
        rows.push_back(std::move(row));
    }

    core::BatchOptions options;
    options.encrypting = encoding;
    options.algorithms = {cipher, hash};
    options.sealed = choices.sealed; // decrypting: sealed files only
    options.naming = choices.replace ? core::NamingMode::Replace : core::NamingMode::NewFile;
    options.suffix = encoding ? choices.suffEnc : choices.suffDec;
    options.outputDir = besideSources ? QString() : outFolder;
    // A backup is made only in replace mode, and the source is deleted only in new-file mode.
    options.createBackup = choices.replace && chkCreateBak_->isChecked();
    options.deleteSource = !choices.replace && choices.deleteSource;
    const QString password = edtPassOne_->text();
    // The secret is built from the UTF-16 code units of the first password box; the second box
    // only feeds the buttons rule.
    core::SecretText secret(
        std::u16string(reinterpret_cast<const char16_t*>(password.utf16()), static_cast<std::size_t>(password.size())));

    // rows_ and jobRows_ are set before start, because askOverwrite, called from within start,
    // marks skipped rows through them.
    rows_ = std::move(rows);
    jobRows_ = std::move(jobRows);
    untickedUpTo_ = 0;
    batchEncoding_ = encoding;

    FilesBatch::Reports reports;
    reports.fileProgress = [this](int percent) { setFileProgress(percent); };
    reports.fileFinished = [this](int index, const core::FileJob&, const core::FileOutcome& outcome) {
        fileDone(index, outcome);
    };
    reports.finished = [this](const core::BatchSummary* summary) { finishBatch(summary); };
    // Existing results are asked about here, on the window thread, before anything is written.
    const FilesBatch::Start started = batch_->start(
        std::move(options), std::move(secret), inFolder, names, priorityOf(cbbPriority_->currentIndex()),
        std::move(reports), [this](int index, const core::FileJob& job) { return askOverwrite(index, job); });
    if (started != FilesBatch::Start::Started)
        return; // answered Cancel: nothing was written; the ticks and the passwords stay
    const std::vector<core::FileJob>& jobs = batch_->jobs();
    // Each job's planned result path is copied into its row for the result box and the summary.
    for (std::size_t j = 0; j < jobRows_.size() && j < jobs.size(); ++j)
        rows_[jobRows_[j]].result = QDir::toNativeSeparators(jobs[j].result);

    // The overall bar counts rows, with a range of at least 1. For example, 3 rows with 2 jobs
    // give a range of 0 to 3, starting at 1 for the refused row.
    pbDoneAll_->setRange(0, std::max(static_cast<int>(rows_.size()), 1));
    pbDoneAll_->setValue(static_cast<int>(rows_.size() - jobRows_.size())); // the refused ones are done
    pbDone_->setRange(0, 100);
    // Where the focus is has to be read before lockForBatch hides Encode and Decode and disables
    // the groups.
    const bool focusHere = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
    lockForBatch(true);
    if (focusHere)
        btnStop_->setFocus();
    context_.setBatchRunning(true);
    setFileProgress(0);
}

void FilesPage::lockForBatch(bool running)
{
    for (QWidget* w : std::initializer_list<QWidget*>{grpInput_, grpCrypt_, grpPass_, cbbPriority_})
        w->setEnabled(!running);
    btnEncode_->setVisible(!running);
    btnDecode_->setVisible(!running);
    btnStop_->setVisible(running);
}

core::OverwriteAnswer FilesPage::askOverwrite(int index, const core::FileJob& job)
{
    // While the window is closing, the answer is Cancel and no box is shown. The second check
    // covers a close begun while the box was open.
    if (context_.closing())
        return core::OverwriteAnswer::Cancel;
    const QString text = context_.text("IDS_100").arg(QDir::toNativeSeparators(job.result)) + kCrLf +
                         context_.text("IDS_101").arg(QDir::toNativeSeparators(job.source)) + kCrLf +
                         context_.text("IDS_102");
    const DialogResult answer =
        context_.showMessage(context_.text("IDS_43"), text, MessageIcon::Question, MessageButtons::YesAllNoCancel);
    if (context_.closing())
        return core::OverwriteAnswer::Cancel;
    switch (answer) {
    case DialogResult::Yes:
    // Ok counts as Yes.
    case DialogResult::Ok:
        return core::OverwriteAnswer::Yes;
    case DialogResult::YesToAll:
        return core::OverwriteAnswer::YesToAll;
    case DialogResult::No:
        // No marks the job's row as skipped; fileDone later gives it the Skipped state, whatever
        // its outcome says.
        if (index >= 0 && static_cast<std::size_t>(index) < jobRows_.size())
            rows_[jobRows_[static_cast<std::size_t>(index)]].skipped = true;
        return core::OverwriteAnswer::No;
    case DialogResult::Cancel:
        break;
    }
    // Cancel stops the whole batch before anything is written.
    return core::OverwriteAnswer::Cancel;
}

void FilesPage::setFileProgress(int percent)
{
    pbDone_->setValue(percent);
    const QString hint = context_.text("IDS_13") + QString::number(percent) + u'%';
    pbDone_->setToolTip(hint);
    pbDone_->setStatusTip(hint);
    // Once a cancel has been asked for, the status bar keeps the stopping text while the file bar
    // still moves.
    context_.showBatchProgress(batch_->cancelling() ? context_.text("IDS_121") : hint);
}

namespace {

// A failure's reason in the lines of its box; a sealed file's in two.
QStringList reasonLines(const core::FileOutcome& outcome, const PageContext& context)
{
    // A failure of a sealed file shows two fixed lines instead of the engine's reason.
    if (outcome.sealed && outcome.reason.code == core::ReasonCode::SealedFailure)
        return {context.text("IDS_49"), context.text("IDS_50")};
    if (!outcome.reason.isEmpty())
        return {reasonText(outcome.reason, context)};
    return {};
}

} // namespace

void FilesPage::fileDone(int index, const core::FileOutcome& outcome)
{
    // Job numbers outside the job rows are ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= jobRows_.size())
        return;
    const std::size_t r = jobRows_[static_cast<std::size_t>(index)];
    BatchRow& row = rows_[r];
    // Skipped is checked first, so a job answered No keeps that state whatever its outcome says.
    if (row.skipped) {
        row.state = BatchRow::State::Skipped;
    } else if (outcome.cancelled) {
        row.state = BatchRow::State::NotProcessed;
    } else if (outcome.good) {
        row.state = BatchRow::State::Good;
        if (!outcome.warning.isEmpty())
            row.reasonLines = QStringList{reasonText(outcome.warning, context_)};
    } else {
        row.state = BatchRow::State::Failed;
        row.reasonLines = reasonLines(outcome, context_);
        // The flag later adds the guessed cause line to the failure box.
        row.notFoundOrBusy = notFoundOrBusy(outcome.reason);
    }
    // The file bar is filled, and the overall bar moves on by one file.
    setFileProgress(100);
    pbDoneAll_->setValue(pbDoneAll_->value() + 1);
    // Only a batch of one row shows its result box here; a batch of several rows gets the summary
    // at the end.
    if (rows_.size() == 1 && !context_.closing())
        showResultBox(row);
    // The box may have been open while the batch was stopped.
    if (batch_->running())
        untickRowsUpTo(r);
}

void FilesPage::showResultBox(const BatchRow& row)
{
    switch (row.state) {
    case BatchRow::State::Good:
        // A good result is boxed unless the user chose not to be notified; a result that carries a
        // remark is always shown.
        if (!context_.batchChoices().dontNotify || !row.reasonLines.isEmpty()) {
            QString text = context_.text("IDS_0") + row.source + context_.text(batchEncoding_ ? "IDS_1" : "IDS_4") +
                           kCrLf + context_.text("IDS_2") + kCrLf + u'"' + row.result + u'"';
            for (const QString& line : row.reasonLines)
                text += kCrLf + line;
            context_.showMessage(context_.text("IDS_6"), text, MessageIcon::Information);
        }
        break;
    case BatchRow::State::Failed: {
        // The engine's reason, on a line of its own; the guess only where it says what happened.
        QString text = context_.text("IDS_0") + row.source + context_.text(batchEncoding_ ? "IDS_7" : "IDS_10");
        if (row.notFoundOrBusy || row.reasonLines.isEmpty())
            text += kCrLf + context_.text("IDS_8");
        for (const QString& line : row.reasonLines)
            text += kCrLf + line;
        context_.showMessage(context_.text("IDS_11"), text, MessageIcon::Error);
        break;
    }
    case BatchRow::State::Skipped:
        context_.showMessage(context_.text("IDS_6"), context_.text("IDS_107").arg(row.source, row.result),
                             MessageIcon::Information);
        break;
    case BatchRow::State::Pending:
    case BatchRow::State::NotProcessed:
        break; // stopped: the status bar says so
    }
}

void FilesPage::untickRowsUpTo(std::size_t r)
{
    const QSignalBlocker block(lstSrcFiles_);
    // untickedUpTo_ only grows, so each row is visited once per batch, and rows before r, refused
    // ones too, are unticked along with it. For example, the report for row 2 unticks rows 0, 1
    // and 2, except any that were not processed.
    for (; untickedUpTo_ <= r && untickedUpTo_ < rows_.size(); ++untickedUpTo_) {
        const BatchRow& row = rows_[untickedUpTo_];
        // What a stopped batch did not reach stays ticked, ready for the next run.
        if (row.state == BatchRow::State::NotProcessed)
            continue;
        if (QListWidgetItem* item = lstSrcFiles_->item(row.listRow))
            item->setCheckState(Qt::Unchecked);
    }
}

void FilesPage::finishBatch(const core::BatchSummary* summary)
{
    // A refused summary means the plan was refused as a whole and no file ran.
    const bool refused = summary && !summary->refused.isEmpty();
    // A null summary means the window stopped the batch.
    const bool stopped = !summary || summary->cancelled;
    // This is read before lockForBatch hides Stop, which takes the focus away from it.
    const bool stopHadFocus = btnStop_->hasFocus();
    lockForBatch(false);
    pbDoneAll_->setRange(0, 100);
    pbDoneAll_->setValue(0);
    pbDone_->setValue(0);
    pbDone_->setToolTip(QString());
    pbDone_->setStatusTip(QString());
    if (!refused) {
        // Unless the plan was refused, rows the run never reached become not processed and stay
        // ticked, and the others are unticked.
        for (BatchRow& row : rows_)
            if (row.state == BatchRow::State::Pending)
                row.state = BatchRow::State::NotProcessed; // the run never reached it
        if (!rows_.empty())
            untickRowsUpTo(rows_.size() - 1);
        // Only the second password box is cleared.
        if (context_.batchChoices().clearPasses)
            edtPassTwo_->clear(); // its change handler applies the buttons rule
    }
    context_.setBatchRunning(false);
    if (stopHadFocus) {
        // The focus goes back to the button that started the batch; if clearing the password has
        // disabled it, the focus goes to the second password box.
        QPushButton* again = batchEncoding_ ? btnEncode_ : btnDecode_;
        if (again->isEnabled())
            again->setFocus();
        else
            edtPassTwo_->setFocus();
    }
    // While the window is closing, no box or status is shown.
    if (context_.closing())
        return;
    if (refused) {
        // Nothing ran: the ticks and the passwords stay as they were.
        context_.showMessage(context_.text("IDS_11"),
                             context_.text("IDS_12") + kCrLf + reasonText(summary->refused, context_),
                             MessageIcon::Error);
        return;
    }
    if (stopped)
        context_.showStatus(context_.text("IDS_119"));
    // A single row with no job was refused before the run, and no fileDone showed its box; a
    // single row with a job had its box shown in fileDone.
    if (rows_.size() == 1 && rows_.front().job < 0)
        showResultBox(rows_.front()); // refused before the run
    else if (rows_.size() > 1)
        showSummary(stopped);
}

void FilesPage::showSummary(bool stopped)
{
    using State = BatchRow::State;
    const bool dontNotify = context_.batchChoices().dontNotify;
    // The counts include good results, even those left out of the rows when the user chose not to
    // be notified.
    int good = 0, failed = 0, skipped = 0, notProcessed = 0;
    for (const BatchRow& row : rows_) {
        good += row.state == State::Good;
        failed += row.state == State::Failed;
        skipped += row.state == State::Skipped;
        notProcessed += row.state == State::NotProcessed;
    }
    // Failures first, then what was left undone, then the rest; each in list order.
    std::vector<FilesSummary::Row> shown;
    // For example, rows of [good, failed, skipped] are listed as failed, skipped, good.
    for (const State state : {State::Failed, State::NotProcessed, State::Skipped, State::Good}) {
        for (const BatchRow& row : rows_) {
            if (row.state != state)
                continue;
            FilesSummary::Row line;
            line.file = row.source;
            switch (state) {
            case State::Failed:
                line.failed = true;
                line.outcome = context_.text(batchEncoding_ ? "IDS_112" : "IDS_113");
                line.details = row.reasonLines.join(u' ');
                break;
            case State::NotProcessed:
                line.outcome = context_.text("IDS_115");
                line.details = context_.text("IDS_117");
                break;
            case State::Skipped:
                line.outcome = context_.text("IDS_114");
                line.details = context_.text("IDS_116").arg(row.result);
                break;
            case State::Good:
                // Good results are not notified when asked so, unless they carry a remark.
                if (dontNotify && row.reasonLines.isEmpty())
                    continue;
                line.outcome = context_.text(batchEncoding_ ? "IDS_110" : "IDS_111");
                line.details = (QStringList{context_.text("IDS_2") + u'"' + row.result + u'"'} + row.reasonLines)
                                   .join(QStringLiteral("; "));
                break;
            case State::Pending:
                break;
            }
            shown.push_back(std::move(line));
        }
    }
    if (shown.empty())
        return; // every file succeeded, and good results are not notified
    FilesSummary::Texts texts;
    texts.title = context_.text("IDS_108");
    texts.counts = context_.text("IDS_118").arg(QString::number(good), QString::number(failed),
                                                QString::number(skipped), QString::number(notProcessed));
    if (stopped)
        texts.counts += u' ' + context_.text("IDS_119");
    texts.file = context_.text("IDS_58");
    texts.outcome = context_.text("IDS_59");
    texts.details = context_.text("IDS_109");
    texts.copy = context_.text("IDS_120");
    texts.close = context_.text("IDS_69");
    // The summary window is made once, with the owner window as its parent, and is filled again
    // for each later batch.
    if (!summary_)
        summary_ = new FilesSummary(context_.owner()); // closing hides it; the next batch shows it again
    summary_->showRows(texts, shown);
}

} // namespace zelkora::app
