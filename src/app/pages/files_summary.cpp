/*
 * Builds a non-modal batch report, with a summary label, a read-only three-column table and Copy
 * and Close buttons, and fills it again on every showRows call. The constructor sets no captions,
 * so showRows must run before the window is useful; it takes every text from Texts and replaces
 * all rows. rowsText turns table rows into lines of tab-separated cells. The Ctrl+C action asks it
 * for the selected rows and the Copy button asks it for all rows.
 */
#include "files_summary.h"

#include "control_helpers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zelkora::app {

FilesSummary::FilesSummary(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("dlgBatchResult"));
    auto* layout = new QVBoxLayout(this);
    lblBatchSummary_ = named(new QLabel(this), "lblBatchSummary");
    lblBatchSummary_->setWordWrap(true);
    lblBatchSummary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblBatchSummary_);

    // The table starts with zero rows and three columns (file, outcome, details), and only
    // showRows adds rows.
    lstBatchResults_ = named(new QTableWidget(0, 3, this), "lstBatchResults");
    lstBatchResults_->verticalHeader()->hide();
    lstBatchResults_->horizontalHeader()->setStretchLastSection(true);
    lstBatchResults_->setColumnWidth(0, 260);
    lstBatchResults_->setColumnWidth(1, 150);
    lstBatchResults_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstBatchResults_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstBatchResults_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstBatchResults_->setWordWrap(false);
    // Whole rows, not the one cell the table itself would copy.
    auto* copySelected = new QAction(lstBatchResults_);
    copySelected->setShortcut(QKeySequence::Copy);
    // With WidgetShortcut the action fires only while the table has focus, so Ctrl+C elsewhere in
    // the dialog is not taken over.
    copySelected->setShortcutContext(Qt::WidgetShortcut);
    lstBatchResults_->addAction(copySelected);
    // With nothing selected, rowsText(true) gets an empty set and copies every row.
    connect(copySelected, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(rowsText(true)); });
    layout->addWidget(lstBatchResults_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnBatchCopy_ = named(new QPushButton(this), "btnBatchCopy");
    connect(btnBatchCopy_, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(rowsText(false)); });
    buttons->addWidget(btnBatchCopy_);
    btnBatchClose_ = named(new QPushButton(this), "btnBatchClose");
    connect(btnBatchClose_, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(btnBatchClose_);
    layout->addLayout(buttons);
    resize(640, 340);
}

void FilesSummary::showRows(const Texts& texts, const std::vector<Row>& rows)
{
    setWindowTitle(texts.title);
    lblBatchSummary_->setText(texts.counts);
    lstBatchResults_->setHorizontalHeaderLabels({texts.file, texts.outcome, texts.details});
    btnBatchCopy_->setText(texts.copy);
    btnBatchClose_->setText(texts.close);
    // clearContents deletes the old items but keeps the row count, and setRowCount then sizes the
    // table to this batch: 5 earlier rows and 2 new ones leave exactly 2.
    lstBatchResults_->clearContents();
    lstBatchResults_->setRowCount(static_cast<int>(rows.size()));
    // The icon is fetched once from the current style and shared by every failed row.
    const QIcon failedIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    int r = 0;
    for (const Row& row : rows) {
        auto* file = new QTableWidgetItem(row.file);
        file->setToolTip(row.file);
        if (row.failed)
            file->setIcon(failedIcon);
        lstBatchResults_->setItem(r, 0, file);
        auto* outcome = new QTableWidgetItem(row.outcome);
        if (row.failed) {
            QFont bold = outcome->font();
            bold.setBold(true);
            outcome->setFont(bold);
        }
        lstBatchResults_->setItem(r, 1, outcome);
        auto* details = new QTableWidgetItem(row.details);
        details->setToolTip(row.details);
        lstBatchResults_->setItem(r, 2, details);
        ++r;
    }
    // Leaves no current cell, so a fresh batch does not open with a row already marked.
    lstBatchResults_->setCurrentCell(-1, -1);
    show();
    // raise brings the window to the front when a later batch reuses a window that is already
    // open.
    raise();
}

QString FilesSummary::rowsText(bool selectedOnly) const
{
    QSet<int> selected;
    if (selectedOnly)
        for (const QModelIndex& index : lstBatchResults_->selectionModel()->selectedRows())
            selected.insert(index.row());
    QString text;
    for (int r = 0; r < lstBatchResults_->rowCount(); ++r) {
        // An empty set means either that all rows were asked for or that nothing is selected; in
        // both cases every row is copied.
        if (!selected.isEmpty() && !selected.contains(r))
            continue;
        QStringList cells;
        for (int c = 0; c < lstBatchResults_->columnCount(); ++c) {
            const QTableWidgetItem* item = lstBatchResults_->item(r, c);
            // A row without an item still gives an empty cell, so the columns stay aligned.
            cells << (item ? item->text() : QString());
        }
        // Every row ends with a newline, the last one too: two rows give
        // "a\tok\t\nb\tfailed\tx\n".
        text += cells.join(u'\t') + u'\n';
    }
    return text;
}

} // namespace zelkora::app
