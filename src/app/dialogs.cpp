#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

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
    if (r.buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if (r.topmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int answer = box.exec();
    switch (answer) {
    case QMessageBox::Yes:
        return DialogResult::Yes;
    case QMessageBox::No:
        return DialogResult::No;
    case QMessageBox::Ok:
        return DialogResult::Ok;
    default:
        return r.buttons == MessageButtons::YesNo ? DialogResult::No : DialogResult::Ok;
    }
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
