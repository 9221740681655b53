#pragma once

// Small helpers for building the pages: every control carries its design name
// as its objectName and sits where the design puts it (left, top, width, height
// within its parent).

#include <QString>
#include <QWidget>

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

} // namespace zelkora::app
