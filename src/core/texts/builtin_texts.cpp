#include "builtin_texts.h"

#include <iterator>
#include <vector>

#include "zelkora/core/reason.h"

namespace zelkora::core {

namespace {

// clang-format off
constexpr BuiltInText kTexts[] = {
    // Messages
    {"IDS_0", "Файл \"", "File \""},
    {"IDS_1", "\" зашифрован!", "\" is encrypted!"},
    {"IDS_2", "Сохранен как: ", "Saved as: "},
    {"IDS_3", "Ошибка чтения файла", "Error reading file"},
    {"IDS_4", "\" расшифрован!", "\" decrypted!"},
    {"IDS_5", "Вы нашли пасхальное яйцо!", "Wow, you found my Easter Egg!"},
    {"IDS_6", "Информация", "Information"},
    {"IDS_7", "\" не зашифрован!", "\" is not encrypted!"},
    {"IDS_8", "Возможно, файл не найден, либо занят другим процессом.", "Maybe, file not found or its uses by other application."},
    {"IDS_9", "Для того, чтобы разблокировать алгоритмы RC5/RC6,", "To unlock algorithms RC5/RC6,"},
    {"IDS_10", "\" не расшифрован!", "\" is not encrypted!"},
    {"IDS_11", "Ошибка", "Error"},
    {"IDS_12", "Недостаточно места на получателе!", "Not enough free space!"},
    {"IDS_13", "Выполнено: ", "Done: "},
    {"IDS_14", "необходимо запустить программу с ключом /all.", "you must to run this program with parameter /all."},
    {"IDS_15", "Больше так не делайте!!! =)", "Don't do that anymore!"},
    {"IDS_16", "Пасхальное яйцо", "Easter Egg"},
    {"IDS_17", "Ошибка получения хэша строки!", "String hashing error!"},
    {"IDS_19", " Нет", " No"},
    {"IDS_20", " Да", " Yes"},
    {"IDS_21", "Программа: Zelkora (New Instance);", "Program: Zelkora (New Instance);"},
    {"IDS_22", "Текущая версия: v", "Current version: v"},
    {"IDS_23", "Автор: Zelkora Team;", "Author: Zelkora Team;"},
    {"IDS_24", "Разблокированы алгоритмы RC5/RC6:", "Unlocked algorithms RC5/RC6:"},
    {"IDS_25", "Сохранение настроек", "Save settings"},
    {"IDS_26", "Введите идентификатор для данной настройки:", "Enter unique ID for this setting:"},
    {"IDS_27", "Ошибка создания ini-файла!", "Error creating ini-file!"},
    {"IDS_28", "Идентификатор не введен!", "ID is not entered!"},
    {"IDS_29", "Настройки сохранены не будут.", "Settings will not be saved."},
    {"IDS_30", "Загрузка настроек", "Load settings"},
    {"IDS_31", "Введите идентификатор вашей настройки:", "Enter unique ID of your setting:"},
    {"IDS_32", "Ошибка загрузки из ini-файла!", "Error loading ini-file!"},
    {"IDS_33", "Загружены значения по-умолчанию.", "Default settings are loaded."},
    {"IDS_34", "Новый тест, дата: ", "New test, date: "},
    {"IDS_35", "Настройки загружены не будут.", "Settings will not be loaded"},
    {"IDS_36", "Предупреждение", "Warning"},
    {"IDS_37", "Ожидание...", "Waiting..."},
    {"IDS_38", "Вы точно хотите выйти из программы?", "Are you really want to exit?"},
    {"IDS_40", "Эффективный размер ключа:", "Effectively key size:"},
    {"IDS_41", "количество символов в пароле, необходимое для создания ", "symbols count to encrypt "},
    {"IDS_42", "более стойкого к расшифровке крипто-алгоритма!", "your files more strongly!"},
    {"IDS_43", "Вопрос", "Confirmation"},
    {"IDS_47", "\" занят другим приложением либо запущен!", "\" uses by other application or it's running now!"},
    {"IDS_48", "Имя набора не может содержать символы [ ] и переводы строк!", "A preset name cannot hold the characters [ ] or line breaks!"},
    {"IDS_49", "неверный пароль или повреждённый файл", "wrong password or damaged file"},
    {"IDS_50", "Файл не изменён, результат не сохранён.", "The file is unchanged; no result was kept."},
    // Presets: a name never saved; the File Hash page: opening a list, stopping
    {"IDS_150", "Настройка \"%1\" не найдена.", "No setting named \"%1\" is saved."},
    {"IDS_151", "П&роверить список...", "&Check a list..."},
    {"IDS_152", "Открыть список контрольных сумм (SHA256SUMS, *.md5...) и проверить файлы из него; список можно и перетащить на вкладку...", "Open a checksum list (SHA256SUMS, *.md5...) and check the files it names; a list may also be dropped on this tab..."},
    {"IDS_153", "Список контрольных сумм для проверки...", "Checksum list to check..."},
    {"IDS_154", "Списки контрольных сумм", "Checksum lists"},
    {"IDS_155", "Все файлы", "All files"},
    {"IDS_156", "Это не список контрольных сумм:", "This is not a checksum list:"},
    {"IDS_157", "Подсчёт хэшей остановлен: ", "Hashing stopped: "},
    {"IDS_158", "Проверка остановлена. ", "The check was stopped. "},
    {"IDS_159", "Остановить", "Stop"},
    {"IDS_160", "Читается: ", "Reading: "},
    {"IDS_161", "Остановить проверку (Esc); уже проверенные файлы останутся в списке", "Stop the check (Esc); the files checked so far stay listed"},
    {"IDS_162", "Щелчок по хэшу копирует его; Ctrl+V на таблице сравнивает хэши файла со вставленным; список контрольных сумм перетащите на вкладку или откройте кнопкой \"Проверить список...\"", "A click on a hash copies it; Ctrl+V on the table compares the file's hashes with a pasted one; drop a checksum list on this tab or open it with \"Check a list...\""},
    {"IDS_53", "Вставить хэш для сравнения", "Paste a hash to compare"},
    {"IDS_54", "Вставленный хэш совпадает с ", "The pasted hash matches "},
    {"IDS_55", "Вставленный хэш не совпадает ни с одним хэшем файла", "The pasted hash matches none of the file's hashes"},
    {"IDS_56", "В буфере обмена нет хэша", "The clipboard holds no hash"},
    {"IDS_57", "Проверка контрольных сумм", "Checksum check"},
    {"IDS_58", "Файл", "File"},
    {"IDS_59", "Результат", "Result"},
    {"IDS_60", "совпадает", "OK"},
    {"IDS_61", "НЕ СОВПАДАЕТ", "FAILED"},
    {"IDS_62", "ошибка открытия или чтения", "FAILED open or read"},
    {"IDS_63", "неизвестно, какой хэш", "cannot tell which hash"},
    {"IDS_64", "Совпали: ", "OK: "},
    {"IDS_65", "; не совпали: ", "; failed: "},
    {"IDS_66", "; не прочитаны: ", "; not read: "},
    {"IDS_67", "; строк не в формате: ", "; improperly formatted lines: "},
    {"IDS_68", "Проверка файлов списка ", "Checking the files of "},
    {"IDS_69", "Закрыть", "Close"},
    {"IDS_70", "В буфере обмена хэш, скопированный из этой таблицы; вставьте хэш, с которым нужно сравнить", "The clipboard holds a hash copied from this table; paste the hash to compare with"},
    {"IDS_71", "В строке ожидаемого хэша нет хэша", "The expected line holds no hash"},
    {"IDS_72", "О&жидаемый:", "&Expected:"},
    {"IDS_73", "Вставьте хэш для сравнения (Ctrl+V)...", "Paste a hash to compare with (Ctrl+V)..."},
    {"IDS_74", "Хэш, с которым сравниваются хэши файла; его можно вставить или ввести...", "The hash the file's hashes are compared with; paste or type it..."},
    // The batch: the question about an existing result, stopping, the summary of several files
    {"IDS_100", "Файл \"%1\" уже существует.", "The file \"%1\" already exists."},
    {"IDS_101", "Заменить его результатом обработки \"%1\"?", "Replace it with the result of \"%1\"?"},
    {"IDS_102", "«Нет» — пропустить этот файл, «Отмена» — не обрабатывать ни одного файла.", "No skips this file; Cancel processes none of the files."},
    {"IDS_103", "&Да", "&Yes"},
    {"IDS_104", "Да для &всех", "Yes to &All"},
    {"IDS_105", "&Нет", "&No"},
    {"IDS_106", "&Отмена", "&Cancel"},
    {"IDS_107", "Файл \"%1\" пропущен: \"%2\" уже существует и оставлен как был.", "The file \"%1\" was skipped: \"%2\" already exists and was kept."},
    {"IDS_108", "Результаты обработки файлов", "Files processing results"},
    {"IDS_109", "Подробности", "Details"},
    {"IDS_110", "зашифрован", "encrypted"},
    {"IDS_111", "расшифрован", "decrypted"},
    {"IDS_112", "ОШИБКА: не зашифрован", "FAILED: not encrypted"},
    {"IDS_113", "ОШИБКА: не расшифрован", "FAILED: not decrypted"},
    {"IDS_114", "пропущен", "skipped"},
    {"IDS_115", "не обработан", "not processed"},
    {"IDS_116", "\"%1\" уже существует и оставлен как был", "\"%1\" already exists and was kept"},
    {"IDS_117", "обработка остановлена до этого файла", "the batch was stopped before this file was done"},
    {"IDS_118", "Обработано: %1; с ошибкой: %2; пропущено: %3; не обработано: %4", "Succeeded: %1; failed: %2; skipped: %3; not processed: %4"},
    {"IDS_119", "Обработка остановлена.", "The batch was stopped."},
    {"IDS_120", "Копировать", "Copy"},
    {"IDS_121", "Остановка...", "Stopping..."},
    // Screen readers: the picker button beside a folder or file box
    {"IDS_170", "Выбрать...", "Browse..."},

    // Captions
    {"btnAll.Caption", "Вс&е", "&All"},
    {"btnDecode.Caption", "&Расшифровать", "&Decrypt"},
    {"btnEncode.Caption", "&Зашифровать", "En&crypt"},
    {"btnExit.Caption", "В&ыход", "E&xit"},
    {"btnHelp.Caption", "С&правка", "A&bout"},
    {"btnMemory.Caption", "Сохрани&ть", "Sa&ve"},
    {"btnNone.Caption", "&Ничего", "&None"},
    {"btnReMemory.Caption", "Загр&узить", "&Load"},
    {"btnStop.Caption", "Ост&ановить", "S&top"},
    {"btnUpdateList.Caption", "О&бновить", "&Refresh"},
    {"chkClearPasses.Caption", "О&чищать пароль подтверждения по окончании операций", "&Clear a confirm password after files processing"},
    {"chkCreateBak.Caption", "Соз&давать bak-копию", "Create a back&up files"},
    {"chkDelSource.Caption", "&Удалять исходные файлы (если возможно)", "&Delete source files (if program can)"},
    {"chkSealed.Caption", "&Запечатанный (с проверкой подлинности) формат", "Sealed (&authenticated) format"},
    {"chkDontNotify.Caption", "Не уведомлять о результате операций (например, если файлов &много)", "Don'&t notify about a good process result (ex, if you process too many files)"},
    {"chkNotAnsi.Caption", "&Не использовать ANSI-кодировку", "&Don't use ANSI-codepage"},
    {"chkStayOnTop.Caption", "Окно &всегда сверху", "Sta&y on Top"},
    {"chkUseSkins.Caption", "&Использовать шкурки:", "&Use skins:"},
    {"Exit1.Caption", "&Закрыть программу...", "Program e&xit..."},
    {"grpCrypt.Caption", "Опции шифрования:", "Process options:"},
    {"grpInput.Caption", "Выбор &файлов:", "Fil&es:"},
    {"grpPass.Caption", "К&лючи:", "&Keys:"},
    {"grpSuff.Caption", "Переименование файлов:", "Files naming:"},
    {"lblCipher.Caption", "Ал&горитм:", "Al&gorithm:"},
    {"lblFile.Caption", "&Файл:", "Fi&le:"},
    {"lblFileHashHint.Caption", "Просто кликните по нужному хэшу, и он будет скопирован в буфер обмена.", "Just click at any hash-string to copy it at the clipboard."},
    {"lblHash.Caption", "Х&эш:", "&Hash:"},
    {"lblHashStr.Caption", "Х&эш:", "&Hash:"},
    {"lblKey.Caption", "Эффективный раз&мер ключа:", "Effective key si&ze:"},
    {"lblLanguage.Caption", "&Язык:", "&Language:"},
    {"lblOutString.Caption", "И&тоговая строка:", "&Encrypted string:"},
    {"lblPriority.Caption", "Пр&иоритет:", "&Priority:"},
    {"lblSize.Caption", " символ(а)", " symbols"},
    {"lblSrcString.Caption", "&Исходная строка:", "I&nput string:"},
    {"lblStrHashTimes.Caption", "Шифровать &раз:", "Encrypt &count:"},
    {"lblSuffDec.Caption", "&Расшифрованные:", "Decry&pted:"},
    {"lblSuffEnc.Caption", "З&ашифрованные:", "&Encrypted:"},
    {"lblTotalSize.Caption", "Общий размер файлов (в байтах):", "Total files size (in bytes):"},
    {"rgNameMode.Caption", "Ре&жим:", "&Mode:"},
    {"Show1.Caption", "&Показать Zelkora", "&Show Zelkora"},
    {"tsFileHash.Caption", "&Хэш файла", "F&ile Hash"},
    {"tsFiles.Caption", "&Шифрование файлов", "&Files Encryption"},
    {"tsHelp.Caption", "&Как пользоваться?", "Ho&w to use?"},
    {"tsOptions.Caption", "&Опции", "&Options"},
    {"tsStrings.Caption", "Шифрование &строк", "&Strings Encryption"},
    {"lblHashHint.Caption",
     "Опция \"Не использовать ANSI-кодировку\" перекодирует полученный хэш в Unicode-строку, но, в большинстве случаев этого делать не нужно, т.к. хэши чаще всего кодируются именно в ANSI.",
     "Option \"Don't use ANSI-codepage\" must to solve all problems with non-ANSI characters."},

    // Hints
    {"btnAll.Hint", "Выделить все элементы...", "Select all files..."},
    {"btnDecode.Hint", "Расшифровать выбранные файлы указанным ключом!", "Decrypt selected files with a key!"},
    {"btnEncode.Hint", "Зашифровать выбранные файлы указанным ключом!", "Encrypt selected files with a key!"},
    {"btnExit.Hint", "Выход из программы...", "Program exit..."},
    {"btnHelp.Hint", "Справка о программе...", "About a program..."},
    {"btnMemory.Hint", "Сохранить выбранные настройки...", "Save this settings..."},
    {"btnNone.Hint", "Снять выделение со всех элементов", "Uncheck all files"},
    {"btnReMemory.Hint", "Загрузить сохраненную настройку...", "Load saved settings..."},
    {"btnStop.Hint", "Остановить обработку (Esc): готовые файлы останутся, остальные не будут затронуты", "Stop the batch (Esc): finished files stay, the rest are left untouched"},
    {"btnUpdateList.Hint", "Обновить содержимое папки...", "Refresh directory content..."},
    {"cbbCipher.Hint", "Алгоритм шифрования", "Encryption algorithm"},
    {"cbbHash.Hint", "Алгоритм подсчета хэша", "Hash-algorithm"},
    {"cbbHashStr.Hint", "Алгоритм подсчета хэша", "Hash algorithm"},
    {"cbbPriority.Hint", "Приоритет процесса обработки...", "En/decryption process priority..."},
    {"cbbSkin.Hint", "Оформление программы...", "Program design..."},
    {"chkClearPasses.Hint", "Для того, чтобы не забыть введенный пароль, его придется вводить еще раз...", "If you don't want to forget typed password, check this option..."},
    {"chkCreateBak.Hint", "Создавать копии файлов", "Create file's backups"},
    {"chkDelSource.Hint", "Исходные файлы будут удалены...", "Source Files will be deleted..."},
    {"chkSealed.Hint", "Новые файлы распознают неверный пароль и повреждения; прежние версии программы их не прочтут...", "New files detect a wrong password and any damage; older versions of the program cannot read them..."},
    {"chkDontNotify.Hint", "Если результат обработки успешный, то уведомления об этом выводиться не будут...", "If a processing result is good, then don't notify about that..."},
    {"chkNotAnsi.Hint", "Читайте подсказку ниже...", "Read hint below..."},
    {"chkStayOnTop.Hint", "Отображать окно программы поверх всех окон...", "Always show a program window on top."},
    {"edtHashFile.Hint", "Исходный файл...", "Siurce file..."},
    {"edtInputDir.Hint", "Папка с файлами для обработки...", "Directory with input files..."},
    {"edtOutDir.Hint", "В эту папку будем сохранять обработанные файлы...", "Directory for output files..."},
    {"edtOutString.Hint", "Хэш введенной строки...", "String hash..."},
    {"edtPassOne.Hint", "Ключ, которым программа будет шифровать файлы...", "Key to process files..."},
    {"edtPassTwo.Hint", "Введите сюда ключ еще раз...", "Type your key again..."},
    {"edtSrcString.Hint", "Исходная строка...", "Source string..."},
    {"edtStrHashTimes.Hint", "Сколько раз шифровать строку...", "How many times encrypt string..."},
    {"edtSuffDec.Hint", "Суффикс для расшифрованных файлов...", "Suffix for the decrypted files..."},
    {"edtSuffEnc.Hint", "Суффикс для зашифрованных файлов...", "Suffix for the encrypted files..."},
    {"lblKey.Hint", "Кликните для просмотра информации...", "Click this for more info..."},
    {"lblProgramSite.Hint", "Как связаться с автором программы...", "Author Feedback..."},
    {"lblSize.Hint", "Кликните для просмотра информации...", "Click this to show more info..."},
    {"lblTotalSize.Hint", "Общий размер выбранных файлов в байтах...", "Selected files size..."},
    {"lngcbb.Hint", "Язык программы...", "Program language..."},
    {"lstHashes.Hint", "Полученные хэш-суммы файла...", "Hashes of selected file..."},
    {"lstSrcFiles.Hint", "Список файлов в выбранной папке...", "List of files in selected directory..."},
    {"pbDone.Hint", "Прогресс обработки одного файла...", "Current file progress..."},
    {"pbDoneAll.Hint", "Общий прогресс обработки файлов...", "Total files progress..."},
    {"pgStrDone.Hint", "Прогресс получения хэша строки...", "Getting hash progress..."},
    {"rgNameMode.Hint", "Либо создавать новые файлы, либо заменять оригиналы...", "You can to create new files or replace originals..."},
    {"tsFiles.Hint", "Вкладка \"Шифрование файлов\"", "\"Files Encryption\" Tab"},
    {"tsStrings.Hint", "Вкладка \"Шифрование строк\"", "\"Strings Encryption\" Tab"},
    {"tsFileHash.Hint", "Вкладка \"Хэш файла\"", "\"File Hash\" Tab"},
    {"tsOptions.Hint", "Вкладка \"Опции\"", "\"Options\" Tab"},
    {"tsHelp.Hint", "Вкладка \"Как пользоваться?\"", "\"How to use?\" Tab"},

    // Other properties
    {"cbbCipher.TextHint", "Алгоритм шифрования", "Ecnryption algorithm"},
    {"cbbHash.TextHint", "Алгоритм подсчета хэша", "Hash algorithm"},
    {"cbbHashStr.TextHint", "Алгоритм подсчета хэша", "Hash algorithm"},
    {"cbbPriority.Text", "Нормальный", "Normal"},
    {"cbbPriority.TextHint", "Приоритет", "Priority"},
    {"edtHashFile.TextHint", "Файл не выбран...", "File is not selected..."},
    {"edtHashFile.Filter", "Все файлы(*.*)|*.*", "All Files(*.*)|*.*"},
    {"edtInputDir.DialogText", "Папка с файлами для обработки...", "Directory with files to process..."},
    {"edtInputDir.TextHint", "Папка с файлами не выбрана...", "Directory with files is not selected..."},
    {"edtOutDir.DialogText", "В эту папку будем сохранять обработанные файлы...", "Select directory for a processed files..."},
    {"edtOutDir.TextHint", "Конечная папка не выбрана...", "Output directory is not selected..."},
    {"edtOutString.TextHint", "Тут вы получите хэш введенной строки...", "Your hash of typed string..."},
    {"edtPassOne.TextHint", "Введите ключ шифрования...", "Type your encryption key..."},
    {"edtPassTwo.TextHint", "Подтвердите введенный ключ...", "Confirm just entered key..."},
    {"edtSrcString.TextHint", "Введите сюда строку...", "Please, type text here..."},
    {"trIcon.BalloonTitle", "Подсказка", "Hint"},
    {"trIcon.BalloonHint",
     "Программа свернута в трей...\nЩелкните по иконке, чтобы показать окно программы.",
     "Program for now in the Tray menu...\nClick this hint or the program icon to show main window."},

    // Multi-line items
    {"cbbPriority.Items",
     "Отсутствует\nНизкий\nНиже среднего\nНормальный\nВыше среднего\nВысокий\nМаксимальный",
     "Idle\nLow\nBelow Normal\nNormal\nAbove Normal\nHigh\nRealtime"},
    {"rgNameMode.Items", "Создавать &новый (суффиксы)\nЗаменять исходный &файл",
     "Create &new file (with suffix)\n&Replace an original file"},
    {"lstHashes.TitleCaptions", "Хэш\nЗначение", "Hash\nValue"},
    {"mmoHowTo.Lines",
     "Небольшое руководство по данной программе:\n"
     "Вкладка \"Шифрование файлов\":\n"
     "1) В верхнем пустом поле указываем папку, файлы которой вы хотите \n"
     "обработать;\n"
     "2) В появившемся списке отмечаем конкретные файлы;\n"
     "3) В нижнем поле указываем папку, в которую будут сохраняться \n"
     "обработанные файлы.\n"
     "4) Выбранные настройки обработки очень важно не забыть! Иначе уже \n"
     "никто за вас не сможет расшифровать ваши файлы.\n"
     "5) Указываем ключ-пароль, которым будут обрабатываться выбранные \n"
     "файлы. Подтверждаем его.\n"
     "6) Нажимаем на соответствующую кнопку (Зашифровать/Расшифровать);\n"
     "7) Галочка \"Запечатанный (с проверкой подлинности) формат\" на вкладке \"Опции\": такой файл сам хранит свой алгоритм, неверный пароль и любое повреждение распознаются, а исходный файл остаётся как был; прежние версии программы такие файлы не прочтут.\n"
     "\n"
     "Вкладка \"Шифрование строк\":\n"
     "1) Вводимая вами строка будет обрабатываться выбранным на этой \n"
     "вкладке алгоритмом - все просто!\n"
     "2) Декодировщика здесь нет!\n"
     "\n"
     "Вкладка \"Хэш файла\":\n"
     "1) Указываем файл, хэш которого мы хотим получить;\n"
     "2) В табличке ниже появятся хэш-суммы этого файла;\n"
     "3) Чтобы скопировать хэш, просто кликните по нужному вам.\n"
     "4) Чтобы сравнить файл с опубликованным хэшем, скопируйте хэш и нажмите Ctrl+V на таблице: совпавшая строка будет выделена;\n"
     "5) Чтобы проверить файлы по списку контрольных сумм (SHA256SUMS, *.md5...), перетащите список на вкладку или нажмите \"Проверить список...\";\n"
     "6) Esc останавливает подсчёт хэшей и проверку.\n"
     "\n"
     "Вкладка \"Опции\":\n"
     "1) Все опции подписаны, поэтому никаких трудностей появиться не \n"
     "должно;",
     "Little guidance on this program:\n"
     "Tab \"Files Encryption\":\n"
     "1) In the top blank field you must to select the folder where the files you want to process;\n"
     "2) In the appeared list select needed files;\n"
     "3) In the field below, specify the folder where processed files will be saved.\n"
     "4) The selected set of processing config is very important do not to forget!\n"
     "5) Specified files will be processed by the typed password. Confirm it.\n"
     "6) Click on the appropriate button (Encrypt / Decrypt);\n"
     "7) The \"Sealed (authenticated) format\" tick on the Options tab: such a file names its own cipher, a wrong password or any damage is detected and the source stays as it was; older versions of the program cannot read these files.\n"
     "\n"
     "Tab \"Strings Encryption\":\n"
     "1) Entered textline will be processed by this tab algorithm!\n"
     "2) Hash Decoder is not here!\n"
     "\n"
     "Tab \"File Hash\":\n"
     "1) Specify the file to get its hash;\n"
     "2) In the table below you will get the hash sum of the file;\n"
     "3) To copy a hash string, just click on it.\n"
     "4) To compare the file with a published hash, copy the hash and press Ctrl+V on the table: the matching row is marked;\n"
     "5) To check files against a checksum list (SHA256SUMS, *.md5...), drop the list on this tab or press \"Check a list...\";\n"
     "6) Esc stops hashing and a check.\n"
     "\n"
     "Options Tab:\n"
     "1) All options are simple, so it's very easy to configurete this program;"},
    {"lblProgramSite.HTMLText",
     "<b>Обратная связь</b><br>"
     "Официальный сайт: <a href=\"https://zelkora.org\"><b>zelkora.org</b></a><br>"
     "E-Mail: <a href=\"mailto:feedback@zelkora.org\"><b>feedback@zelkora.org</b></a>",
     "<b>Feedback</b><br>"
     "Offical program site: <a href=\"https://zelkora.org\"><b>zelkora.org</b></a><br>"
     "E-Mail: <a href=\"mailto:feedback@zelkora.org\"><b>feedback@zelkora.org</b></a>"},

    // Fonts: the family a control uses in each language (the window falls back to a
    // close installed family when the named one is missing).
    {"cbbCipher.Font", "Arial Unicode MS", "Tahoma"},
    {"cbbHash.Font", "Arial Unicode MS", "Tahoma"},
    {"cbbHashStr.Font", "Arial Unicode MS", "Tahoma"},
    {"stb.Font", "Segoe UI", "Tahoma"},
};
// clang-format on

} // namespace

std::span<const BuiltInText> builtInTexts()
{
    // The reasons' sentences live beside their codes.
    static const std::vector<BuiltInText> all = [] {
        std::vector<BuiltInText> v(std::begin(kTexts), std::end(kTexts));
        for (const ReasonText& r : reasonTexts())
            v.push_back({r.id, r.russian, r.english});
        return v;
    }();
    return all;
}

} // namespace zelkora::core
