/*
 * Keeps one self-overwriting status line on a stream. start() records a file's name and byte total
 * and restarts the per-file timer. update() stores the bytes done and calls draw() only once the
 * whole run has lasted kQuietTime, and then at most once per kRedrawInterval. clear() blanks the
 * line. shown_ holds how many characters are on screen, so the next draw can pad over a longer old
 * line and clear() knows how much to erase. A disabled object ignores start and update, so shown_
 * stays 0 and clear() does nothing. The injected clock is the only source of time.
 */
#include "progress.h"

#include <cstdio>
#include <iostream>
#include <ostream>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zelkora::cli {

namespace {

bool isContinuation(char c)
{
    // A byte of the form 10xxxxxx continues a multi-byte UTF-8 sequence, so it starts no new
    // character.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Characters of UTF-8 text (a byte that is not valid UTF-8 counts as one).
std::size_t characters(std::string_view text)
{
    // Only lead bytes are counted, so a two-byte letter such as ñ counts as one character.
    std::size_t n = 0;
    for (char c : text)
        n += isContinuation(c) ? 0 : 1;
    return n;
}

// The last count characters of text.
std::string_view lastCharacters(std::string_view text, std::size_t count)
{
    // Walks back from the end, counting lead bytes, and stops on the lead byte of the count-th
    // character. For example, "añb" (bytes a, C3, B1, b) with count 2 stops at the C3 and yields
    // "ñb", so no sequence is split.
    std::size_t cut = text.size();
    for (std::size_t seen = 0; cut > 0 && seen < count;) {
        --cut;
        if (!isContinuation(text[cut]))
            ++seen;
    }
    return text.substr(cut);
}

// "1:05" or "2:03:45".
std::string clockTime(double seconds)
{
    // Rounds to the nearest second: 65.4 becomes 65, giving "1:05", and 7425 gives "2:03:45".
    const auto s = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu", s / 60, s % 60);
    return text;
}

} // namespace

// A width of 0 means the terminal is asked once, here. Later resizes are not seen.
ProgressLine::ProgressLine(std::ostream& err, bool enabled, Clock clock, std::size_t width)
    : err_(err), enabled_(enabled), clock_(std::move(clock)), width_(width != 0 ? width : terminalWidth())
{
}

std::size_t ProgressLine::terminalWidth()
{
#ifndef _WIN32
    winsize size{};
    // A failed ioctl, or a reported width of 0 or 1 columns, falls through to kWidth. On Windows
    // kWidth is always used.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1u;
#endif
    return kWidth;
}

ProgressLine::~ProgressLine()
{
    clear();
}

bool ProgressLine::isTerminal(const std::ostream& err)
{
    // Only the std::cerr object itself can count. Any other stream, even one writing to a
    // terminal, gives false.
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
    // The run's start time is taken only from the first file, so the quiet time and the
    // settled-rate check span the whole run. fileStart_ resets on each file and drives the rate.
    if (!begun_) {
        begun_ = true;
        workStart_ = now;
    }
    fileStart_ = now;
    name_.assign(name);
    total_ = total;
    done_ = 0;
    // If a line is already visible, it is redrawn at once, so the new name replaces the old one.
    // Otherwise the first update() decides when to draw.
    if (shown_ != 0)
        draw(now);
}

void ProgressLine::update(std::uint64_t done)
{
    if (!enabled_ || !begun_)
        return;
    done_ = done;
    const auto now = clock_();
    // done_ is stored even when nothing is drawn, so the next draw shows the latest count.
    if (now - workStart_ < kQuietTime || (shown_ != 0 && now - lastDraw_ < kRedrawInterval))
        return;
    draw(now);
}

void ProgressLine::draw(std::chrono::steady_clock::time_point now)
{
    lastDraw_ = now;
    char figures[96];
    const double seconds = std::chrono::duration<double>(now - fileStart_).count();
    // The rate is in decimal megabytes per second of the current file, and is 0 at the file's
    // first instant to avoid dividing by zero.
    const double rate = seconds > 0 ? static_cast<double>(done_) / 1e6 / seconds : 0.0;
    if (total_ > 0) {
        // For example, done 420 of total 1000 gives 42. A done count past the total shows 100.
        const auto percent = static_cast<unsigned>(done_ >= total_ ? 100 : done_ * 100 / total_);
        std::snprintf(figures, sizeof figures, "  %3u%%  %.1f MB/s", percent, rate);
    } else {
        std::snprintf(figures, sizeof figures, "  %.1f MB  %.1f MB/s", static_cast<double>(done_) / 1e6, rate);
    }
    std::string tail = figures;
    // For example, 500 MB left at 50 MB/s gives 10 s, shown as "0:10 left". The estimate needs a
    // known, unfinished total and a run of at least three times kQuietTime.
    if (total_ > done_ && rate > 0 && now - workStart_ >= kQuietTime * 3) // a settled rate
        tail += "  " + clockTime(static_cast<double>(total_ - done_) / 1e6 / rate) + " left";
    // The name's end is the part that tells files apart; a line break would
    // break the redraw.
    std::string name = name_;
    for (char& c : name)
        if (c == '\n' || c == '\r' || c == '\t')
            c = '?';
    const std::size_t tailChars = characters(tail);
    // With width 79 and a 20-character tail, the name gets 59 characters. When the tail leaves
    // fewer than 4, room is 3, and a long name becomes just "...".
    const std::size_t room = width_ > tailChars + 3 ? width_ - tailChars : 3;
    if (characters(name) > room)
        name = "..." + std::string(lastCharacters(name, room - 3));
    std::string line = name + tail;
    const std::size_t length = characters(line);
    // Trailing spaces cover what a longer previous line left behind the carriage return.
    if (length < shown_)
        line.append(shown_ - length, ' ');
    err_ << '\r' << line << std::flush;
    // The padding is not counted. Those columns already hold spaces, so clear() need not blank
    // them.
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
