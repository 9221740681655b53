#include "zelkora/core/texts/languages.h"

#include "zelkora/core/settings/ini_file.h"

#include <QFile>
#include <QSaveFile>

#include "builtin_texts.h"

namespace zelkora::core {

namespace {

QString decodeValue(QString v)
{
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == u'\\' && i + 1 < v.size()) {
            const QChar c = v[i + 1];
            if (c == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (c == u'\\') {
                out += u'\\';
                ++i;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

QString encodeValue(const QString& text)
{
    QString v = text;
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    v.replace(u'\n', QStringLiteral("\\n"));
    const bool quote = !v.isEmpty() && (v.front().isSpace() || v.back().isSpace() ||
                                        (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')));
    return quote ? u'"' + v + u'"' : v;
}

} // namespace

LanguageData LanguageData::builtIn()
{
    LanguageData d;
    d.addLanguage(QStringLiteral("Russian"));
    d.addLanguage(QStringLiteral("English"));
    for (const BuiltInText& t : builtInTexts()) {
        d.setText(1, QString::fromUtf8(t.item), QString::fromUtf8(t.russian));
        d.setText(2, QString::fromUtf8(t.item), QString::fromUtf8(t.english));
    }
    return d;
}

std::optional<LanguageData> LanguageData::fromFile(const QString& fileName, QString* error)
{
    IniFile ini(fileName);
    if (!ini.load()) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(fileName);
        return std::nullopt;
    }
    LanguageData d;
    for (const QString& section : ini.sections()) {
        const int lang = d.addLanguage(section);
        for (const QString& key : ini.keys(section))
            d.setText(lang, key, decodeValue(ini.value(section, key).value_or(QString())));
    }
    if (d.count() == 0) {
        if (error)
            *error = QStringLiteral("%1 defines no language").arg(fileName);
        return std::nullopt;
    }
    return d;
}

bool LanguageData::saveToFile(const QString& fileName) const
{
    QString out;
    for (int lang = 1; lang <= count(); ++lang) {
        out += u'[' + names_[lang - 1] + QStringLiteral("]\r\n");
        for (const QString& item : items_) {
            const QString t = text(lang, item);
            if (!t.isEmpty())
                out += item + u'=' + encodeValue(t) + QStringLiteral("\r\n");
        }
        out += QStringLiteral("\r\n");
    }
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(out.toUtf8());
    return f.commit();
}

int LanguageData::addLanguage(const QString& name)
{
    for (int i = 0; i < count(); ++i) {
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    names_ << name;
    texts_.emplace_back();
    return count();
}

QString LanguageData::text(int language, const QString& item) const
{
    if (language < 1 || language > count())
        return {};
    return texts_[static_cast<std::size_t>(language - 1)].value(item.toLower());
}

void LanguageData::setText(int language, const QString& item, const QString& text)
{
    if (language < 1 || language > count())
        return;
    auto& map = texts_[static_cast<std::size_t>(language - 1)];
    const QString key = item.toLower();
    if (!map.contains(key) && !items_.contains(item, Qt::CaseInsensitive))
        items_ << item;
    map.insert(key, text);
}

bool isExcludedItem(const QString& item)
{
    static const QStringList kItems = {
        QStringLiteral("lblFilesSize.Caption"), QStringLiteral("lblKeySize.Caption"),
        QStringLiteral("TfrmMain.Caption"),     QStringLiteral("MainWindow.Caption"),
        QStringLiteral("trIcon.Hint"),          QStringLiteral("mmoHowTo.Text"),
        QStringLiteral("edtInputDir.Root"),     QStringLiteral("edtOutDir.Root"),
        QStringLiteral("edtStrHashTimes.Text"), QStringLiteral("lblProgramSite.Version"),
        QStringLiteral("edtSuffEnc.Text"),      QStringLiteral("edtSuffDec.Text"),
        QStringLiteral("mgr.SkinDirectory"),    QStringLiteral("mgr.SkinInfo"),
        QStringLiteral("mgr.Version"),          QStringLiteral("edtInputDir.Text"),
        QStringLiteral("edtOutDir.Text"),       QStringLiteral("edtOutString.Text"),
        QStringLiteral("edtHashFile.Text"),     QStringLiteral("edtHashFile.FileName"),
    };
    static const QStringList kProperties = {
        QStringLiteral("Category"),        QStringLiteral("SecondaryShortCuts"),
        QStringLiteral("HelpKeyword"),     QStringLiteral("InitialDir"),
        QStringLiteral("ActivePage"),      QStringLiteral("ImeName"),
        QStringLiteral("DefaultExt"),      QStringLiteral("FileName"),
        QStringLiteral("FieldName"),       QStringLiteral("PickList"),
        QStringLiteral("DisplayFormat"),   QStringLiteral("EditMask"),
        QStringLiteral("KeyList"),         QStringLiteral("LookupDisplayFields"),
        QStringLiteral("DropDownSpecRow"), QStringLiteral("TableName"),
        QStringLiteral("DatabaseName"),    QStringLiteral("IndexName"),
        QStringLiteral("MasterFields"),    QStringLiteral("Algorithm"),
    };
    if (kItems.contains(item, Qt::CaseInsensitive))
        return true;
    const auto dot = item.lastIndexOf(u'.');
    return dot >= 0 && kProperties.contains(item.mid(dot + 1), Qt::CaseInsensitive);
}

Translator::Translator() : data_(LanguageData::builtIn()) {}

void Translator::setData(LanguageData data)
{
    data_ = std::move(data);
    if (active_ > data_.count())
        active_ = 1;
}

bool Translator::setActiveLanguage(int language)
{
    if (language < 1 || language > data_.count())
        return false;
    active_ = language;
    return true;
}

QString Translator::textOrDefault(const QString& id) const
{
    QString t = data_.text(active_, id);
    if (t.isEmpty())
        t = data_.text(defaultLanguage(), id);
    if (t.isEmpty())
        t = data_.text(1, id);
    return t;
}

QString Translator::windowText(const QString& item) const
{
    if (isExcludedItem(item))
        return {};
    return textOrDefault(item);
}

} // namespace zelkora::core
