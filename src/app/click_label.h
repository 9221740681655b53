#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace zelkora::app {

// A label that reports a left click, and its caption's Alt+letter as one: the
// keyboard reaches what the click shows.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ClickLabel(QWidget* parent = nullptr) : QLabel(parent)
    {
        setBuddy(this); // shows and registers the caption's mnemonic
    }

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit clicked();
        QLabel::mouseReleaseEvent(event);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Shortcut) {
            emit clicked();
            return true;
        }
        return QLabel::event(event);
    }
};

} // namespace zelkora::app
