#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace zelkora::app {

// Skins are Qt style sheets ("<name>.qss") in a list of folders; a skin's name is
// its file name without the extension, and a name found in several folders is
// the first folder's skin. When on, the chosen skin's sheet is applied to
// the target window (and so to the boxes it owns); when off, or when no skin of
// that name exists, the window keeps the platform look.
class SkinManager {
  public:
    explicit SkinManager(QWidget* target) : target_(target) {}

    void setSkinDirectories(const QStringList& dirs) { directories_ = dirs; }
    const QStringList& skinDirectories() const { return directories_; }
    // Skin names found in the folders, sorted without regard to case.
    QStringList skinNames() const;

    void setSkinName(const QString& name);
    const QString& skinName() const { return name_; }
    void setActive(bool active);
    bool active() const { return active_; }
    // The style sheet now applied (empty: none).
    const QString& appliedSheet() const { return applied_; }

    void repaint();

  private:
    QWidget* target_;
    QString skinFile(const QString& name) const;

    QStringList directories_;
    QString name_;
    bool active_ = false;
    QString applied_;
};

} // namespace zelkora::app
