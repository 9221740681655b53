#pragma once

// The string hashing page (tsStrings): every change of the text, the hash, the
// 8-bit/UTF-16 choice or the count restarts one run of the string hash job on a
// worker thread with a hash object of its own. Nothing on the page is locked
// while it runs, so typing goes on at any speed and every key lands.

#include <QWidget>

#include "worker.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;

namespace zelkora::app {

class PageContext;

class StringsPage : public QWidget {
    Q_OBJECT
  public:
    explicit StringsPage(PageContext& context, QWidget* parent = nullptr);
    ~StringsPage() override;

    // Closing: stops a run and waits for it.
    void stopWork();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void edtSrcStringChange();
    void edtOutStringClick();

  private:
    void createControls();
    void endRun();

    PageContext& context_;
    Worker worker_;
    int run_ = 0; // the newest run; reports of older ones are dropped

    QLineEdit* edtSrcString_ = nullptr;
    QLineEdit* edtOutString_ = nullptr;
    QComboBox* cbbHashStr_ = nullptr;
    QCheckBox* chkNotAnsi_ = nullptr;
    QSpinBox* edtStrHashTimes_ = nullptr;
    QProgressBar* pgStrDone_ = nullptr;
    QLabel* lblHashHint_ = nullptr;
};

} // namespace zelkora::app
