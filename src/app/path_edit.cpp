#include "path_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace zelkora::app {

PathEdit::PathEdit(Mode mode, QWidget* parent)
    : QWidget(parent), mode_(mode), edit_(new QLineEdit(this)), button_(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    edit_->setReadOnly(true); // no typing: the path comes from the picker or a drop
    button_->setIcon(style()->standardIcon(mode == Mode::Folder ? QStyle::SP_DirOpenIcon : QStyle::SP_FileIcon));
    button_->setAutoRaise(true);
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    connect(edit_, &QLineEdit::textChanged, this, &PathEdit::textChanged);
    connect(button_, &QToolButton::clicked, this, &PathEdit::pickRequested);
}

QString PathEdit::text() const
{
    return edit_->text();
}
void PathEdit::setText(const QString& text)
{
    edit_->setText(text);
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

} // namespace zelkora::app
