#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace zelkora::app {

// The line break inside a box's text.
inline const QString kCrLf = QStringLiteral("\r\n");

enum class MessageIcon { Information, Warning, Error, Question };
// YesAllNoCancel: Yes, Yes to all, No and Cancel, No the default (Escape answers Cancel).
enum class MessageButtons { Ok, YesNo, YesAllNoCancel };
enum class DialogResult { Ok, Yes, No, Cancel, YesToAll };

// One message box: its owner, caption, text, icon and buttons; topmost boxes stay
// above every other window (also above a stay-on-top main window).
struct MessageRequest {
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
    // The buttons' captions in the window's language, in the order above; empty: the toolkit's own.
    QStringList buttonTexts;
    bool topmost = true;
};

// Every box the window shows goes through this interface, so tests can answer
// them without a person and record what was asked.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual DialogResult message(const MessageRequest& request) = 0;
    // nullopt when cancelled.
    virtual std::optional<QString> input(QWidget* owner, const QString& caption, const QString& prompt,
                                         const QString& value) = 0;
    // The same with the line offering items to pick (a text may still be typed); nullopt when cancelled.
    virtual std::optional<QString> inputItem(QWidget* owner, const QString& caption, const QString& prompt,
                                             const QStringList& items, const QString& value) = 0;
    // Empty when cancelled.
    virtual QString chooseFolder(QWidget* owner, const QString& title, const QString& start) = 0;
    // filter in the Qt form ("All Files (*)"); empty when cancelled.
    virtual QString chooseFile(QWidget* owner, const QString& title, const QString& filter, const QString& start) = 0;
};

// The real boxes (QMessageBox, QInputDialog, QFileDialog).
class WidgetDialogs final : public Dialogs {
  public:
    DialogResult message(const MessageRequest& request) override;
    std::optional<QString> input(QWidget* owner, const QString& caption, const QString& prompt,
                                 const QString& value) override;
    std::optional<QString> inputItem(QWidget* owner, const QString& caption, const QString& prompt,
                                     const QStringList& items, const QString& value) override;
    QString chooseFolder(QWidget* owner, const QString& title, const QString& start) override;
    QString chooseFile(QWidget* owner, const QString& title, const QString& filter, const QString& start) override;
};

} // namespace zelkora::app
