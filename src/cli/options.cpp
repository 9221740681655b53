#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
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
    for (const ParsedOption& o : options)
        if (o.longName == longName)
            out.push_back(o.value);
    return out;
}

const std::string* ParsedArgs::value(std::string_view longName) const
{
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

std::optional<ParsedArgs> parseArgs(const std::vector<std::string>& args, std::span<const OptionDef> defs,
                                    std::string& error)
{
    ParsedArgs parsed;
    std::optional<std::string> firstError;
    auto fail = [&](std::string what) {
        if (!firstError)
            firstError = std::move(what);
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            parsed.operands.insert(parsed.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        const bool isLong = arg[1] == '-';
        const OptionDef* def = nullptr;
        std::optional<std::string> attached;
        if (isLong) {
            std::string_view body = std::string_view(arg).substr(2);
            const auto eq = body.find('=');
            if (eq != std::string_view::npos) {
                attached = std::string(body.substr(eq + 1));
                body = body.substr(0, eq);
            }
            for (const OptionDef& s : defs)
                if (s.longName == body)
                    def = &s;
        } else {
            for (const OptionDef& s : defs)
                if (s.shortName != 0 && s.shortName == arg[1])
                    def = &s;
            if (def != nullptr && arg.size() > 2)
                attached = arg.substr(2);
        }
        if (def == nullptr) {
            fail("unknown option '" + (isLong ? arg.substr(0, arg.find('=')) : arg.substr(0, 2)) + "'");
            continue;
        }
        const std::string shown = isLong ? "--" + std::string(def->longName) : std::string{'-', def->shortName};
        if (def->takesValue && !def->repeatable && parsed.has(def->longName)) {
            fail("option '" + shown + "' given more than once");
            continue;
        }
        if (!def->takesValue) {
            if (attached) {
                fail("option '" + shown + "' takes no value");
                continue;
            }
            parsed.options.push_back({def->longName, {}});
        } else if (attached) {
            parsed.options.push_back({def->longName, *attached});
        } else if (i + 1 < args.size()) {
            parsed.options.push_back({def->longName, args[++i]});
        } else {
            fail("option '" + shown + "' needs a value");
        }
    }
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
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = '?';
    err << "zelkora-cli: " << line << '\n';
}

int usageError(std::ostream& err, std::string_view command, std::string_view what)
{
    std::string line(what);
    line += " (see 'zelkora-cli ";
    if (!command.empty())
        line.append(command).append(" ");
    errorLine(err, line + "--help')");
    return kExitUsage;
}

FdOutputBuffer::FdOutputBuffer(int fd) : fd_(fd), buffer_(64 * 1024)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutputBuffer::~FdOutputBuffer()
{
    flushBuffer();
}

bool FdOutputBuffer::drain(const char* data, std::size_t size)
{
    while (size > 0 && error_ == 0) {
#ifdef _WIN32
        const int n = ::_write(fd_, data, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
#else
        const ssize_t n = ::write(fd_, data, size);
#endif
        if (n < 0) {
            if (errno != EINTR)
                error_ = errno;
        } else if (n == 0) {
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
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return drain(buffer_.data(), pending);
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c)
{
    if (!flushBuffer())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize FdOutputBuffer::xsputn(const char* s, std::streamsize n)
{
    if (error_ != 0 || n <= 0)
        return 0;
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
    if (out)
        return status;
    const auto* fd = dynamic_cast<const FdOutputBuffer*>(out.rdbuf());
    const int code = fd != nullptr ? fd->error() : 0;
    errorLine(err, std::string("write error") + (code != 0 ? std::string(": ") + std::strerror(code) : std::string()));
    return std::max(status, kExitFailed);
}

void binaryStandardStreams([[maybe_unused]] const std::istream* in, [[maybe_unused]] const std::ostream* out)
{
#ifdef _WIN32
    if (in == &std::cin)
        _setmode(_fileno(stdin), _O_BINARY);
    if (out == &std::cout)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
}

} // namespace zelkora::cli
