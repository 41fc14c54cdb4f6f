// The command-line program's loop: the core's timers tick as the windows'
// timers do, events posted from other threads run on the loop's thread in
// order, and SIGTERM ends the loop instead of the process.
#include "cli/event_loop.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ulz::cli {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopTest, TimersFollowTheirModelAfterEveryEvent) {
    EventLoop loop;
    Timer fast(10), slow(1000);
    fast.enabled = true;
    std::vector<char> ticks;
    loop.watch(fast, [&] {
        ticks.push_back('f');
        if (ticks.size() == 3) {
            // Disabled from its own tick, and the slow one enabled with a short
            // interval: the change takes effect after this event.
            fast.enabled = false;
            slow.intervalMs = 5;
            slow.enabled = true;
        }
    });
    loop.watch(slow, [&] {
        ticks.push_back('s');
        loop.quit(7);
    });
    EXPECT_EQ(loop.run(), 7);
    EXPECT_EQ(ticks, (std::vector<char>{'f', 'f', 'f', 's'}));
}

TEST(EventLoopTest, PostedCallsRunInOrderOnTheLoopsThread) {
    EventLoop loop;
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<int> seen;
    bool sameThread = true;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            loop.post([&, i] {
                sameThread = sameThread && std::this_thread::get_id() == loopThread;
                seen.push_back(i);
                if (i == 99) loop.quit(0);
            });
        }
    });
    EXPECT_EQ(loop.run(), 0);
    poster.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(sameThread);
}

TEST(EventLoopTest, AnExceptionEndsTheLoopWithStatusOne) {
    EventLoop loop;
    std::string said;
    loop.onException([&](const std::exception& e) { said = e.what(); });
    loop.post([] { throw std::runtime_error("échec"); });
    EXPECT_EQ(loop.run(), 1);
    EXPECT_EQ(said, "échec");
}

TEST(EventLoopTest, SigtermEndsTheLoopNotTheProcess) {
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    blockTerminationSignals();
    {
        EventLoop loop;
        Timer never(60000);
        never.enabled = true;
        loop.watch(never, [] {});
        std::thread killer([] {
            std::this_thread::sleep_for(20ms);
            ::kill(::getpid(), SIGTERM);
        });
        EXPECT_EQ(loop.run(), 128 + SIGTERM);
        killer.join();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace ulz::cli
