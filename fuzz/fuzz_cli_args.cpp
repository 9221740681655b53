// Runs zelkora-cli in this process with arbitrary words (NUL-separated) and an
// arbitrary standard input (after the first "\x01\x02" pair): no crash, no
// sanitizer report, and the exit status is 0, 1 or 2.
//
// The run happens in an empty folder of its own, and inputs that could name a
// file elsewhere ('/') or ask for very long work (six digits in a row: a huge
// repetition count) are skipped, so a run never reads or writes outside it.

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        std::abort();
    ::unsetenv("ZELKORA_PASSWORD");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find('/') != std::string::npos)
        return 0;
    int digits = 0;
    for (char c : bytes) {
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits >= 6)
            return 0;
    }
    const std::size_t split = bytes.find("\x01\x02");
    const std::string words = bytes.substr(0, split);
    const std::string input = split == std::string::npos ? std::string() : bytes.substr(split + 2);
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= words.size(); ++i)
        if (i == words.size() || words[i] == '\0') {
            args.push_back(words.substr(start, i - start));
            start = i + 1;
        }
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = zelkora::cli::run(args, in, out, err);
    if (status < 0 || status > 2)
        std::abort();
    // Whatever the command did, the folder holds no file afterwards (there was none to work on).
    if (!QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        std::abort();
    return 0;
}
