// Writes the texts the program is built with (Russian and English) as a language
// file: the langs.ini shipped beside the Windows program, for translators to start
// from. Used by scripts/windows.sh; not installed.

#include <QString>
#include <cstdio>

#include "zelkora/core/texts/languages.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: zelkora-write-langs FILE\n", stderr);
        return 2;
    }
    return zelkora::core::LanguageData::builtIn().saveToFile(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
