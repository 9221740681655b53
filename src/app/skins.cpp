#include "skins.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QWidget>

namespace zelkora::app {

QStringList SkinManager::skinNames() const
{
    if (directory_.isEmpty())
        return {};
    QStringList names;
    const QDir dir(directory_);
    for (const QString& file : dir.entryList({QStringLiteral("*.qss")}, QDir::Files | QDir::Readable))
        names << file.left(file.size() - 4);
    names.sort(Qt::CaseInsensitive);
    return names;
}

void SkinManager::setSkinName(const QString& name)
{
    name_ = name;
    if (active_)
        repaint();
}

void SkinManager::setActive(bool active)
{
    active_ = active;
    repaint();
}

void SkinManager::repaint()
{
    QString sheet;
    if (active_ && !name_.isEmpty() && !directory_.isEmpty()) {
        QFile f(QDir(directory_).filePath(name_ + QStringLiteral(".qss")));
        if (f.open(QIODevice::ReadOnly))
            sheet = QString::fromUtf8(f.readAll());
    }
    // A skin changes colours and borders only: every control keeps the window's
    // font and metrics, with or without a skin (also controls with a sheet of
    // their own, which would otherwise fall back to the application's font).
    if (target_) {
        const QFontInfo font(target_->font());
        sheet.prepend(QStringLiteral("QWidget { font-family: \"%1\"; font-size: %2px; }\n")
                          .arg(font.family())
                          .arg(font.pixelSize()));
    }
    if (sheet == applied_)
        return;
    applied_ = sheet;
    if (target_)
        target_->setStyleSheet(sheet);
}

} // namespace zelkora::app
