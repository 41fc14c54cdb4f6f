// The command-line program's event loop: what the window toolkit's loop does
// for the windows, without a display. The platform layers post their events
// to it from their threads; it runs them one at a time on its own thread, and
// fires the core's timers as the windows' precise timers would.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/controls.h"
#include "platform/fd.h"

namespace ulz::cli {

// Blocks SIGINT and SIGTERM in the calling thread and every thread started
// after it, so that the loop receives them (signalfd) instead of the process
// ending at once. Call first thing in main.
void blockTerminationSignals();

// Ends the process by the signal when SIGINT or SIGTERM waits pending for
// half a second without the loop taking it: while the program is blocked
// outside the loop (a write to a full pipe, for one), or runs no loop at
// all. A thread looks every 100 ms; call after blockTerminationSignals.
void endOnUntakenTermination();

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;

    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs `f` later on the loop's thread, after what was posted before it.
    // Callable from any thread.
    void post(std::function<void()> f);

    // While `timer` is enabled, `fire` runs every intervalMs. As with the
    // windows' timers, enabling it or changing its interval starts the
    // period anew; a tick that comes late moves the following ones with it.
    void watch(const Timer& timer, std::function<void()> fire);

    // Runs after every event (a posted call or a timer's tick).
    void afterEvent(std::function<void()> f) { afterEvent_ = std::move(f); }

    // Runs events until quit(); returns its code. SIGINT or SIGTERM end it
    // with 130 or 143, within the event that runs when they arrive.
    int run();
    void quit(int code);

    // An exception that escapes an event ends the loop with code 1 after the
    // handler given here has seen it (by default, it is printed on stderr).
    void onException(std::function<void(const std::exception&)> f) { onException_ = std::move(f); }

private:
    struct Watched {
        const Timer* timer;
        std::function<void()> fire;
        bool active = false;
        int interval = 0;
        Clock::time_point due{};
    };

    void runEvent(const std::function<void()>& f);
    void syncTimers(Clock::time_point now);
    // Milliseconds until the next timer is due, -1 when none runs.
    int waitMs(Clock::time_point now) const;

    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    Fd wake_;     // eventfd: something was posted
    Fd signals_;  // signalfd: SIGINT, SIGTERM
    std::vector<Watched> timers_;
    std::function<void()> afterEvent_;
    std::function<void(const std::exception&)> onException_;
    std::optional<int> quit_;
};

}  // namespace ulz::cli
