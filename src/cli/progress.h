#pragma once

// The progress line of long work (hashing, checking, encrypting and
// decrypting): "NAME  42%  123.4 MB/s  0:07 left" on standard error, redrawn in
// place with a carriage return, as wide as the terminal, and only when
// standard error is a terminal and the work has gone on for a while.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zelkora::cli {

class ProgressLine {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr auto kQuietTime = std::chrono::seconds(1);             // no line for shorter work
    static constexpr auto kRedrawInterval = std::chrono::milliseconds(200); // at most five redraws a second
    static constexpr std::size_t kWidth = 79; // the whole line, in characters, when the terminal does not say

    // Draws nothing at all unless enabled. width: of the whole line in
    // characters; 0 asks the terminal of standard error (one less than its
    // columns, so the cursor never wraps).
    ProgressLine(std::ostream& err, bool enabled, Clock clock = &std::chrono::steady_clock::now, std::size_t width = 0);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Work on a new file begins; total in bytes (0 when unknown).
    void start(std::string_view name, std::uint64_t total);
    // done bytes of the current file.
    void update(std::uint64_t done);
    // Takes the line off the screen (before other output, and at the end).
    void clear();

    // Whether err is the process's standard error and that is a terminal.
    static bool isTerminal(const std::ostream& err);
    // The width a line may take on standard error's terminal (kWidth when it
    // does not tell).
    static std::size_t terminalWidth();

  private:
    void draw(std::chrono::steady_clock::time_point now);

    std::ostream& err_;
    bool enabled_;
    Clock clock_;
    std::size_t width_;
    bool begun_ = false;
    std::chrono::steady_clock::time_point workStart_{};
    std::chrono::steady_clock::time_point fileStart_{};
    std::chrono::steady_clock::time_point lastDraw_{};
    std::string name_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::size_t shown_ = 0; // characters of the line on screen; 0 when none
};

} // namespace zelkora::cli
