// Sends echo requests with LinuxPinger, the program's own service, and prints
// each outcome: for comparing its figures with the system's ping.
//
//   ulz_ping_probe HOST [--count N] [--interval SECONDS] [--size BYTES] [--prober 1]
//
// One line per request: sequence number, rtt in whole milliseconds as the
// program sees it ("-" when no request went out), the exact round trip in
// milliseconds, and the socket kind. Requests start `interval` apart, or as
// soon as the previous outcome arrives when that takes longer.
//
// With --prober 1, LinuxProber's probes instead (the latency under load):
// each goes out `interval` after the one before, without waiting for its
// outcome, and its line comes when the outcome does, with the round trip to
// the microsecond in both columns ("-" when lost).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/linux_pinger.h"
#include "platform/linux_prober.h"
#include "post_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

// The probes of LinuxProber, `interval` apart; the number of them lost or
// refused.
int runProber(const std::string& host, int count, Clock::duration period, int size) {
    ulz::PostQueue queue;
    ulz::LinuxProber prober(queue.post());
    prober.setTarget(host, ulz::AddressFamily::Auto, size);
    int outcomes = 0;
    int failures = 0;
    auto next = Clock::now();
    for (int seq = 1; seq <= count; ++seq) {
        queue.runUntil([] { return false; }, next - Clock::now());
        next += period;
        prober.probe([&, seq](const ulz::ProbeOutcome& outcome) {
            ++outcomes;
            if (!outcome.rttMs) {
                ++failures;
                std::printf("%d - - none%s%s\n", seq, outcome.error.empty() ? "" : " ",
                            outcome.error.c_str());
            } else {
                std::printf(
                    "%d %.3f %.3f %s\n", seq, *outcome.rttMs, *outcome.rttMs,
                    prober.lastSocketKind() == ulz::echo::SocketKind::Raw ? "raw" : "datagram");
            }
            std::fflush(stdout);
        });
    }
    queue.runUntil([&] { return outcomes == count; }, std::chrono::seconds(5));
    return failures;
}

const char* kindName(ulz::LinuxPinger::SocketKind kind) {
    switch (kind) {
        case ulz::LinuxPinger::SocketKind::Datagram:
            return "datagram";
        case ulz::LinuxPinger::SocketKind::Raw:
            return "raw";
        default:
            return "none";
    }
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: ulz_ping_probe HOST [--count N] [--interval SECONDS] [--size BYTES] "
                 "[--prober 1]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage();
    const std::string host = argv[1];
    int count = 10;
    double interval = 1.0;
    int size = 56;
    bool probes = false;
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) usage();
        const std::string option = argv[i];
        char* end = nullptr;
        const double value = std::strtod(argv[i + 1], &end);
        if (*end != '\0' || value < 0) usage();
        if (option == "--count") {
            count = static_cast<int>(value);
        } else if (option == "--interval") {
            interval = value;
        } else if (option == "--size") {
            size = static_cast<int>(value);
        } else if (option == "--prober") {
            probes = value != 0;
        } else {
            usage();
        }
    }

    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    if (probes) return runProber(host, count, period, size) == count ? 1 : 0;

    ulz::PostQueue queue;
    ulz::LinuxPinger pinger(queue.post());
    pinger.setAddress(host);
    pinger.setSize(size);
    auto next = Clock::now();
    int failures = 0;
    for (int seq = 1; seq <= count; ++seq) {
        std::this_thread::sleep_until(next);
        next = Clock::now() + period;
        bool done = false;
        pinger.ping([&](const ulz::PingOutcome& outcome) {
            done = true;
            if (!outcome.rtt) {
                ++failures;
                std::printf("%d - - none%s%s\n", seq, outcome.error.empty() ? "" : " ",
                            outcome.error.c_str());
                return;
            }
            const double exact =
                std::chrono::duration<double, std::milli>(pinger.lastRoundTrip()).count();
            std::printf("%d %u %.3f %s\n", seq, *outcome.rtt, exact,
                        kindName(pinger.lastSocketKind()));
        });
        queue.runUntil([&done] { return done; }, std::chrono::hours(24));
        std::fflush(stdout);
    }
    return failures == count ? 1 : 0;
}
