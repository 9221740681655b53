/*
 * Wraps getopt_long so that each command declares its options as an OptionDef table and gets back
 * a ParsedArgs, and holds the shared output helpers. parseArgs builds getopt's short string and
 * long table from the defs and collects options and operands in order. It turns getopt's refusals
 * into messages through refusal and longNamesFor. parseCommand adds the help text and the usage
 * exit status on top, and errorLine and usageError give the one-line message format.
 * FdOutputBuffer replaces standard output's buffer, and finishOutput reads its recorded errno to
 * report a lost write.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <ostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#else
#include <unistd.h>
#endif

namespace zelkora::cli {

std::vector<std::string> ParsedArgs::values(std::string_view longName) const
{
    std::vector<std::string> out;
    // Values come in the order given on the line; a flag contributes an empty string.
    for (const ParsedOption& o : options)
        if (o.longName == longName)
            out.push_back(o.value);
    return out;
}

const std::string* ParsedArgs::value(std::string_view longName) const
{
    // Returns the first match, so for a repeatable option the later values are seen only through
    // values().
    for (const ParsedOption& o : options)
        if (o.longName == longName)
            return &o.value;
    return nullptr;
}

bool ParsedArgs::has(std::string_view longName) const
{
    for (const ParsedOption& o : options)
        if (o.longName == longName)
            return true;
    return false;
}

namespace {

// getopt_long's code for defs[i] given by its long name; a short name gives its own character.
constexpr int kLongCode = 256;

// The long names that name could stand for: the one it equals, else every one it begins.
std::vector<std::string_view> longNamesFor(std::string_view name, std::span<const OptionDef> defs)
{
    std::vector<std::string_view> names;
    for (const OptionDef& d : defs)
        names.push_back(d.longName);
    // help is not in defs but getopt_long knows it, so it counts when matching.
    names.push_back("help");
    std::vector<std::string_view> hits;
    for (std::string_view n : names) {
        // An exact name wins even when it also begins longer names: with key and keyfile, 'key' is
        // not ambiguous, while 'ke' yields both.
        if (n == name)
            return {n};
        // An empty name, as from '--=x', matches nothing instead of every name.
        if (!name.empty() && n.starts_with(name))
            hits.push_back(n);
    }
    return hits;
}

// What is wrong with word, which getopt_long refused; in a bundle of short
// options, refused is the character it stopped at.
std::string refusal(std::string_view word, int refused, std::span<const OptionDef> defs)
{
    if (word.starts_with("--")) {
        const std::string_view body = word.substr(2);
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        const std::vector<std::string_view> hits = longNamesFor(name, defs);
        if (hits.empty())
            return "unknown option '--" + std::string(name) + "'";
        if (hits.size() > 1) {
            std::string could;
            for (std::size_t i = 0; i < hits.size(); ++i)
                could.append(i == 0 ? "" : i + 1 == hits.size() ? " or " : ", ").append("--").append(hits[i]);
            return "option '--" + std::string(name) + "' is ambiguous (could be " + could + ")";
        }
        const auto def =
            std::find_if(defs.begin(), defs.end(), [&](const OptionDef& d) { return d.longName == hits[0]; });
        const std::string shown = "--" + std::string(hits[0]);
        // One match written with '=' that takes no value (help has no def, so def is end) means
        // the value was extra; otherwise getopt refused it for lacking one.
        if (eq != std::string_view::npos && (def == defs.end() || !def->takesValue))
            return "option '" + shown + "' takes no value";
        return "option '" + shown + "' needs a value";
    }
    for (const OptionDef& d : defs)
        if (d.shortName != 0 && d.shortName == refused && d.takesValue)
            return std::string("option '-") + d.shortName + "' needs a value";
    // Printable ASCII is named by its character; any other code falls back to quoting the whole
    // word.
    if (refused > ' ' && refused < 0x7f)
        return std::string("unknown option '-") + static_cast<char>(refused) + "'";
    return "unknown option '" + std::string(word) + "'";
}

} // namespace

std::optional<ParsedArgs> parseArgs(const std::vector<std::string>& args, std::span<const OptionDef> defs,
                                    std::string& error, bool untilOperand)
{
    // "-": every operand is handed back in its place (no reordering, whatever
    // POSIXLY_CORRECT says); "+": the options end at the first operand.
    // ":": a missing value is told apart from an unknown option.
    std::string shorts = untilOperand ? "+:" : "-:";
    std::vector<std::string> longNames; // NUL-terminated copies for getopt_long
    // Reserved to the exact count so the strings never move: getopt_long keeps their c_str
    // pointers, which a reallocation could invalidate for short strings.
    longNames.reserve(defs.size());
    std::vector<option> longs;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        longNames.emplace_back(defs[i].longName);
        // The code kLongCode + i maps the result back to defs[i] and stays above every char value
        // used for short options.
        longs.push_back({longNames.back().c_str(), defs[i].takesValue ? required_argument : no_argument, nullptr,
                         kLongCode + static_cast<int>(i)});
        if (defs[i].shortName != 0)
            shorts.append(1, defs[i].shortName).append(defs[i].takesValue ? ":" : "");
    }
    longs.push_back({"help", no_argument, nullptr, 'h'});
    shorts += 'h';
    // getopt_long needs an all-null entry to end the table.
    longs.push_back({nullptr, 0, nullptr, 0});

    // getopt_long starts at argv[1], so a program name goes first and args begin at index 1.
    std::vector<std::string> words{"zelkora-cli"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    ParsedArgs parsed;
    std::optional<std::string> firstError;
    auto fail = [&](std::string what) {
        if (!firstError)
            firstError = std::move(what);
    };
    // getopt_long keeps its place in globals: one parse at a time, each from the start.
    static std::mutex running;
    const std::lock_guard<std::mutex> lock(running);
    // Zero makes GNU getopt reinitialize fully, rereading the '+' or '-' prefix, instead of
    // continuing a previous parse; opterr 0 silences its own messages so refusal's text is the
    // only report.
    optind = 0;
    opterr = 0;
    for (;;) {
        // With '-rH md5', optind stays at 1 while -r and -H are read, so at names the bundle;
        // before the first call optind is 0, hence the max.
        const int at = std::max(optind, 1); // the word read next (a bundle until its last option)
        const int code = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
        if (code == -1)
            break;
        // With the '-' prefix, each operand comes back as code 1 with the word in optarg, keeping
        // its place among the options.
        if (code == 1) {
            parsed.operands.emplace_back(optarg);
            continue;
        }
        // Parsing goes on after a mistake so that a later --help is still seen; only the first
        // message is kept.
        if (code == '?' || code == ':') {
            fail(refusal(words[static_cast<std::size_t>(at)], optopt, defs));
            continue;
        }
        if (code == 'h') {
            parsed.help = true;
            continue;
        }
        const OptionDef* def = nullptr;
        // Short codes are the option characters themselves, all below kLongCode.
        if (code >= kLongCode)
            def = &defs[static_cast<std::size_t>(code - kLongCode)];
        else
            for (const OptionDef& d : defs)
                if (d.shortName != 0 && d.shortName == code)
                    def = &d;
        if (def == nullptr)
            continue; // not in the tables given: cannot happen
        // The message uses the spelling that was typed, long or short.
        const bool longForm = std::string_view(words[static_cast<std::size_t>(at)]).starts_with("--");
        const std::string shown = longForm ? "--" + std::string(def->longName) : std::string{'-', def->shortName};
        // Only value options are limited to one use; a flag may repeat and is recorded each time.
        if (def->takesValue && !def->repeatable && parsed.has(def->longName)) {
            fail("option '" + shown + "' given more than once");
            continue;
        }
        parsed.options.push_back({def->longName, def->takesValue && optarg ? std::string(optarg) : std::string()});
    }
    // These are the words getopt did not consume: with '+', everything from the first operand on;
    // otherwise those after '--'.
    for (int i = std::max(optind, 1); i < argc; ++i)
        parsed.operands.push_back(words[static_cast<std::size_t>(i)]);
    // Reset again so the globals are ready for the next parse.
    optind = 0;
    // --help wins over any other mistake on the line.
    if (firstError && !parsed.help) {
        error = *firstError;
        return std::nullopt;
    }
    return parsed;
}

CommandLine parseCommand(const std::vector<std::string>& args, std::span<const OptionDef> defs,
                         std::string_view command, std::string_view help, std::ostream& out, std::ostream& err)
{
    std::string error;
    // The default untilOperand lets options come after operands.
    auto parsed = parseArgs(args, defs, error);
    if (!parsed)
        return {std::nullopt, usageError(err, command, error)};
    if (parsed->help) {
        out << help;
        return {std::nullopt, kExitOk};
    }
    return {std::move(parsed), kExitOk};
}

std::string inQuotes(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

void errorLine(std::ostream& err, std::string_view what)
{
    std::string line(what);
    // A line break in a file name would otherwise split the message over two lines.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = '?';
    err << "zelkora-cli: " << line << '\n';
}

int usageError(std::ostream& err, std::string_view command, std::string_view what)
{
    std::string line(what);
    // 'no FILE given' for command info becomes "zelkora-cli: no FILE given (see 'zelkora-cli info
    // --help')".
    line += " (see 'zelkora-cli ";
    if (!command.empty())
        line.append(command).append(" ");
    errorLine(err, line + "--help')");
    return kExitUsage;
}

FdOutputBuffer::FdOutputBuffer(int fd) : fd_(fd), buffer_(64 * 1024)
{
    // The whole 64 KiB buffer is the put area; bytes go out only when it fills, on a flush, or in
    // the destructor.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutputBuffer::~FdOutputBuffer()
{
    flushBuffer();
}

bool FdOutputBuffer::drain(const char* data, std::size_t size)
{
    // Stops at the first error; once error_ is set, every later call returns false without
    // writing.
    while (size > 0 && error_ == 0) {
#ifdef _WIN32
        // _write takes an unsigned count, so at most 1 GiB goes out per call.
        const int n = ::_write(fd_, data, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
#else
        const ssize_t n = ::write(fd_, data, size);
#endif
        if (n < 0) {
            if (errno != EINTR)
                error_ = errno;
        } else if (n == 0) {
            // A write that makes no progress counts as a full disk, so the loop cannot spin
            // forever.
            error_ = ENOSPC;
        } else {
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    return error_ == 0;
}

bool FdOutputBuffer::flushBuffer()
{
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    // The put area is reset before draining, so buffered bytes are dropped even when the write
    // fails.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return drain(buffer_.data(), pending);
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c)
{
    if (!flushBuffer())
        return traits_type::eof();
    // After a successful flush the buffer is empty, so c always fits; eof only asks for the flush.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize FdOutputBuffer::xsputn(const char* s, std::streamsize n)
{
    // Returning 0 makes the ostream set badbit.
    if (error_ != 0 || n <= 0)
        return 0;
    // With 10 bytes buffered and 70000 to write, the 10 go out first and the 70000 are then
    // written directly, keeping their order.
    if (n <= epptr() - pptr()) {
        std::memcpy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    // Larger than the room left: what is buffered goes first, then this directly.
    if (!flushBuffer() || !drain(s, static_cast<std::size_t>(n)))
        return 0;
    return n;
}

int FdOutputBuffer::sync()
{
    return flushBuffer() ? 0 : -1;
}

int finishOutput(std::ostream& out, std::ostream& err, int status)
{
    out.flush();
    // A good stream after the flush means nothing was lost.
    if (out)
        return status;
    const auto* fd = dynamic_cast<const FdOutputBuffer*>(out.rdbuf());
    // Any other streambuf has no recorded reason, so the line is just 'write error'.
    const int code = fd != nullptr ? fd->error() : 0;
    errorLine(err, std::string("write error") + (code != 0 ? std::string(": ") + std::strerror(code) : std::string()));
    // max keeps a usage status of 2 rather than lowering it to 1.
    return std::max(status, kExitFailed);
}

void binaryStandardStreams([[maybe_unused]] const std::istream* in, [[maybe_unused]] const std::ostream* out)
{
#ifdef _WIN32
    // Only the real standard streams are switched; other streams are left alone.
    if (in == &std::cin)
        _setmode(_fileno(stdin), _O_BINARY);
    if (out == &std::cout)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
}

} // namespace zelkora::cli
