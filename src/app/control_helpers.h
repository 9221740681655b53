#pragma once

// Small helpers for building the pages: every control carries its design name
// as its objectName and sits where the design puts it (left, top, width, height
// within its parent).

#include <QEvent>
#include <QGroupBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

namespace zelkora::app {

template <typename T> T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// A width or height below 0 takes the control's own size for its text.
inline void place(QWidget* w, int left, int top, int width = -1, int height = -1)
{
    if (width < 0 || height < 0) {
        w->adjustSize();
        if (width < 0)
            width = w->width();
        if (height < 0)
            height = w->height();
    }
    w->setGeometry(left, top, width, height);
}

// The Alt+letter of a group's title always takes the focus to the control target
// names (a group on its own goes back to whichever child had the focus last).
inline void focusOnMnemonic(QGroupBox* group, std::function<QWidget*()> target)
{
    class Filter : public QObject {
      public:
        Filter(QObject* parent, std::function<QWidget*()> target) : QObject(parent), target_(std::move(target)) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::Shortcut)
                return false;
            if (QWidget* w = target_(); w && w->isEnabled() && w->isVisible())
                w->setFocus(Qt::ShortcutFocusReason);
            return true;
        }

      private:
        std::function<QWidget*()> target_;
    };
    group->installEventFilter(new Filter(group, std::move(target)));
}

} // namespace zelkora::app
