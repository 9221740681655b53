#include "zelkora/core/reason.h"

#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelkora::core {

namespace {

constexpr int kFirstCode = 200;
constexpr int kLastCode = 281;

struct NamedError {
    int error;
    const char* id;
};

// clang-format off
const NamedError kNamedErrors[] = {
    {ENOSPC, "IDS_282"},
#ifdef EDQUOT
    {EDQUOT, "IDS_283"},
#endif
    {EACCES, "IDS_284"},
    {EPERM, "IDS_285"},
    {EROFS, "IDS_286"},
    {EIO, "IDS_287"},
    {EFBIG, "IDS_288"},
    {ENOENT, "IDS_289"},
    {EBUSY, "IDS_290"},
    {ENAMETOOLONG, "IDS_291"},
    {EMFILE, "IDS_292"},
    {ENFILE, "IDS_293"},
    {EISDIR, "IDS_294"},
    {ENOTDIR, "IDS_295"},
    {ENOMEM, "IDS_296"},
    {EEXIST, "IDS_297"},
};
// clang-format on

// The sentence of every code and the words of the system's errors, in both languages: the
// window's message catalogue takes them as its ids IDS_200 to IDS_299.
// clang-format off
constexpr ReasonText kReasonTexts[] = {
    {"IDS_200", "папка для результатов %1 не существует", "the output folder %1 does not exist"},
    {"IDS_201", "путь для результатов %1 указывает не на папку", "the output folder %1 is not a folder"},
    {"IDS_202", "суффикс %1 содержит разделитель пути", "the suffix %1 contains a path separator"},
    {"IDS_203", "суффикс содержит нулевой символ", "the suffix contains a NUL character"},
    {"IDS_204", "имя результата %1 вывело бы его за пределы папки для результатов", "its result name %1 would leave the output folder"},
    {"IDS_205", "это тот же файл, что и %1, стоящий в этом списке раньше", "it is the same file as %1, which is earlier in this batch"},
    {"IDS_206", "результат заменил бы сам файл; задайте непустой суффикс или другую папку для результатов", "the result would be the file itself; choose a non-empty suffix or another output folder"},
    {"IDS_207", "%1 заменил бы файл %2, который тоже обрабатывается в этом списке", "%1 would overwrite %2, which this batch also processes"},
    {"IDS_208", "%1 уже получается при обработке файла %2, стоящего в этом списке раньше", "%1 is already the result of %2, earlier in this batch"},
    {"IDS_209", "%1 уже существует и оставлен как был", "%1 already exists; it is kept"},
    {"IDS_210", "недостаточно места для результатов в %1: нужно записать байт: %2, доступно: %3", "not enough free space for the results in %1: %2 bytes to write, %3 available"},
    {"IDS_211", "обработка остановлена", "cancelled"},
    {"IDS_212", "файл защищён от записи (нет права на запись), поэтому он не заменён и не удалён", "it is write-protected (no write permission), so it is neither replaced nor deleted"},
    {"IDS_213", "у файла несколько имён (жёстких ссылок): %1; под другими именами осталось бы старое содержимое, поэтому он не заменён и не удалён", "it has %1 names (hard links); its other names would keep its old contents, so it is neither replaced nor deleted"},
    {"IDS_214", "файл изменился после начала обработки (его записала другая программа или другой запуск Zelkora), поэтому он оставлен как был", "it changed since the batch began (another program or Zelkora run wrote it), so it was left as it is"},
    {"IDS_215", "прерванный ранее запуск Zelkora уже зашифровал этот файл на месте; дважды он не шифруется", "an earlier Zelkora run that was interrupted already encrypted it in place; it is not encrypted twice"},
    {"IDS_216", "прерванный ранее запуск Zelkora уже расшифровал этот файл на месте; повторная расшифровка испортила бы его", "an earlier Zelkora run that was interrupted already decrypted it in place; decrypting it again would destroy it"},
    {"IDS_217", "файл занят другим запуском Zelkora", "it is in use by another Zelkora run"},
    {"IDS_218", "это символическая ссылка на несуществующий файл", "it is a symbolic link to a file that does not exist"},
    {"IDS_219", "файл не существует", "the file does not exist"},
    {"IDS_220", "это символическая ссылка; укажите файл, на который она ссылается", "it is a symbolic link; name the file it points to"},
    {"IDS_221", "это папка, а не файл", "it is a folder, not a file"},
    {"IDS_222", "это папка, а не обычный файл", "it is a folder, not a regular file"},
    {"IDS_223", "это именованный канал, а не обычный файл", "it is a named pipe, not a regular file"},
    {"IDS_224", "это сокет, а не обычный файл", "it is a socket, not a regular file"},
    {"IDS_225", "это устройство, а не обычный файл", "it is a device, not a regular file"},
    {"IDS_226", "это не обычный файл", "it is not a regular file"},
    {"IDS_227", "не удалось открыть файл для чтения: нет доступа", "cannot open it for reading: permission denied"},
    {"IDS_228", "не удалось открыть файл для чтения: %1", "cannot open it for reading: %1"},
    {"IDS_229", "не удалось прочитать файл: %1", "cannot read it: %1"},
    {"IDS_230", "не удалось прочитать файл: %1", "cannot read the file: %1"},
    {"IDS_231", "не удалось прочитать файл повторно: %1", "cannot read the file again: %1"},
    {"IDS_232", "файл изменился во время чтения", "file changed as we read it"},
    {"IDS_233", "файл изменился во время чтения, поэтому он не удалён", "file changed as we read it, so it was not deleted"},
    {"IDS_234", "имя файла не в кодировке UTF-8; файл пропущен, чтобы вместо него не был взят другой", "the name is not valid UTF-8; it is refused so that no other file is taken for it"},
    {"IDS_235", "это не запечатанный файл, а расшифровать нужно было только запечатанные", "it is not a sealed file, and only sealed files were to be decrypted"},
    {"IDS_236", "не выбран алгоритм шифрования или хэш", "no cipher or hash chosen"},
    {"IDS_237", "это не запечатанный файл; обычный файл расшифровывается своими алгоритмом шифрования и хэшем, а они не заданы", "it is not a sealed file; a classic file is decrypted with its cipher and hash, which were not given"},
    {"IDS_238", "не выбран алгоритм шифрования", "no cipher chosen"},
    {"IDS_239", "файл короче заголовка файла, зашифрованного алгоритмом %2 (байт: %1), значит, это не такой файл", "it is shorter than the %1-byte header of a file encrypted with %2, so it is not such a file"},
    {"IDS_240", "в этой сборке нет реализации выбранного алгоритма шифрования или хэша", "this build has no implementation of the chosen cipher or hash"},
    {"IDS_241", "в этой сборке нет реализации алгоритма %1", "this build has no implementation of %1"},
    {"IDS_242", "неверный пароль или повреждённый файл", "wrong password or damaged file"},
    {"IDS_243", "файл создан более новой версией Zelkora (версия запечатанного формата: %1)", "it was made by a newer Zelkora (sealed format version %1)"},
    {"IDS_244", "файл зашифрован алгоритмом, которого эта версия не знает (номер алгоритма: %1)", "it uses a cipher this version does not know (cipher id %1)"},
    {"IDS_245", "файл требует более затратного получения ключа, чем допускает эта версия (m = %1, t = %2, p = %3; предел: m <= %4, m x t <= %5, p <= %6)", "it asks for a costlier key derivation than this version allows (m = %1, t = %2, p = %3; limit m <= %4, m x t <= %5, p <= %6)"},
    {"IDS_246", "недостаточно памяти для получения ключа (МиБ: %1)", "not enough memory for the key derivation (%1 MiB)"},
    {"IDS_247", "не удалось получить ключ: %1", "the key derivation failed: %1"},
    {"IDS_248", "параметры получения ключа выходят за пределы, допустимые для запечатанных файлов", "the key-derivation settings are outside what sealed files allow"},
    {"IDS_249", "этот алгоритм шифрования нельзя указать в заголовке запечатанного файла", "this cipher cannot be named in a sealed header"},
    {"IDS_250", "%1 не может создавать запечатанные файлы: в его ключевом потоке есть известные отклонения (RFC 7465 запрещает его)", "%1 cannot write sealed files: its keystream has known biases (RFC 7465 prohibits it)"},
    {"IDS_251", "%1 не может создавать запечатанные файлы: его ключ длиной %2 бит можно найти перебором всех ключей", "%1 cannot write sealed files: its %2-bit key can be found by trying every key"},
    {"IDS_252", "не удалось создать %1: нет доступа", "cannot create %1: permission denied"},
    {"IDS_253", "не удалось создать резервную копию %1: нет доступа", "cannot create the backup %1: permission denied"},
    {"IDS_254", "не удалось создать %1: папка %2 не существует", "cannot create %1: the folder %2 does not exist"},
    {"IDS_255", "не удалось создать резервную копию %1: папка %2 не существует", "cannot create the backup %1: the folder %2 does not exist"},
    {"IDS_256", "не удалось создать %1: нет свободного временного имени", "cannot create %1: no free temporary name"},
    {"IDS_257", "не удалось создать резервную копию %1: нет свободного временного имени", "cannot create the backup %1: no free temporary name"},
    {"IDS_258", "не удалось создать %1: %2", "cannot create %1: %2"},
    {"IDS_259", "не удалось создать резервную копию %1: %2", "cannot create the backup %1: %2"},
    {"IDS_260", "не удалось записать %1: %2", "cannot write %1: %2"},
    {"IDS_261", "не удалось записать резервную копию %1: %2", "cannot write the backup %1: %2"},
    {"IDS_262", "не удалось задать права доступа к %1: %2", "cannot set the permissions of %1: %2"},
    {"IDS_263", "не удалось задать права доступа к резервной копии %1: %2", "cannot set the permissions of the backup %1: %2"},
    {"IDS_264", "не удалось сохранить %1 на диск: %2", "cannot write %1 to the disk: %2"},
    {"IDS_265", "не удалось сохранить резервную копию %1 на диск: %2", "cannot write the backup %1 to the disk: %2"},
    {"IDS_266", "%1 на месте, но папку %2 не удалось сохранить на диск: %3", "%1 is in place, but the folder %2 could not be written to the disk: %3"},
    {"IDS_267", "резервная копия %1 на месте, но папку %2 не удалось сохранить на диск: %3", "the backup %1 is in place, but the folder %2 could not be written to the disk: %3"},
    {"IDS_268", "не удалось поставить %1 на место: %2", "cannot put %1 in place: %2"},
    {"IDS_269", "не удалось поставить резервную копию %1 на место: %2", "cannot put the backup %1 in place: %2"},
    {"IDS_270", "не удалось поставить %1 на место: все имена заняты", "cannot put %1 in place: every name is taken"},
    {"IDS_271", "не удалось поставить резервную копию %1 на место: все имена заняты", "cannot put the backup %1 in place: every name is taken"},
    {"IDS_272", "не удалось поставить %1 на место: старый файл нельзя заменить", "cannot put %1 in place: the old file cannot be replaced"},
    {"IDS_273", "не удалось поставить %1 на место", "cannot put %1 in place"},
    {"IDS_274", "результат не удалось отметить: папку %1 не удалось сохранить на диск: %2", "its result cannot be recorded: the folder %1 could not be written to the disk: %2"},
    {"IDS_275", "резервная копия сохранена как %1, так как %2 уже существует", "its backup is %1, because %2 already exists"},
    {"IDS_276", "%1 готов, но исходный файл не удалось удалить: %2", "%1 is complete, but the source could not be deleted: %2"},
    {"IDS_277", "не удалось прочитать стандартный ввод", "cannot read standard input"},
    {"IDS_278", "не удалось записать стандартный вывод", "cannot write standard output"},
    {"IDS_279", "%1", "%1"},
    {"IDS_280", "внутренняя ошибка: %1", "%1"},
    {"IDS_281", "не удалось прочитать %1: %2", "cannot read %1: %2"},
    {"IDS_282", "на диске нет свободного места", "No space left on device"},
    {"IDS_283", "превышена дисковая квота", "Disk quota exceeded"},
    {"IDS_284", "нет доступа", "Permission denied"},
    {"IDS_285", "операция не разрешена", "Operation not permitted"},
    {"IDS_286", "файловая система доступна только для чтения", "Read-only file system"},
    {"IDS_287", "ошибка ввода-вывода", "Input/output error"},
    {"IDS_288", "файл слишком велик", "File too large"},
    {"IDS_289", "нет такого файла или папки", "No such file or directory"},
    {"IDS_290", "устройство или ресурс занят", "Device or resource busy"},
    {"IDS_291", "слишком длинное имя файла", "File name too long"},
    {"IDS_292", "открыто слишком много файлов", "Too many open files"},
    {"IDS_293", "в системе открыто слишком много файлов", "Too many open files in system"},
    {"IDS_294", "это папка", "Is a directory"},
    {"IDS_295", "это не папка", "Not a directory"},
    {"IDS_296", "недостаточно памяти", "Cannot allocate memory"},
    {"IDS_297", "файл уже существует", "File exists"},
    {"IDS_298", "хэш %1 недоступен в этой сборке", "%1 is not available in this build"},
    {"IDS_299", "системная ошибка %1", "system error %1"},
    {"IDS_300", "не удалось поставить %1 на место: файл занят другим запуском Zelkora", "cannot put %1 in place: it is in use by another Zelkora run"},
    {"IDS_301", "не удалось поставить %1 на место: файл на этом месте тем временем изменился", "cannot put %1 in place: the file there changed meanwhile"},
};
// clang-format on

const QHash<QString, QString>& englishTexts()
{
    static const QHash<QString, QString> texts = [] {
        QHash<QString, QString> t;
        for (const ReasonText& r : kReasonTexts)
            t.insert(QString::fromLatin1(r.id), QString::fromUtf8(r.english));
        return t;
    }();
    return texts;
}

// Puts values in for %1..%9 in one pass, so that a value holding "%2" stays as it is.
QString fillIn(const QString& pattern, const QStringList& values)
{
    QString out;
    out.reserve(pattern.size() + 64);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' && pattern[i + 1] <= u'9') {
            const qsizetype n = pattern[i + 1].unicode() - u'1';
            if (n < values.size()) {
                out += values[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

int placeholders(const QString& pattern)
{
    int highest = 0;
    for (qsizetype i = 0; i + 1 < pattern.size(); ++i)
        if (pattern[i] == u'%' && pattern[i + 1] >= u'1' && pattern[i + 1] <= u'9')
            highest = std::max(highest, pattern[i + 1].unicode() - u'0');
    return highest;
}

QString sentence(const Reason& reason, const QString& pattern, const std::function<QString()>& systemPart)
{
    QStringList values = reason.args;
    if (placeholders(pattern) > values.size())
        values << systemPart();
    return fillIn(pattern, values);
}

} // namespace

std::span<const ReasonText> reasonTexts()
{
    return kReasonTexts;
}

const std::vector<ReasonCode>& allReasonCodes()
{
    static const std::vector<ReasonCode> codes = [] {
        std::vector<ReasonCode> c;
        for (int n = kFirstCode; n <= kLastCode; ++n)
            c.push_back(static_cast<ReasonCode>(n));
        c.push_back(ReasonCode::HashUnavailable);
        c.push_back(ReasonCode::PutInPlaceInUse);
        c.push_back(ReasonCode::PutInPlaceChanged);
        return c;
    }();
    return codes;
}

Reason Reason::system(ReasonCode c, QStringList a, int error)
{
    Reason r(c, std::move(a));
    r.systemError = error;
    return r;
}

Reason Reason::systemWords(ReasonCode c, QStringList a, QString text)
{
    Reason r(c, std::move(a));
    r.systemText = std::move(text);
    return r;
}

Reason Reason::fromDevice(ReasonCode c, QStringList a, const QString& deviceWords, int error)
{
    if (error != 0 && systemMessage(error) == deviceWords)
        return system(c, std::move(a), error);
    return systemWords(c, std::move(a), deviceWords);
}

QString Reason::english() const
{
    if (code == ReasonCode::None)
        return {};
    return sentence(*this, englishTexts().value(reasonTextId(code)),
                    [this] { return systemText.isEmpty() ? systemMessage(systemError) : systemText; });
}

QString Reason::text(const std::function<QString(const QString& id)>& lookup) const
{
    if (code == ReasonCode::None)
        return {};
    return sentence(*this, lookup(reasonTextId(code)), [&] {
        if (!systemText.isEmpty())
            return systemText;
        const QString id = systemErrorTextId(systemError);
        if (!id.isEmpty())
            return lookup(id);
        return fillIn(lookup(QString::fromLatin1(kOtherSystemErrorId)), {QString::number(systemError)});
    });
}

QString reasonTextId(ReasonCode code)
{
    return QStringLiteral("IDS_%1").arg(static_cast<int>(code));
}

QString systemErrorTextId(int error)
{
    for (const NamedError& e : kNamedErrors)
        if (e.error == error)
            return QString::fromLatin1(e.id);
    return {};
}

const std::vector<int>& namedSystemErrors()
{
    static const std::vector<int> errors = [] {
        std::vector<int> v;
        for (const NamedError& e : kNamedErrors)
            v.push_back(e.error);
        return v;
    }();
    return errors;
}

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef _WIN32
int errorFromWindows(unsigned long code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return 0;
    }
}
#endif

} // namespace zelkora::core
