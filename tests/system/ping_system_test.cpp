// LinuxPinger against real hosts in network namespaces that
// run_ping_system.sh sets up: a host answering after a fixed delay, a silent
// host, loopback, and a system that refuses ICMP sockets.
#include "held_icmp.h"
#include "platform/linux_pinger.h"
#include "post_queue.h"
#include "wire_capture.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ulz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = LinuxPinger::SocketKind;

using Mode = test::SocketMode;
using test::env;

// The capture of the whole run, started before the held mode gives its
// privileges up (its first pinger does), while capturing is still allowed.
// None where ICMP is refused: nothing is sent.
test::WireCapture& wire() {
    static test::WireCapture capture;
    return capture;
}
const std::string wireStarted =
    env("ULZ_DELAYED_HOST").empty() || env("ULZ_SOCKET_MODE") == "denied" ? "not captured"
                                                                          : wire().start();

class PingerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (mode.name.empty() || env("ULZ_DELAYED_HOST").empty()) {
            GTEST_SKIP() << "needs the hosts that tests/system/run_ping_system.sh creates";
        }
    }

    // One request, its outcome delivered through the queue on this thread.
    PingOutcome pingOnce(const std::string& host, int size = 32) {
        pinger.setAddress(host);
        pinger.setSize(size);
        std::optional<PingOutcome> outcome;
        const auto owner = std::this_thread::get_id();
        pinger.ping([&](const PingOutcome& o) {
            EXPECT_EQ(std::this_thread::get_id(), owner)
                << "outcome delivered off the owner thread";
            EXPECT_FALSE(outcome) << "outcome delivered twice";
            outcome = o;
        });
        EXPECT_TRUE(queue.runUntil([&] { return outcome.has_value(); }))
            << "no outcome for " << host;
        return outcome.value_or(PingOutcome{});
    }

    Mode mode;
    PostQueue queue;
    LinuxPinger pinger{queue.post(), test::heldIcmpSockets()};
};

class SystemPing : public PingerTest {
protected:
    void SetUp() override {
        PingerTest::SetUp();
        if (!IsSkipped() && mode.denied()) GTEST_SKIP() << "ICMP sockets are refused in this run";
    }
    // The round trips of the requests sent to the delayed host from `since`
    // (WireCapture::now()) on, as the wire saw them, in the order sent.
    std::vector<double> onTheWireSince(double since, std::size_t count) {
        EXPECT_EQ(wireStarted, "");
        std::vector<double> seen = wire().roundTripsSince(delayedHost, since, count);
        EXPECT_EQ(seen.size(), count) << "replies on the wire from " << delayedHost << "\n"
                                      << wire().messages();
        seen.resize(count);
        return seen;
    }

    const std::string delayedHost = env("ULZ_DELAYED_HOST");
    const int delayMs = std::atoi(env("ULZ_DELAYED_MS").c_str());
};

class SystemPingLoopback : public SystemPing, public ::testing::WithParamInterface<const char*> {};

TEST_P(SystemPingLoopback, RepliesAtOnce) {
    const PingOutcome outcome = pingOnce(GetParam());
    ASSERT_TRUE(outcome.rtt);
    EXPECT_LT(*outcome.rtt, 50u);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(pinger.lastSocketKind(), mode.kind());
    // Under Auto a name goes to its IPv4 address first.
    EXPECT_EQ(outcome.address,
              std::string(GetParam()).find(':') != std::string::npos ? "::1" : "127.0.0.1");
}

// The chosen IP version: a host without an address of it gets no request
// and a message that says why; one with it gets its reply.
TEST_F(SystemPing, ChosenVersionDecidesWhereTheRequestGoes) {
    struct Case {
        const char* host;
        AddressFamily family;
        const char* address;  // nullptr: refused
    };
    const Case cases[] = {
        {"::1", AddressFamily::IPv6, "::1"},
        {"[::1]", AddressFamily::IPv6, "::1"},
        {"127.0.0.1", AddressFamily::IPv4, "127.0.0.1"},
        {"localhost", AddressFamily::IPv4, "127.0.0.1"},
        {"::1", AddressFamily::IPv4, nullptr},
        {"[::1]", AddressFamily::IPv4, nullptr},
        {"127.0.0.1", AddressFamily::IPv6, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ", family " + std::to_string(int(c.family)));
        pinger.setFamily(c.family);
        const PingOutcome outcome = pingOnce(c.host);
        if (c.address) {
            EXPECT_TRUE(outcome.rtt);
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(outcome.address, c.address);
        } else {
            EXPECT_FALSE(outcome.rtt);
            EXPECT_EQ(outcome.error, std::string("Impossible d'envoyer un ping à ") + c.host +
                                         " : pas d'adresse " +
                                         (c.family == AddressFamily::IPv4 ? "IPv4" : "IPv6") +
                                         " (Options > Configurer : Adresses IP).");
            EXPECT_EQ(outcome.address, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, SystemPingLoopback,
                         ::testing::Values("127.0.0.1", "::1", "localhost", "[::1]"),
                         [](const auto& info) {
                             return std::string(info.index == 0   ? "Ipv4"
                                                : info.index == 1 ? "Ipv6"
                                                : info.index == 2 ? "Name"
                                                                  : "Ipv6InBrackets");
                         });

// A busy test machine (a virtual one above all) can hold any process back
// for tens of milliseconds now and then, the test host included; the wire
// then sees the same late reply. So each round trip is checked against the
// same one on the wire, and against the host's delay only for what no load
// can change: no reply comes before it, and the fastest one is on time.
constexpr double kWireToleranceMs = 0.5;

// Data sizes from empty to the largest datagram, fragmented ones included.
TEST_F(SystemPing, DelayedHostMeasuredToTheMillisecond) {
    ASSERT_GT(delayMs, 0);
    const int sizes[] = {1, 0, 32, 56, 1472, 1473, 4000, 65507, 1, 1};
    const double since = test::WireCapture::now();
    std::vector<double> measured;
    std::uint32_t fastest = std::numeric_limits<std::uint32_t>::max();
    for (const int size : sizes) {
        const PingOutcome outcome = pingOnce(delayedHost, size);
        ASSERT_TRUE(outcome.rtt) << "size " << size;
        fastest = std::min(fastest, *outcome.rtt);
        // Whole milliseconds are the exact time cut short, never rounded up.
        EXPECT_EQ(
            *outcome.rtt,
            std::chrono::duration_cast<std::chrono::milliseconds>(pinger.lastRoundTrip()).count());
        EXPECT_GE(pinger.lastRoundTrip(), std::chrono::milliseconds(delayMs)) << "size " << size;
        // The same round trip to the microsecond, for the monitor's records:
        // rounded, so at most half a microsecond off (a tie, 30.2005 ms, goes
        // to the even one), give or take the last digit of a double.
        using Ms = std::chrono::duration<double, std::milli>;
        const double exactMs = std::chrono::duration_cast<Ms>(pinger.lastRoundTrip()).count();
        ASSERT_TRUE(outcome.exactRttMs) << "size " << size;
        EXPECT_NEAR(*outcome.exactRttMs, exactMs, 0.0005 + 1e-9) << "size " << size;
        measured.push_back(exactMs);
        EXPECT_EQ(pinger.lastSocketKind(), mode.kind());
    }
    EXPECT_LE(fastest, static_cast<std::uint32_t>(delayMs) + 2);
    const std::vector<double> onTheWire = onTheWireSince(since, measured.size());
    for (std::size_t i = 0; i < measured.size(); ++i) {
        std::cout << "size " << sizes[i] << ": " << measured[i] << " ms, on the wire "
                  << onTheWire[i] << " ms\n";
        EXPECT_NEAR(measured[i], onTheWire[i], kWireToleranceMs) << "size " << sizes[i];
    }
}

// Requests made while one is out wait their turn; each is timed from its own
// send, not from when it was queued.
TEST_F(SystemPing, QueuedRequestsServedInOrder) {
    pinger.setAddress(delayedHost);
    std::vector<int> order;
    std::vector<double> rtts;
    const double since = test::WireCapture::now();
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i) {
        pinger.ping([&, i](const PingOutcome& o) {
            order.push_back(i);
            rtts.push_back(o.exactRttMs.value_or(0));
        });
    }
    ASSERT_TRUE(queue.runUntil([&] { return order.size() == 3; }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3 * delayMs));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    const std::vector<double> onTheWire = onTheWireSince(since, rtts.size());
    for (std::size_t i = 0; i < rtts.size(); ++i) {
        EXPECT_GE(rtts[i], delayMs) << "request " << i;
        EXPECT_NEAR(rtts[i], onTheWire[i], kWireToleranceMs) << "request " << i;
    }
}

// The first request to a host whose link address is not yet known waits in
// the machine for it; that host ignores the first ARP request, so the wait
// lasts until the next, 300 ms later. The round trip is the one the wire
// saw all the same: the wait was the machine's, not the line's.
TEST_F(SystemPing, WaitForTheNeighbourIsNotPartOfTheRoundTrip) {
    const std::string host = env("ULZ_LATE_NEIGHBOUR_HOST");
    if (host.empty()) GTEST_SKIP() << "needs the host that run_ping_system.sh makes";
    const double since = test::WireCapture::now();
    const auto start = Clock::now();
    const PingOutcome outcome = pingOnce(host);
    ASSERT_GE(Clock::now() - start, std::chrono::milliseconds(250))
        << "the neighbour answered at once: the request never waited";
    ASSERT_TRUE(outcome.rtt);
    ASSERT_TRUE(outcome.exactRttMs);
    EXPECT_GE(*outcome.exactRttMs, delayMs);
    const std::vector<double> onTheWire = wire().roundTripsSince(host, since, 1);
    ASSERT_EQ(onTheWire.size(), 1u) << wire().messages();
    std::cout << "after a late neighbour: " << *outcome.exactRttMs << " ms, on the wire "
              << onTheWire[0] << " ms\n";
    EXPECT_NEAR(*outcome.exactRttMs, onTheWire[0], kWireToleranceMs);
}

struct LostCase {
    const char* name;
    const char* hostVariable;
};

class SystemPingLost : public SystemPing, public ::testing::WithParamInterface<LostCase> {};

// A host that stays silent, and one the client has no route to (the send
// itself fails): both are lost requests, reported once the time-out has passed.
TEST_P(SystemPingLost, ReportsElapsedTimeOut) {
    const std::string host = env(GetParam().hostVariable);
    ASSERT_FALSE(host.empty()) << GetParam().hostVariable;
    const auto start = Clock::now();
    const PingOutcome outcome = pingOnce(host);
    ASSERT_TRUE(outcome.rtt);
    EXPECT_GE(*outcome.rtt, Pinger::kTimeoutMs);
    EXPECT_LT(*outcome.rtt, 1100u);
    EXPECT_FALSE(outcome.exactRttMs) << "no reply, no round trip";
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(Pinger::kTimeoutMs));
    EXPECT_EQ(outcome.error, "");
}

INSTANTIATE_TEST_SUITE_P(Hosts, SystemPingLost,
                         ::testing::Values(LostCase{"Silent", "ULZ_SILENT_HOST"},
                                           LostCase{"Unrouted", "ULZ_UNROUTED_HOST"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A name that does not resolve: no request, so neither a reply nor an error.
TEST_F(SystemPing, UnresolvableHostGivesNothing) {
    for (const char* host : {"nonexistent.invalid", ""}) {
        const PingOutcome outcome = pingOnce(host);
        EXPECT_FALSE(outcome.rtt) << host;
        EXPECT_EQ(outcome.error, "") << host;
        EXPECT_EQ(pinger.lastSocketKind(), Kind::None) << host;
    }
    // A failure is not remembered: the next request to a good host goes out.
    EXPECT_TRUE(pingOnce("127.0.0.1").rtt);
}

// Destroying the pinger while a request waits for its reply returns at once,
// and its outcome never reaches the owner.
TEST_F(SystemPing, DestructionCutsShortTheWait) {
    auto local = std::make_unique<LinuxPinger>(queue.post(), test::heldIcmpSockets());
    local->setAddress(env("ULZ_SILENT_HOST"));
    bool called = false;
    local->ping([&](const PingOutcome&) { called = true; });
    local->ping([&](const PingOutcome&) { called = true; });
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    local.reset();
    EXPECT_LT(Clock::now() - start, 200ms);
    queue.runAll();
    EXPECT_FALSE(called);
}

// An outcome already posted when the pinger goes away is dropped when it runs.
TEST_F(SystemPing, OutcomePostedBeforeDestructionIsDropped) {
    auto local = std::make_unique<LinuxPinger>(queue.post(), test::heldIcmpSockets());
    local->setAddress("127.0.0.1");
    bool called = false;
    local->ping([&](const PingOutcome&) { called = true; });
    ASSERT_TRUE(queue.waitForPost(2s));
    local.reset();
    queue.runAll();
    EXPECT_FALSE(called);
}

// The program's start with CAP_NET_RAW: once every capability is gone, the
// raw sockets opened before serve every request, one host after another, and
// the process could open no new one (nor any packet socket).
TEST_F(SystemPing, HeldSocketsServeAfterTheCapabilityIsGone) {
    if (!mode.held()) GTEST_SKIP() << "only in the held mode";
    std::ifstream in("/proc/self/status");
    const std::string status{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(status.find("CapEff:\t0000000000000000"), std::string::npos) << status;
    EXPECT_NE(status.find("CapPrm:\t0000000000000000"), std::string::npos) << status;
    EXPECT_LT(::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP), 0);
    EXPECT_LT(::socket(AF_PACKET, SOCK_RAW, 0), 0);

    for (int round = 0; round < 3; ++round) {
        for (const std::string host : {"127.0.0.1", "::1", delayedHost.c_str()}) {
            const PingOutcome outcome = pingOnce(host);
            EXPECT_TRUE(outcome.rtt) << host << " " << outcome.error;
            EXPECT_EQ(pinger.lastSocketKind(), Kind::Raw) << host;
        }
    }
}

class SystemPingDenied : public PingerTest {
protected:
    void SetUp() override {
        PingerTest::SetUp();
        if (!IsSkipped() && !mode.denied()) GTEST_SKIP() << "this run may open ICMP sockets";
    }
};

TEST_F(SystemPingDenied, TellsTheUserWhatToChange) {
    const PingOutcome outcome = pingOnce("127.0.0.1");
    EXPECT_FALSE(outcome.rtt);
    EXPECT_NE(outcome.error.find("ping_group_range"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("CAP_NET_RAW"), std::string::npos) << outcome.error;
    EXPECT_EQ(pinger.lastSocketKind(), Kind::None);
}

}  // namespace
}  // namespace ulz
