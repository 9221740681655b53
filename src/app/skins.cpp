#include "skins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QPalette>
#include <QRegularExpression>
#include <QWidget>

namespace zelkora::app {

QStringList SkinManager::skinNames() const
{
    QStringList names;
    for (const QString& directory : directories_) {
        const QDir dir(directory);
        for (const QString& file : dir.entryList({QStringLiteral("*.qss")}, QDir::Files | QDir::Readable)) {
            const QString name = file.left(file.size() - 4);
            if (!names.contains(name))
                names << name;
        }
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString SkinManager::skinFile(const QString& name) const
{
    for (const QString& directory : directories_) {
        const QString path = QDir(directory).filePath(name + QStringLiteral(".qss"));
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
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
    if (active_ && !name_.isEmpty()) {
        QFile f(skinFile(name_));
        if (!f.fileName().isEmpty() && f.open(QIODevice::ReadOnly))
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
    if (!target_)
        return;
    // Qt 6.4 style sheets cannot colour the placeholder text of a box (and warn
    // of the property): the skin names it as later Qt versions read it, and the
    // window's palette carries it to every box. Without one, the platform's.
    QPalette palette;
    static const QRegularExpression kPlaceholder(QStringLiteral("placeholder-text-color\\s*:\\s*([^;}\\s]+)\\s*;?"));
    if (const QColor colour(kPlaceholder.match(sheet).captured(1)); colour.isValid())
        palette.setColor(QPalette::PlaceholderText, colour);
    target_->setPalette(palette);
    target_->setStyleSheet(QString(sheet).remove(kPlaceholder));
}

} // namespace zelkora::app
