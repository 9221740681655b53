#pragma once

// The option syntax shared by zelkora-cli's commands, as getopt_long reads
// it: "-H md5" or "-Hmd5", "--hash md5" or "--hash=md5", any unambiguous
// beginning of a long name ("--ha md5"), short options bundled ("-rH md5",
// "-rHmd5"); options may come before or after the other arguments; "--" ends
// the options; "-" alone is an argument (standard input where a command reads
// files). Arguments are bytes: nothing is decoded on the way.

#include <iosfwd>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace zelkora::cli {

struct OptionDef {
    std::string_view longName; // without "--"
    char shortName;            // 0 when there is none
    bool takesValue;
    bool repeatable = false; // a value option given twice is a usage error unless this is set
};

struct ParsedOption {
    std::string_view longName; // identifies the option, whichever spelling was used
    std::string value;
};

struct ParsedArgs {
    bool help = false; // --help or -h was given
    std::vector<ParsedOption> options;
    std::vector<std::string> operands;

    std::vector<std::string> values(std::string_view longName) const;
    // The value of an option that may be given once; nullptr when it was not given.
    const std::string* value(std::string_view longName) const;
    bool has(std::string_view longName) const;
};

// Parses args against defs (--help and -h are always known). On a bad option
// returns nothing and sets error to what is wrong (the first mistake; none when
// --help was given too). With untilOperand the options end at the first
// operand: it and all after it are operands (a command and its own words).
std::optional<ParsedArgs> parseArgs(const std::vector<std::string>& args, std::span<const OptionDef> defs,
                                    std::string& error, bool untilOperand = false);

// A command's words parsed, or the exit status to return at once: the help
// text was printed to out (0), or a usage error to err (2).
struct CommandLine {
    std::optional<ParsedArgs> args;
    int exitStatus = 0;
};
CommandLine parseCommand(const std::vector<std::string>& args, std::span<const OptionDef> defs,
                         std::string_view command, std::string_view help, std::ostream& out, std::ostream& err);

// 'text', for naming a value in a message.
std::string inQuotes(std::string_view text);

// Prints "zelkora-cli: <what>" as one line on err: a line break inside what
// (a file name may hold one) is shown as "?".
void errorLine(std::ostream& err, std::string_view what);

// Prints the one-line usage error "zelkora-cli: <what> (see 'zelkora-cli
// <command> --help')" (or "(see 'zelkora-cli --help')" without a command)
// and returns the usage exit status, 2.
int usageError(std::ostream& err, std::string_view command, std::string_view what);

// Standard output written straight to a file descriptor with write(2) (no
// stdio underneath): a failed write, or a short one (a full disk, a closed
// pipe), puts the stream in the bad state, and the system's reason of the first
// failure is kept for the one error line at the end. Output after a failure is
// dropped.
class FdOutputBuffer final : public std::streambuf {
  public:
    explicit FdOutputBuffer(int fd);
    ~FdOutputBuffer() override;
    FdOutputBuffer(const FdOutputBuffer&) = delete;
    FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;
    // The errno of the first failed write; 0 while every write went through.
    int error() const { return error_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    bool drain(const char* data, std::size_t size);
    bool flushBuffer();

    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

// The end of every command: flushes out and, when anything written to it was
// lost, prints one line "zelkora-cli: write error: REASON" on err and returns
// at least kExitFailed; otherwise returns status.
int finishOutput(std::ostream& out, std::ostream& err, int status);

// Standard input and output carry bytes as they are (no CR-LF translation on
// Windows) when in and out are std::cin and std::cout (either may be null).
void binaryStandardStreams(const std::istream* in, const std::ostream* out);

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

} // namespace zelkora::cli
