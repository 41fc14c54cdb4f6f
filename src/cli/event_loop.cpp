/*
 * Runs the command-line program's events on one thread. Calls posted from any thread are queued
 * under a mutex and announced through an eventfd. Timers are kept as Watched entries whose due
 * times syncTimers recomputes after each event. SIGINT and SIGTERM arrive through a signalfd,
 * which ends run() with 128 plus the signal number. Each pass of run() takes a posted call first,
 * then any due timers, and only then blocks in poll until the next due time.
 */
#include "cli/event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace ulz::cli {

namespace {

// The one set used to block the signals, to read them through the signalfd and to unblock them in
// the watcher thread.
sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void blockTerminationSignals() {
    const sigset_t set = terminationSignals();
    if (const int e = pthread_sigmask(SIG_BLOCK, &set, nullptr); e != 0) {
        throw std::system_error(e, std::generic_category(), "pthread_sigmask");
    }
}

void endOnUntakenTermination() {
    std::thread([] {
        const sigset_t set = terminationSignals();
        int seen = 0;
        int since = 0;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sigset_t pending;
            if (::sigpending(&pending) != 0) continue;
            int signal = 0;
            for (const int s : {SIGINT, SIGTERM}) {
                // When both are pending, SIGTERM is the one followed, as it is checked last.
                if (sigismember(&pending, s) == 1) signal = s;
            }
            // A loop that runs takes a signal at its next event, within a
            // few tenths of a second: a longer wait means nothing will.
            since = signal != 0 && signal == seen ? since + 1 : 0;
            seen = signal;
            // since is 0 at the first sighting and grows by one for each tick the same signal is
            // still pending, so this passes on the fifth following tick, about half a second on; a
            // different signal or a tick with none resets it.
            if (since < 5) continue;
            // With the default action, the pending signal delivered to this
            // thread ends the process as it would have at once.
            ::signal(signal, SIG_DFL);
            // Unblocks only this thread, so the pending signal is delivered here.
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        }
    }).detach();
}

EventLoop::EventLoop()
    : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      onException_([](const std::exception& e) { std::fprintf(stderr, "ulz : %s\n", e.what()); }) {
    if (wake_.get() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    const sigset_t set = terminationSignals();
    // The signalfd receives the signals only while they are blocked, which is why
    // blockTerminationSignals has to run before any thread starts.
    signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (signals_.get() < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
}

void EventLoop::post(std::function<void()> f) {
    {
        const std::lock_guard lock(mutex_);
        posted_.push_back(std::move(f));
    }
    const std::uint64_t one = 1;
    // A full counter still wakes the loop; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void EventLoop::watch(const Timer& timer, std::function<void()> fire) {
    timers_.push_back(Watched{&timer, std::move(fire)});
    syncTimers(Clock::now());
}

void EventLoop::quit(int code) {
    // The first code wins: a signal that arrives after quit(1) leaves 1.
    if (!quit_) quit_ = code;
}

void EventLoop::runEvent(const std::function<void()>& f) {
    try {
        f();
        // afterEvent is skipped when the event throws.
        if (afterEvent_) afterEvent_();
    } catch (const std::exception& e) {
        onException_(e);
        quit(1);
    }
    // Runs after an exception too, so a handler that enabled, disabled or re-timed a timer is seen
    // before the next wait.
    syncTimers(Clock::now());
}

void EventLoop::syncTimers(Clock::time_point now) {
    for (Watched& w : timers_) {
        // A negative interval counts as disabled.
        const bool enabled = w.timer->enabled && w.timer->intervalMs >= 0;
        if (!enabled) {
            w.active = false;
            continue;
        }
        if (!w.active || w.interval != w.timer->intervalMs) {
            w.active = true;
            w.interval = w.timer->intervalMs;
            w.due = now + std::chrono::milliseconds(w.interval);
        }
    }
}

int EventLoop::waitMs(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    for (const Watched& w : timers_) {
        if (w.active && (!next || w.due < *next)) next = w.due;
    }
    if (!next) return -1;
    if (*next <= now) return 0;
    // Rounded up, so that a timer is never woken for just before it is due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    // Capped at a minute; a timer due in 2.3 ms gives 3.
    return static_cast<int>(std::min<std::int64_t>(wait.count(), 60000));
}

int EventLoop::run() {
    syncTimers(Clock::now());
    while (!quit_) {
        std::function<void()> next;
        {
            const std::lock_guard lock(mutex_);
            if (!posted_.empty()) {
                next = std::move(posted_.front());
                posted_.pop_front();
            }
        }
        if (next) {
            runEvent(next);
            continue;
        }

        Clock::time_point now = Clock::now();
        bool fired = false;
        for (std::size_t i = 0; i < timers_.size() && !quit_; ++i) {
            Watched& w = timers_[i];
            if (!w.active || w.due > now) continue;
            // As a precise timer: the next tick keeps the cadence, unless
            // this one came so late that it would be due already.
            w.due += std::chrono::milliseconds(w.interval);
            // With an interval of 1000 ms due at 10.0 s and fired at 10.2 s, the next is due at
            // 11.0 s; fired at 12.3 s instead, 11.0 s is already past, so 13.3 s.
            if (w.due <= now) w.due = now + std::chrono::milliseconds(w.interval);
            fired = true;
            runEvent(timers_[i].fire);
            now = Clock::now();
        }
        if (fired || quit_) continue;

        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {signals_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, waitMs(now));
        // An interrupted poll just goes round again, its revents left at zero.
        if (ready < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter, however many posts it counted.
            [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                // SIGINT (2) gives 130, SIGTERM (15) gives 143.
                quit(128 + static_cast<int>(info.ssi_signo));
            }
        }
    }
    return *quit_;
}

}  // namespace ulz::cli
