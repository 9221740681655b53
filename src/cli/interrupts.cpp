/*
 * Routes SIGINT, SIGTERM and SIGHUP on Unix to one watcher thread instead of to asynchronous
 * handlers. The constructor blocks the three signals in the calling thread, and threads started
 * afterwards inherit that block. It then starts watch(), which collects them with sigtimedwait:
 * the first is recorded in caught_ and passed to onFirst_, and a second ends the process. finish()
 * or the destructor stops and joins the thread and restores the old mask, but finish() ends the
 * process instead when a signal was caught. On other platforms every member does nothing and
 * caught() stays 0.
 */
#include "interrupts.h"

#include <cerrno>
#include <ctime>
#include <string_view>

#ifdef __unix__
#include <pthread.h>
#include <unistd.h>
#endif

namespace zelkora::cli {

#ifdef __unix__
namespace {

void say(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Ends the process by signal as its default action does.
[[noreturn]] void dieBy(int signal)
{
    ::signal(signal, SIG_DFL);
    // The signal is blocked in this thread, so it is unblocked after SIG_DFL is restored, letting
    // raise apply the default action here.
    sigset_t one;
    ::sigemptyset(&one);
    ::sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal); // not reached
}

} // namespace

InterruptWatch::InterruptWatch(bool enabled, std::function<void()> onFirst)
    : onFirst_(std::move(onFirst)), enabled_(enabled)
{
    if (!enabled_)
        return;
    ::sigemptyset(&signals_);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaddset(&signals_, s);
    ::pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    thread_ = std::thread([this] { watch(); });
}

void InterruptWatch::watch()
{
    // sigtimedwait returns after 50 ms at most, so stop_ is rechecked and a join in finish() or
    // the destructor waits no longer than that.
    constexpr timespec kPoll{0, 50'000'000};
    while (!stop_.load()) {
        const int signal = ::sigtimedwait(&signals_, nullptr, &kPoll);
        if (signal <= 0)
            continue;
        if (caught_.load() != 0) {
            say("\nzelkora-cli: interrupted again: quitting at once\n");
            dieBy(signal);
        }
        // Stored before onFirst_ runs, so caught() already reports the signal from inside the
        // callback.
        caught_.store(signal);
        say("\nzelkora-cli: interrupted: removing the unfinished results (interrupt again to quit at once)\n");
        if (onFirst_)
            onFirst_();
    }
}

void InterruptWatch::finish()
{
    if (!enabled_)
        return;
    // Cleared so that the destructor, which runs later, does not join the already joined thread
    // again.
    enabled_ = false;
    stop_.store(true);
    thread_.join();
    if (const int signal = caught_.load(); signal != 0)
        dieBy(signal);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

InterruptWatch::~InterruptWatch()
{
    if (!enabled_)
        return;
    stop_.store(true);
    thread_.join();
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

#else // Windows: the console's Ctrl-C keeps its default action.

InterruptWatch::InterruptWatch(bool, std::function<void()> onFirst) : onFirst_(std::move(onFirst)) {}
InterruptWatch::~InterruptWatch() = default;
void InterruptWatch::finish() {}
void InterruptWatch::watch() {}

#endif

} // namespace zelkora::cli
