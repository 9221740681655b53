#include <csignal>
#include <iostream>

#include "cli.h"
#include "options.h"

int main(int argc, char** argv)
{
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
    return status;
}
