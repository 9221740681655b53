#include "path_edit.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

namespace zelkora::app {

PathEdit::PathEdit(Mode mode, QWidget* parent)
    : QWidget(parent), mode_(mode), edit_(new QLineEdit(this)), button_(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // Icons the style draws at every scale (its open folder comes in one small size only).
    button_->setIcon(style()->standardIcon(mode == Mode::Folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    button_->setAutoRaise(true);
    // The text takes the focus; F4 there opens the picker, so the button stays out of the tab order.
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    setFocusProxy(edit_);
    // Files and folders dropped on the box go to the window, as on every other control.
    edit_->setAcceptDrops(false);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::returnPressed, this, &PathEdit::commitTyped);
    connect(button_, &QToolButton::clicked, this, &PathEdit::pickRequested);
}

void PathEdit::setText(const QString& text)
{
    edit_->setText(text);
    if (text == path_)
        return;
    path_ = text;
    emit textChanged(path_); // a handler may set the text again: that run comes first
}

void PathEdit::commitTyped()
{
    const QString typed = typedPath(edit_->text());
    if (typed == path_) {
        edit_->setText(path_); // blanks or quotes typed around the same path
        return;
    }
    setText(typed);
}

QString PathEdit::typedPath(const QString& typed)
{
    QString path = typed.trimmed();
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
        path = path.mid(1, path.size() - 2).trimmed();
    if (path.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(path);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return QDir::toNativeSeparators(path);
}

bool PathEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::FocusOut) {
        // Leaving the box finishes the path; another window (a picker, a box, another program) taking the focus
        // does not: the typing goes on when the focus comes back.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            commitTyped();
    }
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_F4 && mods == Qt::NoModifier) ||
            (key->key() == Qt::Key_Down && mods == Qt::AltModifier)) {
            if (button_->isEnabled())
                emit pickRequested();
            return true;
        }
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && edit_->text() != path_) {
            edit_->setText(path_);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PathEdit::setPlaceholderText(const QString& text)
{
    edit_->setPlaceholderText(text);
}
QString PathEdit::placeholderText() const
{
    return edit_->placeholderText();
}

void PathEdit::setHint(const QString& hint)
{
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(edit_), static_cast<QWidget*>(button_)}) {
        w->setToolTip(hint);
        w->setStatusTip(hint);
    }
}

void PathEdit::setAccessibleNames(const QString& box, const QString& picker)
{
    edit_->setAccessibleName(box);
    button_->setAccessibleName(picker);
}

} // namespace zelkora::app
