/*
 * Hashes the source string on a background worker whenever the text, the algorithm, the encoding
 * tick or the count changes, and shows the digest in a read-only box that copies itself when
 * clicked. Each run takes a number from run_. Progress and results are posted back to the window
 * and dropped unless that number is still current, so an older run never overwrites a newer one.
 * CountBox is the repetition box, with its own rules for empty text and stepping. stopWork bumps
 * run_ and stops the worker, and the destructor calls it.
 */
#include "strings_page.h"

#include "algorithm_lists.h"
#include "control_helpers.h"
#include "page_context.h"

#include "zelkora/core/hashing/string_hash_job.h"
#include "zelkora/crypto/errors.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace zelkora::app {

namespace {

constexpr int kMaxSpinCount = 100000000; // the spin buttons' top; typed digits may go higher

// The count box: its value is its text read as an integer, any count of a signed
// 32-bit value that is typed (0 gives no repetition); an empty text counts as 1.
// The spin buttons step between 1 and 100000000.
class CountBox : public QSpinBox {
  public:
    explicit CountBox(QWidget* parent) : QSpinBox(parent)
    {
        // Typing may reach the int maximum, while stepping is clamped to kMaxSpinCount.
        setRange(0, std::numeric_limits<int>::max());
        setValue(1);
    }

  protected:
    QValidator::State validate(QString& text, int& pos) const override
    {
        // Empty text is accepted, and valueFromText reads it as 1.
        if (text.isEmpty())
            return QValidator::Acceptable;
        return QSpinBox::validate(text, pos);
    }
    int valueFromText(const QString& text) const override { return text.isEmpty() ? 1 : QSpinBox::valueFromText(text); }
    void stepBy(int steps) override
    {
        // Adding in long long avoids int overflow near the top: 2147483647 + 1 is clamped to
        // 100000000.
        const long long next = std::clamp<long long>(static_cast<long long>(value()) + steps, 1, kMaxSpinCount);
        setValue(static_cast<int>(next));
        selectAll();
    }
    StepEnabled stepEnabled() const override
    {
        StepEnabled on = StepNone;
        // Step-down is off at 1 and at 0, so 0 can only be typed.
        if (value() > 1)
            on |= StepDownEnabled;
        if (value() < kMaxSpinCount)
            on |= StepUpEnabled;
        return on;
    }
};

} // namespace

StringsPage::StringsPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    setObjectName(QStringLiteral("tsStrings"));
    createControls();
    connect(edtSrcString_, &QLineEdit::textChanged, this, &StringsPage::edtSrcStringChange);
    connect(cbbHashStr_, &QComboBox::currentIndexChanged, this, &StringsPage::edtSrcStringChange);
    connect(chkNotAnsi_, &QCheckBox::toggled, this, &StringsPage::edtSrcStringChange);
    // The count hashed is the count the box shows: its value, never a text it
    // does not accept.
    connect(edtStrHashTimes_, &QSpinBox::valueChanged, this, &StringsPage::edtSrcStringChange);
    // The filter catches mouse releases on the output box and turns them into edtOutStringClick.
    edtOutString_->installEventFilter(this);
}

StringsPage::~StringsPage()
{
    // run_ is bumped before stopping, so results that are already posted find a different run
    // number and do nothing.
    stopWork();
}

void StringsPage::createControls()
{
    auto label = [this](const char* name, int top) {
        auto* l = named(new QLabel(this), name);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        place(l, 6, top, 96, 21);
        return l;
    };
    label("lblSrcString", 3);
    edtSrcString_ = named(new QLineEdit(this), "edtSrcString");
    place(edtSrcString_, 104, 3, 354, 21);
    label("lblOutString", 30);
    edtOutString_ = named(new QLineEdit(this), "edtOutString");
    place(edtOutString_, 104, 30, 354, 21);
    QFont bold = edtOutString_->font();
    bold.setBold(true);
    edtOutString_->setFont(bold);
    edtOutString_->setReadOnly(true); // typing is refused; a click copies the result
    label("lblHashStr", 54);
    cbbHashStr_ = named(new QComboBox(this), "cbbHashStr");
    place(cbbHashStr_, 104, 54, 145, 21);
    context_.algorithms().fillHashBox(cbbHashStr_);
    chkNotAnsi_ = named(new QCheckBox(this), "chkNotAnsi");
    place(chkNotAnsi_, 255, 57, 200, 17);
    label("lblStrHashTimes", 86);
    edtStrHashTimes_ = named(new CountBox(this), "edtStrHashTimes");
    place(edtStrHashTimes_, 104, 86, 145, 21);
    pgStrDone_ = named(new QProgressBar(this), "pgStrDone");
    place(pgStrDone_, 255, 86, 201, 17);
    pgStrDone_->setTextVisible(false);
    pgStrDone_->setRange(0, 1);
    pgStrDone_->setValue(0);
    lblHashHint_ = named(new QLabel(this), "lblHashHint");
    lblHashHint_->setWordWrap(true);
    lblHashHint_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    place(lblHashHint_, 0, 168, 458, 41);

    // Each caption's Alt+letter reaches the box it names.
    const std::pair<const char*, QWidget*> captions[] = {{"lblSrcString", edtSrcString_},
                                                         {"lblOutString", edtOutString_},
                                                         {"lblHashStr", cbbHashStr_},
                                                         {"lblStrHashTimes", edtStrHashTimes_}};
    for (const auto& [label, box] : captions)
        findChild<QLabel*>(QString::fromLatin1(label))->setBuddy(box);
}

void StringsPage::stopWork()
{
    ++run_;
    worker_.stop();
}

void StringsPage::edtSrcStringChange()
{
    const crypto::HashInfo* info = AlgorithmLists::hashAt(cbbHashStr_);
    core::StringHashJob::Input input;
    input.text = edtSrcString_->text();
    input.count = edtStrHashTimes_->value();
    input.utf16 = chkNotAnsi_->isChecked();

    // The run before is superseded: it stops between two repetitions.
    const int run = ++run_;
    worker_.stop();
    // The bar's range is capped at the int maximum; a count of 0 gives a range of 0 to 0.
    pgStrDone_->setRange(0, static_cast<int>(std::min<std::int64_t>(input.count, std::numeric_limits<int>::max())));
    pgStrDone_->setValue(0);
    // The digest of the input before is not this input's: nothing is shown (or
    // copied) until the new one is there.
    edtOutString_->clear();
    // With no algorithm selected, the page stops after clearing, and no worker starts.
    if (!info)
        return;

    // A plain pointer is captured so that the nested lambdas can copy it.
    PageContext* context = &context_;
    worker_.start([this, context, run, info, input = std::move(input)](const std::atomic<bool>& cancelled) {
        try {
            const std::unique_ptr<crypto::Hash> hash = info->create();
            core::JobCallbacks callbacks;
            // The job polls the flag that the worker passes in.
            callbacks.cancelled = [&cancelled] { return cancelled.load(); };
            callbacks.progress = [this, context, run](std::uint64_t done, std::uint64_t) {
                context->post([this, run, done] {
                    if (run == run_)
                        pgStrDone_->setValue(static_cast<int>(
                            std::min<std::uint64_t>(done, static_cast<std::uint64_t>(pgStrDone_->maximum()))));
                });
            };
            const std::string result = core::StringHashJob(*hash, input).run(callbacks);
            // The digest string is turned into text as Latin-1.
            context->post([this, run, text = QString::fromLatin1(result)] {
                if (run != run_)
                    return;
                edtOutString_->setText(text);
                endRun();
            });
        } catch (const crypto::CancelledError&) {
            // Superseded or stopped by the window.
        } catch (const std::exception&) {
            context->post([this, context, run] {
                if (run != run_)
                    return;
                endRun();
                // A failure other than cancellation ends the run and shows an error message in the
                // active language.
                context->showMessage(context->text("IDS_11"), context->text("IDS_17"), MessageIcon::Error);
            });
        }
    });
}

void StringsPage::endRun()
{
    worker_.reap();
    // The bar returns to empty after every run, whether it succeeded or failed.
    pgStrDone_->setValue(0);
}

bool StringsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtOutString_ && event->type() == QEvent::MouseButtonRelease)
        edtOutStringClick();
    // The event is passed on, so the box still handles its own click.
    return QWidget::eventFilter(watched, event);
}

void StringsPage::edtOutStringClick()
{
    // The text is selected even when empty; an empty box (run pending or no algorithm) copies
    // nothing.
    edtOutString_->selectAll();
    if (edtOutString_->text().isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(edtOutString_->text());
}

} // namespace zelkora::app
