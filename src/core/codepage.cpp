/*
 * Converts text between UTF-16 QString and the single-byte code pages 1251 and 1252. Each page is
 * described by a 128-entry table for bytes 0x80 to 0xFF, and bytes below 0x80 map to themselves.
 * toCodePage is lossy: it turns every character it cannot encode into '?'. On Windows,
 * CodePage::System is converted through WideCharToMultiByte with the system's ANSI page.
 * toCodePageExactly instead fails the whole string, and it accepts undefined bytes back as
 * fromCodePage produces them, so those round-trip. Code pages are looked up by name, and a UI
 * language name selects a legacy page.
 */
#include "zelkora/core/codepage.h"

#include <array>

#include <QStringList>
#include <cctype>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelkora::core {
namespace {

// The upper halves (0x80 to 0xFF) of the code pages, as published by Microsoft
// (unicode.org, MAPPINGS/VENDORS/MICSFT/WINDOWS). 0 marks a byte the code page
// leaves undefined.
// clang-format off
constexpr std::array<char16_t, 128> kWindows1251{
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr std::array<char16_t, 128> kWindows1252{
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
// clang-format on

constexpr char kReplacement = '?';

// A linear search of the table. The match at index i becomes byte 0x80 + i. Because c is at least
// 0x80 here, it never matches the 0 entries, so undefined bytes are never produced.
char encodeOne(char16_t c, const std::array<char16_t, 128>& upper)
{
    if (c < 0x80)
        return static_cast<char>(c);
    for (std::size_t i = 0; i < upper.size(); ++i)
        if (upper[i] == c)
            return static_cast<char>(0x80 + i);
    return kReplacement;
}

// Each UTF-16 unit becomes one byte, except a valid surrogate pair, which becomes a single '?'. A
// letter followed by one character outside the BMP gives two bytes.
std::string toTable(QStringView text, const std::array<char16_t, 128>& upper)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i; // one character outside the BMP, one replacement
            out.push_back(kReplacement);
        } else if (QChar::isSurrogate(c)) {
            out.push_back(kReplacement);
        } else {
            out.push_back(encodeOne(c, upper));
        }
    }
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // Strings of different lengths never match. Otherwise each byte is compared after
    // std::tolower.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

#ifdef _WIN32
// The system's ANSI code page ("language for non-Unicode programs"), not the
// process's: the program's manifest makes the latter UTF-8.
UINT systemAnsiCodePage()
{
    DWORD codePage = 0;
    // LOCALE_RETURN_NUMBER writes a DWORD into the buffer, and the buffer size is given in WCHARs:
    // 4 bytes is 2. Failure, or a reported 0, falls back to GetACP.
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)) == 0 ||
        codePage == 0)
        return GetACP();
    return codePage;
}

std::string toSystemAnsi(QStringView text)
{
    // Empty text returns early, before any Windows call.
    if (text.isEmpty())
        return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int units = static_cast<int>(text.size());
    const UINT codePage = systemAnsiCodePage();
    // UTF-8 (a system set to it) takes neither flags nor a replacement character.
    const bool utf8 = codePage == CP_UTF8;
    // WC_NO_BEST_FIT_CHARS stops characters from being mapped to look-alikes, so they become "?"
    // instead.
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* replacement = utf8 ? nullptr : "?";
    // The first call, with no buffer, returns the needed size. The second fills a string of
    // exactly that size. A failed size query yields an empty string.
    const int size = WideCharToMultiByte(codePage, flags, wide, units, nullptr, 0, replacement, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(codePage, flags, wide, units, out.data(), size, replacement, nullptr);
    return out;
}
#endif

} // namespace

CodePage defaultCodePage()
{
#ifdef _WIN32
    return CodePage::System;
#else
    // Outside Windows there is no system ANSI page, so 1251 is the default.
    return CodePage::Windows1251;
#endif
}

std::optional<CodePage> codePageByName(std::string_view name)
{
    // Names match without regard to case, so "CP1251", "Windows-1252" and "1252" are accepted.
    // Anything else gives nullopt.
    for (std::string_view n : {"windows-1251", "cp1251", "1251"})
        if (equalsNoCase(name, n))
            return CodePage::Windows1251;
    for (std::string_view n : {"windows-1252", "cp1252", "1252"})
        if (equalsNoCase(name, n))
            return CodePage::Windows1252;
    return std::nullopt;
}

std::string toCodePage(QStringView text, CodePage codePage)
{
    switch (codePage) {
    case CodePage::System:
#ifdef _WIN32
        return toSystemAnsi(text);
#else
        // Outside Windows, System converts with the 1251 table.
        return toTable(text, kWindows1251);
#endif
    case CodePage::Windows1251:
        return toTable(text, kWindows1251);
    case CodePage::Windows1252:
        return toTable(text, kWindows1252);
    }
    // Reached only for a value outside the enum's named cases.
    return toTable(text, kWindows1251);
}

namespace {
const std::array<char16_t, 128>& tableOf(CodePage codePage)
{
    // Every value except Windows1252, including System, selects the 1251 table, so fromCodePage
    // and toCodePageExactly treat System as 1251 even on Windows.
    return codePage == CodePage::Windows1252 ? kWindows1252 : kWindows1251;
}
} // namespace

QString fromCodePage(std::string_view bytes, CodePage codePage)
{
    const std::array<char16_t, 128>& upper = tableOf(codePage);
    QString out;
    // Every byte becomes exactly one QChar, so the byte count is the final length.
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += QChar(b);
        } else {
            const char16_t c = upper[b - 0x80];
            out += QChar(c != 0 ? c : char16_t(b)); // an undefined byte stands for itself (a C1 control)
        }
    }
    return out;
}

std::optional<std::string> toCodePageExactly(QStringView text, CodePage codePage)
{
    const std::array<char16_t, 128>& upper = tableOf(codePage);
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Lone surrogates are not below 0x80 and are never found in the tables, so any surrogate
        // makes the result nullopt.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        bool found = false;
        for (std::size_t i = 0; i < upper.size() && !found; ++i) {
            // The second test accepts the code point fromCodePage gives an undefined byte, so such
            // bytes survive a round trip.
            if (upper[i] == c || (upper[i] == 0 && c == 0x80 + i)) {
                out.push_back(static_cast<char>(0x80 + i));
                found = true;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return out;
}

CodePage legacyCodePageOfLanguage(const QString& language)
{
    static const QStringList kCyrillic = {QStringLiteral("Russian"),    QStringLiteral("Ukrainian"),
                                          QStringLiteral("Belarusian"), QStringLiteral("Bulgarian"),
                                          QStringLiteral("Serbian"),    QStringLiteral("Macedonian"),
                                          QStringLiteral("Kazakh")};
    // Surrounding spaces and case are ignored, so " russian " gives 1251. Every other name gives
    // 1252.
    return kCyrillic.contains(language.trimmed(), Qt::CaseInsensitive) ? CodePage::Windows1251 : CodePage::Windows1252;
}

} // namespace zelkora::core
