#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QStringView>

namespace zelkora::core {

// The 8-bit code pages text can be converted to for hashing.
enum class CodePage {
    System,      // the system ANSI code page (Windows); Windows-1251 elsewhere
    Windows1251, // Cyrillic, the code page of the program's default language
    Windows1252, // Western European
};

// The code page 8-bit text uses when nobody chooses one: the system ANSI code
// page on Windows, Windows-1251 elsewhere.
CodePage defaultCodePage();

// "windows-1251", "cp1251" or "1251" (and the same for 1252), in any case.
std::optional<CodePage> codePageByName(std::string_view name);

// Converts UTF-16 text to one byte per character in the code page. A character
// the code page lacks (also a surrogate pair, or a lone surrogate) becomes
// "?"; there is no best-fit mapping.
std::string toCodePage(QStringView text, CodePage codePage);

// Reads 8-bit text of a Windows code page (System counts as Windows-1251). A
// byte the code page leaves undefined stands for the character of its value
// (a C1 control), so every byte reads back unchanged through toCodePageExactly.
QString fromCodePage(std::string_view bytes, CodePage codePage);
// The text in the code page, or nullopt when a character has no byte there.
std::optional<std::string> toCodePageExactly(QStringView text, CodePage codePage);
// The code page earlier Windows versions wrote text files in for a language
// (by its English name): Windows-1251 for the Cyrillic ones, else Windows-1252.
CodePage legacyCodePageOfLanguage(const QString& language);

} // namespace zelkora::core
