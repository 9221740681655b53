#include <csignal>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli.h"
#include "options.h"

int main(int argc, char** argv)
{
#ifdef _WIN32
    // The program's manifest makes UTF-8 its code page, so argv, the environment and
    // 8-bit file names are UTF-8; the console shows and reads UTF-8 too while it runs.
    const UINT consoleOutput = GetConsoleOutputCP(), consoleInput = GetConsoleCP();
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef SIGXFSZ
    // A write past the file-size limit fails with "File too large" like any other failed write.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Standard output goes through write(2), so that a failed write (a full
    // disk, /dev/full) is seen and reported with its reason.
    zelkora::cli::FdOutputBuffer standardOutput(1);
    std::streambuf* previous = std::cout.rdbuf(&standardOutput);
    const int status = zelkora::cli::run(args, std::cin, std::cout, std::cerr);
    std::cout.rdbuf(previous);
#ifdef _WIN32
    if (consoleOutput != 0)
        SetConsoleOutputCP(consoleOutput);
    if (consoleInput != 0)
        SetConsoleCP(consoleInput);
#endif
    return status;
}
