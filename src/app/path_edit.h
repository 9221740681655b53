#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace zelkora::app {

// A folder or file box: a path typed or pasted into the text, or chosen with the
// picker button beside it (also F4 or Alt+Down in the text). A typed path counts
// once it is finished (Enter, or the focus moves to another control); Escape brings
// back the path the box held. The picker itself is run by the owner (pickRequested), so
// every dialog goes through the window's dialog interface.
class PathEdit : public QWidget {
    Q_OBJECT
  public:
    enum class Mode { Folder, File };

    explicit PathEdit(Mode mode, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    // The path the box holds: set by the program, picked, or typed and finished.
    QString text() const { return path_; }
    void setText(const QString& text);
    void setPlaceholderText(const QString& text);
    QString placeholderText() const;
    void setHint(const QString& hint);
    // What a screen reader names the box and its picker button.
    void setAccessibleNames(const QString& box, const QString& picker);

    // Title of the picker ("DialogText").
    QString dialogTitle() const { return dialogTitle_; }
    void setDialogTitle(const QString& title) { dialogTitle_ = title; }
    // Filter of a file picker in Qt form.
    QString filter() const { return filter_; }
    void setFilter(const QString& filter) { filter_ = filter; }

    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* button() const { return button_; }

    // A typed or pasted path as the box keeps it: without the blanks and quotes
    // around it ("Copy as path" quotes it), a file URL as its local path.
    static QString typedPath(const QString& typed);

  signals:
    void textChanged(const QString& text);
    void pickRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void commitTyped();

    Mode mode_;
    QLineEdit* edit_;
    QToolButton* button_;
    QString path_;
    QString dialogTitle_;
    QString filter_;
};

} // namespace zelkora::app
