#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace zelkora::app {

// A folder or file box: a read-only text with a picker button beside it. The
// picker itself is run by the owner (pickRequested), so every dialog goes through
// the window's dialog interface.
class PathEdit : public QWidget {
    Q_OBJECT
  public:
    enum class Mode { Folder, File };

    explicit PathEdit(Mode mode, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    QString text() const;
    void setText(const QString& text);
    void setPlaceholderText(const QString& text);
    QString placeholderText() const;
    void setHint(const QString& hint);

    // Title of the picker ("DialogText").
    QString dialogTitle() const { return dialogTitle_; }
    void setDialogTitle(const QString& title) { dialogTitle_ = title; }
    // Filter of a file picker in Qt form.
    QString filter() const { return filter_; }
    void setFilter(const QString& filter) { filter_ = filter; }

    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* button() const { return button_; }

  signals:
    void textChanged(const QString& text);
    void pickRequested();

  private:
    Mode mode_;
    QLineEdit* edit_;
    QToolButton* button_;
    QString dialogTitle_;
    QString filter_;
};

} // namespace zelkora::app
