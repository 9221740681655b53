#include "ui_texts.h"

#include "path_edit.h"

#include "zelkora/core/texts/languages.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableWidget>

namespace zelkora::app {

namespace {

// Lists whose entries carry data (an algorithm, a language): a language's item
// list never replaces them, or an entry would stop naming what it runs.
bool keepsItsItems(const QString& name)
{
    static const QStringList kLists = {QStringLiteral("cbbCipher"), QStringLiteral("cbbHash"),
                                       QStringLiteral("cbbHashStr"), QStringLiteral("lngcbb"),
                                       QStringLiteral("cbbSkin")};
    return kLists.contains(name, Qt::CaseInsensitive);
}

void setHintOn(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setStatusTip(hint);
    // Inner parts of compound controls (the edit of a spin box or combo box).
    for (QWidget* child : w->findChildren<QWidget*>()) {
        if (child->objectName().isEmpty() || child->objectName().startsWith(QStringLiteral("qt_")))
            child->setStatusTip(hint);
    }
}

QWidget* findControl(QWidget* root, const QString& name)
{
    for (QWidget* c : root->findChildren<QWidget*>()) {
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

void applyItem(const UiTextTargets& targets, const QString& item, const QString& t)
{
    const auto dot = item.lastIndexOf(u'.');
    if (dot <= 0)
        return;
    const QString name = item.left(dot);
    const QString prop = item.mid(dot + 1).toLower();

    // Pages: caption and hint live on the page control's tabs.
    if (targets.pages) {
        for (int i = 0; i < targets.pages->count(); ++i) {
            if (targets.pages->widget(i)->objectName().compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (prop == u"caption") {
                targets.pages->setTabText(i, t);
            } else if (prop == u"hint") {
                targets.pages->setTabToolTip(i, t);
                targets.pages->widget(i)->setStatusTip(t);
            }
            return;
        }
    }
    if (auto* action = targets.root->findChild<QAction*>(name, Qt::FindChildrenRecursively)) {
        if (prop == u"caption")
            action->setText(t);
        return;
    }
    QWidget* w = findControl(targets.root, name);
    if (!w) {
        if (targets.other)
            targets.other(name, prop, t);
        return;
    }

    if (prop == u"caption") {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(t);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(t);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(t);
    } else if (prop == u"hint") {
        if (auto* p = qobject_cast<PathEdit*>(w))
            p->setHint(t);
        else
            setHintOn(w, t);
        // A radio group's hint also shows over its buttons.
        for (QRadioButton* b : w->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            b->setStatusTip(t);
    } else if (prop == u"texthint") {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setPlaceholderText(t);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            c->setPlaceholderText(t);
        else if (auto* p = qobject_cast<PathEdit*>(w))
            p->setPlaceholderText(t);
    } else if (prop == u"dialogtext") {
        if (auto* p = qobject_cast<PathEdit*>(w))
            p->setDialogTitle(t);
    } else if (prop == u"filter") {
        if (auto* p = qobject_cast<PathEdit*>(w))
            p->setFilter(qtFilter(t));
    } else if (prop == u"items") {
        if (keepsItsItems(name))
            return;
        const QStringList lines = t.split(u'\n');
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Renamed in place: each entry keeps its data and the choice stays.
            for (int i = 0; i < c->count() && i < lines.size(); ++i)
                c->setItemText(i, lines[i]);
        } else if (qobject_cast<QGroupBox*>(w)) {
            const auto buttons = w->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
            for (int i = 0; i < buttons.size() && i < lines.size(); ++i)
                buttons[i]->setText(lines[i]);
        }
    } else if (prop == u"titlecaptions") {
        if (auto* table = qobject_cast<QTableWidget*>(w))
            table->setHorizontalHeaderLabels(t.split(u'\n'));
    } else if (prop == u"lines") {
        if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
            memo->setPlainText(t);
    } else if (prop == u"htmltext") {
        if (auto* l = qobject_cast<QLabel*>(w)) {
            QString html = t;
            html.replace(QStringLiteral("<a "), QStringLiteral("<a style=\"color:#d00000; text-decoration:none\" "));
            l->setText(html);
            l->adjustSize();
        }
    } else if (prop == u"font") {
        QFont f = w->font();
        if (QFontDatabase::hasFamily(t))
            f.setFamilies(QStringList{t} + fontFamilies());
        else
            f.setFamilies(fontFamilies());
        w->setFont(f);
    }
}

} // namespace

QStringList fontFamilies()
{
    return {QStringLiteral("Tahoma"),      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
            QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans"),           QStringLiteral("Sans Serif")};
}

QString qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        pattern.replace(u';', u' ');
        out << parts[i] + QStringLiteral(" (") + pattern + u')';
    }
    return out.isEmpty() ? filter : out.join(QStringLiteral(";;"));
}

QString withoutMnemonic(const QString& caption)
{
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i; // "&x" shows x underlined, "&&" one ampersand
        shown += caption[i];
    }
    return shown;
}

int captionOverflow(const QWidget* w)
{
    const QFontMetrics fm = w->fontMetrics();
    auto over = [](int need, int room) { return need > room ? need - room : 0; };
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap() || label->textFormat() == Qt::RichText || label->text().isEmpty())
            return 0;
        // A label shows its mnemonic only when it names a control.
        const QString shown = label->buddy() ? withoutMnemonic(label->text()) : label->text();
        return over(fm.horizontalAdvance(shown), label->contentsRect().width());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty())
            return 0;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        int margin = 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, w) / 2;
        if (qobject_cast<const QCheckBox*>(w)) {
            element = QStyle::SE_CheckBoxContents;
            margin = 0;
        } else if (qobject_cast<const QRadioButton*>(w)) {
            element = QStyle::SE_RadioButtonContents;
            margin = 0;
        } else if (!qobject_cast<const QPushButton*>(w)) {
            return 0;
        }
        const QRect room = w->style()->subElementRect(element, &option, w);
        return over(fm.horizontalAdvance(withoutMnemonic(button->text())) + margin, room.width());
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        int need = 0;
        for (int i = 0; i < combo->count(); ++i)
            need = std::max(need, fm.horizontalAdvance(combo->itemText(i)));
        if (need == 0)
            return 0;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect room = w->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, w);
        return over(need + 4, room.width());
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
        if (group->title().isEmpty())
            return 0;
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect label = w->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, w);
        return over(label.x() + fm.horizontalAdvance(withoutMnemonic(group->title())), group->width());
    }
    return 0;
}

void fitCaptions(QWidget* root)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_")))
            continue;
        const int extra = captionOverflow(w);
        if (extra <= 0)
            continue;
        QRect g = w->geometry();
        const auto* label = qobject_cast<const QLabel*>(w);
        if (label && (label->alignment() & Qt::AlignRight))
            g.setLeft(g.left() - extra);
        else
            g.setWidth(g.width() + extra);
        w->setGeometry(g);
    }
}

void nameForScreenReaders(QWidget* root, const QString& pickerName)
{
    // A label that names a control gives it its name; a box without one is named by its hint.
    QHash<const QWidget*, QString> captions;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->buddy() && label->buddy() != label)
            captions.insert(label->buddy(), withoutMnemonic(label->text()));
    }
    auto hintName = [](const QWidget* w) {
        QString name = w->toolTip().trimmed();
        while (name.endsWith(u'.'))
            name.chop(1);
        return name;
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_")))
            continue;
        if (auto* path = qobject_cast<PathEdit*>(w)) {
            path->setAccessibleNames(captions.value(path, hintName(path)), pickerName);
            continue;
        }
        // (A drop-down list would otherwise be called by its current entry.)
        if (captions.contains(w)) {
            w->setAccessibleName(captions.value(w));
            continue;
        }
        const bool captionless = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                                 qobject_cast<QProgressBar*>(w);
        if (captionless && !w->toolTip().isEmpty())
            w->setAccessibleName(hintName(w));
    }
}

void applyWindowTexts(const core::Translator& translator, const UiTextTargets& targets)
{
    // The design texts are the built-in default language's.
    static const core::LanguageData design = core::LanguageData::builtIn();
    QStringList items = design.items();
    QSet<QString> seen;
    for (const QString& item : items)
        seen.insert(item.toLower());
    for (const QString& item : translator.data().items()) {
        if (!seen.contains(item.toLower())) {
            seen.insert(item.toLower());
            items << item;
        }
    }
    for (const QString& item : items) {
        if (item.startsWith(QStringLiteral("IDS_"), Qt::CaseInsensitive) || core::isExcludedItem(item))
            continue;
        QString t = translator.windowText(item);
        if (t.isEmpty())
            t = design.text(translator.defaultLanguage(), item);
        if (!t.isEmpty())
            applyItem(targets, item, t);
    }
}

} // namespace zelkora::app
