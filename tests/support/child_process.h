// Ending a server process a test started.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace ulz::test {

// Asks the process to end (SIGTERM, after SIGCONT: a stopped process does
// not act on SIGTERM until it runs again), kills it when it has not ended
// within 3 s, and reaps it; `pid` is then -1. Nothing when it is not positive.
inline void endChild(pid_t& pid) {
    using namespace std::chrono_literals;
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace ulz::test
