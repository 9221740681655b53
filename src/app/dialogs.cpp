#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace zelkora::app {

DialogResult WidgetDialogs::message(const MessageRequest& r)
{
    QMessageBox box(r.owner);
    box.setWindowTitle(r.caption);
    box.setText(r.text);
    switch (r.icon) {
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    struct Button {
        QMessageBox::StandardButton button;
        DialogResult result;
    };
    std::vector<Button> buttons;
    switch (r.buttons) {
    case MessageButtons::Ok:
        buttons = {{QMessageBox::Ok, DialogResult::Ok}};
        break;
    case MessageButtons::YesNo:
        buttons = {{QMessageBox::Yes, DialogResult::Yes}, {QMessageBox::No, DialogResult::No}};
        break;
    case MessageButtons::YesAllNoCancel:
        buttons = {{QMessageBox::Yes, DialogResult::Yes},
                   {QMessageBox::YesToAll, DialogResult::YesToAll},
                   {QMessageBox::No, DialogResult::No},
                   {QMessageBox::Cancel, DialogResult::Cancel}};
        break;
    }
    QMessageBox::StandardButtons standard;
    for (const Button& b : buttons)
        standard |= b.button;
    box.setStandardButtons(standard);
    for (std::size_t i = 0; i < buttons.size() && i < static_cast<std::size_t>(r.buttonTexts.size()); ++i)
        box.button(buttons[i].button)->setText(r.buttonTexts[static_cast<qsizetype>(i)]);
    if (r.buttons == MessageButtons::YesNo)
        box.setDefaultButton(QMessageBox::Yes);
    else if (r.buttons == MessageButtons::YesAllNoCancel)
        box.setDefaultButton(QMessageBox::No); // a stray Enter replaces nothing
    if (r.topmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int answer = box.exec();
    for (const Button& b : buttons)
        if (answer == b.button)
            return b.result;
    // Closed without a button (Escape, the close box).
    switch (r.buttons) {
    case MessageButtons::Ok:
        return DialogResult::Ok;
    case MessageButtons::YesNo:
        return DialogResult::No;
    case MessageButtons::YesAllNoCancel:
        break;
    }
    return DialogResult::Cancel;
}

std::optional<QString> WidgetDialogs::input(QWidget* owner, const QString& caption, const QString& prompt,
                                            const QString& value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, value, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> WidgetDialogs::inputItem(QWidget* owner, const QString& caption, const QString& prompt,
                                                const QStringList& items, const QString& value)
{
    QInputDialog dialog(owner);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setComboBoxItems(items); // an editable drop-down list; a plain line when there are none
    dialog.setComboBoxEditable(true);
    dialog.setTextValue(value);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString WidgetDialogs::chooseFolder(QWidget* owner, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(owner, title, start);
}

QString WidgetDialogs::chooseFile(QWidget* owner, const QString& title, const QString& filter, const QString& start)
{
    QFileDialog dlg(owner, title, start, filter);
    dlg.setFileMode(QFileDialog::ExistingFile); // the picked file must exist
    dlg.setFilter(dlg.filter() | QDir::Hidden); // hidden files are listed too
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

} // namespace zelkora::app
