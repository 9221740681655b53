#pragma once

// Ctrl-C, SIGTERM and SIGHUP while a batch runs: the first asks the work to
// stop (so that it removes its temporaries), a second ends the process at once.

#include <atomic>
#include <functional>
#include <thread>

#ifdef __unix__
#include <signal.h>
#endif

namespace zelkora::cli {

class InterruptWatch {
  public:
    // While the watch exists (and when enabled), the signals go to a thread of
    // its own, which calls onFirst for the first one and ends the process for
    // a second. Make it before the threads of the work start: they inherit
    // that the signals are kept from them.
    InterruptWatch(bool enabled, std::function<void()> onFirst);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The first signal caught; 0 when none.
    int caught() const { return caught_.load(); }

    // Ends the watch and, when a signal was caught, the process, as that
    // signal's default action does (the shell sees the signal).
    void finish();

  private:
    void watch();

    std::function<void()> onFirst_;
    std::atomic<int> caught_{0};
    std::atomic<bool> stop_{false};
    bool enabled_ = false;
#ifdef __unix__
    sigset_t signals_{};
    sigset_t previous_{};
#endif
    std::thread thread_;
};

} // namespace zelkora::cli
