#include "progress.h"

#include <cstdio>
#include <iostream>
#include <ostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zelkora::cli {

ProgressLine::ProgressLine(std::ostream& err, bool enabled, Clock clock)
    : err_(err), enabled_(enabled), clock_(std::move(clock))
{
}

ProgressLine::~ProgressLine()
{
    clear();
}

bool ProgressLine::isTerminal(const std::ostream& err)
{
    if (&err != &std::cerr)
        return false;
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

void ProgressLine::start(std::string_view name, std::uint64_t total)
{
    if (!enabled_)
        return;
    const auto now = clock_();
    if (!begun_) {
        begun_ = true;
        workStart_ = now;
    }
    fileStart_ = now;
    name_.assign(name);
    total_ = total;
    done_ = 0;
    if (shown_ != 0)
        draw(now);
}

void ProgressLine::update(std::uint64_t done)
{
    if (!enabled_ || !begun_)
        return;
    done_ = done;
    const auto now = clock_();
    if (now - workStart_ < kQuietTime || (shown_ != 0 && now - lastDraw_ < kRedrawInterval))
        return;
    draw(now);
}

void ProgressLine::draw(std::chrono::steady_clock::time_point now)
{
    lastDraw_ = now;
    char figures[64];
    const double seconds = std::chrono::duration<double>(now - fileStart_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / 1e6 / seconds : 0.0;
    if (total_ > 0) {
        const auto percent = static_cast<unsigned>(done_ >= total_ ? 100 : done_ * 100 / total_);
        std::snprintf(figures, sizeof figures, "  %3u%%  %.1f MB/s", percent, rate);
    } else {
        std::snprintf(figures, sizeof figures, "  %.1f MB  %.1f MB/s", static_cast<double>(done_) / 1e6, rate);
    }
    // The name's end is the part that tells files apart; a line break would
    // break the redraw.
    std::string name = name_;
    for (char& c : name)
        if (c == '\n' || c == '\r' || c == '\t')
            c = '?';
    const std::size_t room =
        kWidth > std::char_traits<char>::length(figures) + 3 ? kWidth - std::char_traits<char>::length(figures) : 3;
    if (name.size() > room) {
        std::size_t cut = name.size() - (room - 3);
        while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            ++cut; // not inside a UTF-8 sequence
        name = "..." + name.substr(cut);
    }
    std::string line = name + figures;
    const std::size_t length = line.size();
    if (length < shown_)
        line.append(shown_ - length, ' ');
    err_ << '\r' << line << std::flush;
    shown_ = length;
}

void ProgressLine::clear()
{
    if (shown_ == 0)
        return;
    err_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
}

} // namespace zelkora::cli
