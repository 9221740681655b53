#pragma once

// Applies a language's window texts to the controls: captions, hints, text
// hints, picker titles and filters, item lists, the guide, the feedback text
// and fonts, found by the controls' object names. A control whose text the
// language lacks keeps its design text (the built-in default language's).

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class QTabWidget;

namespace zelkora::core {
class Translator;
}

namespace zelkora::app {

// The families tried for the window's font, Tahoma first.
QStringList fontFamilies();

struct UiTextTargets {
    QWidget* root = nullptr;     // the window: every named control below it
    QTabWidget* pages = nullptr; // page captions and hints live on its tabs
    // Items of objects that are not widgets ("trIcon.BalloonTitle"...): property in lower case.
    std::function<void(const QString& object, const QString& property, const QString& text)> other;
};

// "All Files(*.*)|*.*" (pairs of description and pattern) in the Qt filter form.
QString qtFilter(const QString& filter);

void applyWindowTexts(const core::Translator& translator, const UiTextTargets& targets);

} // namespace zelkora::app
