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

// A caption as shown: its mnemonic marker ("&") taken out.
QString withoutMnemonic(const QString& caption);
// What a screen reader calls each control without a caption of its own (a
// label naming it, else its hint) and a folder or file box's picker button.
void nameForScreenReaders(QWidget* root, const QString& pickerName);

// How many pixels a control's caption (label, check box, radio button, button,
// group title, or the longest entry of a drop-down list) needs beyond the room
// the control gives it; 0 when it fits.
int captionOverflow(const QWidget* control);
// Widens every caption control under root whose text does not fit (a
// right-aligned label grows to the left), after a language or skin change.
void fitCaptions(QWidget* root);

} // namespace zelkora::app
