/*
 * Checks TransferWatchdog's phase timing against tables of cases, each a timed list of events
 * followed by timed checks of which limit, if any, has run out. runCase starts a watchdog at a
 * zero time point and feeds it the events as offsets from that point, through apply. It then
 * checks each listed moment in order. The first table times each phase with its own limit. The
 * second turns on the slow-rate rule, which asks that each period from the opening of the data
 * connection carry its share of bytes.
 */
#include "core/transfer/transfer_watchdog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace ulz {
namespace {

using namespace std::chrono_literals;
using Clock = TransferWatchdog::Clock;

// Each limit differs from the others, so that a phase timed by the wrong one
// shows. The slow-rate rule is off here; its own table below times it.
const FtpTimeouts kTimeouts{.connectAndLogin = 10s,
                            .dataConnection = 20s,
                            .silentData = 30s,
                            .finalReply = 40s,
                            .slowRateFloor = 1024,
                            .slowRateTime = 0s};

// Total stands for a report of the cumulative byte count, carried in WatchdogStep::total, rather
// than a single moment of activity.
enum class Event { LoggedIn, DataOpened, BytesMoved, DataClosed, FinalReply, Total };

// One event and the millisecond offset from the watchdog's start at which it is reported.
struct WatchdogStep {
    Event event;
    int atMs;
    // For Total: the data moved so far.
    std::uint64_t total = 0;
};

// The limit that check() must report at the given offset, or None while no limit has run out.
struct WatchdogCheck {
    int atMs;
    FtpTimeout expected;
};

struct WatchdogCase {
    const char* name;
    std::vector<WatchdogStep> steps;
    std::vector<WatchdogCheck> checks;
};

// Each case ends on the first moment its limit runs out, with the moment one millisecond earlier
// checked as well. For example, a log-in at 5 000 ms plus the 20 s data-connection limit gives 25
// 000. In "earlier phases' events are ignored", the second DataOpened does not restart the
// silence, so it still ends at 2 000 + 30 000 = 32 000.
const WatchdogCase kCases[] = {
    {"silent server times out the log-in",
     {},
     {{0, FtpTimeout::None}, {9'999, FtpTimeout::None}, {10'000, FtpTimeout::ConnectAndLogin}}},
    {"log-in starts the wait for the data connection",
     {{Event::LoggedIn, 5'000}},
     {{14'000, FtpTimeout::None},
      {24'999, FtpTimeout::None},
      {25'000, FtpTimeout::DataConnection}}},
    {"data connection without a log-in seen times its silence",
     {{Event::DataOpened, 3'000}},
     {{32'999, FtpTimeout::None}, {33'000, FtpTimeout::SilentData}}},
    {"each byte restarts the silence",
     {{Event::LoggedIn, 1'000},
      {Event::DataOpened, 2'000},
      {Event::BytesMoved, 20'000},
      {Event::BytesMoved, 40'000}},
     {{69'999, FtpTimeout::None}, {70'000, FtpTimeout::SilentData}}},
    {"bytes mean the data connection is open",
     {{Event::LoggedIn, 1'000}, {Event::BytesMoved, 5'000}},
     {{34'999, FtpTimeout::None}, {35'000, FtpTimeout::SilentData}}},
    {"a byte dated before the last one does not shorten the silence",
     {{Event::DataOpened, 10'000}, {Event::BytesMoved, 5'000}},
     {{39'999, FtpTimeout::None}, {40'000, FtpTimeout::SilentData}}},
    {"closed data connection waits for the final reply",
     {{Event::LoggedIn, 1'000}, {Event::DataOpened, 2'000}, {Event::DataClosed, 50'000}},
     {{89'999, FtpTimeout::None}, {90'000, FtpTimeout::FinalReply}}},
    {"bytes after the close do not delay the final reply",
     {{Event::DataOpened, 2'000}, {Event::DataClosed, 3'000}, {Event::BytesMoved, 30'000}},
     {{42'999, FtpTimeout::None}, {43'000, FtpTimeout::FinalReply}}},
    {"earlier phases' events are ignored",
     {{Event::DataOpened, 2'000}, {Event::LoggedIn, 4'000}, {Event::DataOpened, 6'000}},
     {{31'999, FtpTimeout::None}, {32'000, FtpTimeout::SilentData}}},
    {"final reply leaves only the farewell",
     {{Event::LoggedIn, 1'000},
      {Event::DataOpened, 2'000},
      {Event::DataClosed, 3'000},
      {Event::FinalReply, 60'000}},
     {{99'999, FtpTimeout::None}, {100'000, FtpTimeout::Farewell}}},
    {"final reply before the close is seen",
     {{Event::DataOpened, 2'000}, {Event::FinalReply, 10'000}, {Event::DataClosed, 11'000}},
     {{49'999, FtpTimeout::None}, {50'000, FtpTimeout::Farewell}}},
};

void apply(TransferWatchdog& dog, const WatchdogStep& step, Clock::time_point at) {
    switch (step.event) {
        case Event::LoggedIn:
            return dog.loggedIn(at);
        case Event::DataOpened:
            return dog.dataOpened(at);
        case Event::BytesMoved:
            return dog.bytesMoved(at);
        case Event::DataClosed:
            return dog.dataClosed(at);
        case Event::FinalReply:
            return dog.finalReply(at);
        case Event::Total:
            // Data that moves is bytes moved, as the transfers report it.
            dog.bytesMoved(at);
            return dog.dataTotal(at, step.total);
    }
}

// gtest only accepts letters, digits and underscores in a parameter name, so every other character
// becomes '_'; "log-in" becomes "log_in".
std::string caseName(const std::string& text) {
    std::string name = text;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

class TransferWatchdogCases : public ::testing::TestWithParam<WatchdogCase> {};

// Runs the case's steps, then its checks; returns the watchdog.
TransferWatchdog runCase(const WatchdogCase& c, const FtpTimeouts& timeouts) {
    // A default time point serves as the start, so each offset in a table is the whole elapsed
    // time.
    const Clock::time_point start{};
    TransferWatchdog dog(timeouts, start);
    for (const WatchdogStep& step : c.steps)
        apply(dog, step, start + std::chrono::milliseconds(step.atMs));
    // Checks run in the table's order, which is always increasing in time.
    for (const WatchdogCheck& check : c.checks) {
        EXPECT_EQ(dog.check(start + std::chrono::milliseconds(check.atMs)), check.expected)
            << "at " << check.atMs << " ms";
    }
    return dog;
}

TEST_P(TransferWatchdogCases, ReportsTheLimitOfThePhaseReached) {
    const WatchdogCase& c = GetParam();
    const TransferWatchdog dog = runCase(c, kTimeouts);
    // What runs out last is what the phase is waiting on.
    EXPECT_EQ(dog.pending(), c.checks.back().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TransferWatchdogCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return caseName(info.param.name); });

// Data that keeps moving, but slowly: at least 1000 bytes a second on
// average over each 10 s (10000 bytes), else SlowRate; silence after 30 s.
const FtpTimeouts kSlowRate{.connectAndLogin = 10s,
                            .dataConnection = 20s,
                            .silentData = 30s,
                            .finalReply = 40s,
                            .slowRateFloor = 1000,
                            .slowRateTime = 10s};

// In "a period that carried its due gives way to the next", the data opens at 0 and the total
// reaches 10 000 by 10 000 ms, which meets 1000 bytes a second over 10 s. The next period then
// needs 20 000 by 20 000 ms. At 19 999 bytes it fails there. In "a body sent again counts from its
// start", the total falls back to 0 at 9 500 ms. Only the 5 000 bytes counted afresh are credited,
// which is short of 10 000 at 10 000 ms.
const WatchdogCase kSlowCases[] = {
    {"a trickle ends when its first period does",
     {{Event::DataOpened, 1'000}, {Event::Total, 5'000, 50}, {Event::Total, 10'000, 100}},
     {{10'999, FtpTimeout::None}, {11'000, FtpTimeout::SlowRate}}},
    {"a period that carried its due gives way to the next",
     {{Event::DataOpened, 0},
      {Event::Total, 5'000, 10'000},
      {Event::Total, 10'000, 10'000},
      {Event::Total, 19'000, 19'999}},
     {{19'999, FtpTimeout::None}, {20'000, FtpTimeout::SlowRate}}},
    {"exactly the floor is enough",
     {{Event::DataOpened, 0}, {Event::Total, 10'000, 10'000}, {Event::Total, 20'000, 20'000}},
     {{20'000, FtpTimeout::None}, {29'999, FtpTimeout::None}, {30'000, FtpTimeout::SlowRate}}},
    {"the period starts with the data, not with the log-in",
     {{Event::LoggedIn, 0}, {Event::DataOpened, 15'000}, {Event::Total, 20'000, 10}},
     {{24'999, FtpTimeout::None}, {25'000, FtpTimeout::SlowRate}}},
    {"a body sent again counts from its start",
     {{Event::DataOpened, 0},
      {Event::Total, 9'000, 9'000},
      {Event::Total, 9'500, 0},
      {Event::Total, 10'000, 5'000}},
     {{9'999, FtpTimeout::None}, {10'000, FtpTimeout::SlowRate}}},
    {"a burst does not carry over to the next period",
     {{Event::DataOpened, 0}, {Event::Total, 2'000, 100'000}, {Event::Total, 12'000, 100'010}},
     {{21'999, FtpTimeout::None}, {22'000, FtpTimeout::SlowRate}}},
    {"no rule once the data connection is closed",
     {{Event::DataOpened, 0}, {Event::Total, 1'000, 5}, {Event::DataClosed, 2'000}},
     {{41'999, FtpTimeout::None}, {42'000, FtpTimeout::FinalReply}}},
};

class SlowRateCases : public ::testing::TestWithParam<WatchdogCase> {};

// Only the timed checks are compared here; pending() is not asserted for these cases.
TEST_P(SlowRateCases, EndsATransferThatStaysUnderTheFloor) {
    runCase(GetParam(), kSlowRate);
}

INSTANTIATE_TEST_SUITE_P(Table, SlowRateCases, ::testing::ValuesIn(kSlowCases),
                         [](const auto& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace ulz
