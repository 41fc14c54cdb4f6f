#include "core/transfer/transfer_watchdog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace ulz {
namespace {

using namespace std::chrono_literals;
using Clock = TransferWatchdog::Clock;

// Each limit differs from the others, so that a phase timed by the wrong one shows.
const FtpTimeouts kTimeouts{
    .connectAndLogin = 10s, .dataConnection = 20s, .silentData = 30s, .finalReply = 40s};

enum class Event { LoggedIn, DataOpened, BytesMoved, DataClosed, FinalReply };

struct WatchdogStep {
    Event event;
    int atMs;
};

struct WatchdogCheck {
    int atMs;
    FtpTimeout expected;
};

struct WatchdogCase {
    const char* name;
    std::vector<WatchdogStep> steps;
    std::vector<WatchdogCheck> checks;
};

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
    }
}

class TransferWatchdogCases : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(TransferWatchdogCases, ReportsTheLimitOfThePhaseReached) {
    const WatchdogCase& c = GetParam();
    const Clock::time_point start{};
    TransferWatchdog dog(kTimeouts, start);
    for (const WatchdogStep& step : c.steps)
        apply(dog, step, start + std::chrono::milliseconds(step.atMs));
    for (const WatchdogCheck& check : c.checks) {
        EXPECT_EQ(dog.check(start + std::chrono::milliseconds(check.atMs)), check.expected)
            << "at " << check.atMs << " ms";
    }
    // What runs out last is what the phase is waiting on.
    EXPECT_EQ(dog.pending(), c.checks.back().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TransferWatchdogCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace ulz
