#pragma once

// The one report of a batch of several files, shown when it ends: a line of
// counts and a row per file (file, outcome, details), the failures first and
// marked. Not modal: the main window stays usable while it is open. Ctrl+C
// copies the selected rows (all of them when none is selected) and the Copy
// button all rows, as lines of tab-separated cells.

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace zelkora::app {

class FilesSummary : public QDialog {
    Q_OBJECT
  public:
    struct Row {
        QString file;
        QString outcome;
        QString details;
        bool failed = false;
    };
    // Every text the window shows, in the window's language.
    struct Texts {
        QString title;
        QString counts;
        QString file;
        QString outcome;
        QString details;
        QString copy;
        QString close;
    };

    explicit FilesSummary(QWidget* owner);

    // Shows the rows in the order given (replacing those of an earlier batch).
    void showRows(const Texts& texts, const std::vector<Row>& rows);
    QString rowsText(bool selectedOnly) const;

  private:
    QLabel* lblBatchSummary_ = nullptr;
    QTableWidget* lstBatchResults_ = nullptr;
    QPushButton* btnBatchCopy_ = nullptr;
    QPushButton* btnBatchClose_ = nullptr;
};

} // namespace zelkora::app
