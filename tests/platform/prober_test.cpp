// LinuxProber against loopback and the hosts that
// tests/system/run_ping_system.sh --delays 50,200,2500 sets up: many probes in
// flight at once, each answered by its own reply, lost at 2 s, cancelled,
// refused with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "held_icmp.h"
#include "platform/linux_prober.h"
#include "post_queue.h"
#include "wire_capture.h"

namespace ulz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = echo::SocketKind;

using Mode = test::SocketMode;
using test::env;

// The capture of the whole run, started before the held mode gives its
// privileges up (its first prober does), while capturing is still allowed.
// None where ICMP is refused: nothing is sent.
test::WireCapture& wire() {
    static test::WireCapture capture;
    return capture;
}
const std::string wireStarted =
    env("ULZ_DELAYED_HOST_2500").empty() || env("ULZ_SOCKET_MODE") == "denied" ? "not captured"
                                                                               : wire().start();

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class ProberTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (mode.name.empty() || env("ULZ_DELAYED_HOST_2500").empty()) {
            GTEST_SKIP() << "needs the hosts that tests/system/run_ping_system.sh --delays "
                            "50,200,2500 creates";
        }
    }

    // Asks for one more probe; its outcome and the time it came are kept at
    // the probe's number.
    void probe() {
        const std::size_t i = outcomes.size();
        outcomes.emplace_back();
        asked.push_back(Clock::now());
        came.emplace_back();
        prober->probe([this, i, owner = std::this_thread::get_id()](const ProbeOutcome& o) {
            EXPECT_EQ(std::this_thread::get_id(), owner) << "outcome off the owner thread";
            EXPECT_FALSE(outcomes[i]) << "probe " << i << " answered twice";
            outcomes[i] = o;
            came[i] = Clock::now();
        });
    }

    std::size_t answered() const {
        return static_cast<std::size_t>(
            std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o; }));
    }

    bool waitForAll(Clock::duration timeout = 5s) {
        return queue.runUntil([&] { return answered() == outcomes.size(); }, timeout);
    }

    // Delivers what comes during `d`.
    void runFor(Clock::duration d) {
        queue.runUntil([] { return false; }, d);
    }

    void forget() {
        outcomes.clear();
        asked.clear();
        came.clear();
    }

    // The round-trip times, in probe order; NaN for a probe without one.
    std::vector<double> rtts() const {
        std::vector<double> all;
        for (const auto& o : outcomes) all.push_back(o && o->rttMs ? *o->rttMs : NAN);
        return all;
    }

    // Asks for the probes `ask` asks for and waits for all their outcomes.
    void probeAll(const std::function<void()>& ask) {
        forget();
        since = test::WireCapture::now();
        ask();
        ASSERT_TRUE(waitForAll()) << answered() << " of " << outcomes.size() << " answered";
    }

    // A busy test machine (a virtual one above all) can hold any process back
    // for milliseconds now and then, the test hosts included; the wire then
    // sees the same late reply. So each round trip must be the same one as on
    // the wire, and the host's delay bounds only what no load can change: no
    // reply before it, and the fastest one on time.
    void expectAsOnTheWire(const std::string& host) {
        ASSERT_EQ(wireStarted, "");
        const std::vector<double> seen = wire().roundTripsSince(host, since, outcomes.size());
        ASSERT_EQ(seen.size(), outcomes.size()) << "replies on the wire from " << host << "\n"
                                                << wire().messages();
        const std::vector<double> measured = rtts();
        for (std::size_t i = 0; i < measured.size(); ++i) {
            EXPECT_NEAR(measured[i], seen[i], 0.5) << "probe " << i << " to " << host;
        }
    }

    double fastest() const {
        const std::vector<double> all = rtts();
        return *std::min_element(all.begin(), all.end());
    }

    Mode mode;
    PostQueue queue;
    std::unique_ptr<LinuxProber> prober =
        std::make_unique<LinuxProber>(queue.post(), test::heldProbeSockets());
    std::vector<std::optional<ProbeOutcome>> outcomes;
    std::vector<Clock::time_point> asked;
    std::vector<Clock::time_point> came;
    double since = 0;  // when probeAll() began, as the wire capture counts time
};

// The tests that need ICMP sockets.
class Probing : public ProberTest {
protected:
    void SetUp() override {
        ProberTest::SetUp();
        if (!IsSkipped() && mode.denied()) GTEST_SKIP() << "ICMP sockets are refused in this run";
    }
    const std::string host50 = env("ULZ_DELAYED_HOST_50");
    const std::string host200 = env("ULZ_DELAYED_HOST_200");
    const std::string host2500 = env("ULZ_DELAYED_HOST_2500");
};

class ProbingLoopback : public Probing, public ::testing::WithParamInterface<const char*> {};

// Twenty probes asked for at once: every one goes out and comes back with
// its own outcome, the fastest within a millisecond (the kernel answers).
TEST_P(ProbingLoopback, BurstAllAnsweredWithinAMillisecond) {
    prober->setTarget(GetParam(), AddressFamily::Auto, 32);
    probeAll([&] {
        for (int i = 0; i < 20; ++i) probe();
    });
    for (const auto& o : outcomes) {
        ASSERT_TRUE(o->rttMs) << o->error;
        EXPECT_GT(*o->rttMs, 0.0);
        EXPECT_EQ(o->error, "");
        EXPECT_EQ(o->address,
                  std::string(GetParam()).find(':') != std::string::npos ? "::1" : "127.0.0.1");
    }
    // A busy machine may hold some of them back; not the fastest.
    EXPECT_LT(fastest(), 1.0);
    EXPECT_EQ(prober->lastSocketKind(), mode.kind());
}

INSTANTIATE_TEST_SUITE_P(Hosts, ProbingLoopback, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return info.index == 0 ? "Ipv4" : "Ipv6"; });

// Probes 100 ms apart to a host that answers after 50 ms: each round trip
// is the delay, to the microsecond.
TEST_F(Probing, DelayedHostTimedToTheMicrosecond) {
    prober->setTarget(host50, AddressFamily::Auto, 32);
    probeAll([&] {
        for (int i = 0; i < 10; ++i) {
            probe();
            runFor(100ms);
        }
    });
    bool fractional = false;
    for (const auto& o : outcomes) {
        ASSERT_TRUE(o->rttMs) << o->error;
        EXPECT_GE(*o->rttMs, 50.0);
        EXPECT_EQ(o->address, host50);
        const double us = *o->rttMs * 1000;
        EXPECT_NEAR(us, std::round(us), 1e-6) << "whole microseconds";
        if (*o->rttMs != std::floor(*o->rttMs)) fractional = true;
    }
    EXPECT_TRUE(fractional) << "not cut to whole milliseconds";
    EXPECT_LE(fastest(), 52.0);
    expectAsOnTheWire(host50);
}

// Ten probes 10 ms apart to a host that answers after 200 ms: none waits for
// the one before; all are out together and each comes back after 200 ms.
TEST_F(Probing, ManyInFlightAtOnce) {
    prober->setTarget(host200, AddressFamily::Auto, 32);
    probeAll([&] {
        for (int i = 0; i < 10; ++i) {
            probe();
            runFor(10ms);
        }
        EXPECT_EQ(answered(), 0u);
    });
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        ASSERT_TRUE(outcomes[i]->rttMs) << outcomes[i]->error;
        EXPECT_GE(*outcomes[i]->rttMs, 200.0) << "probe " << i;
        // Delivered as its reply came, not after the probes before it.
        EXPECT_LT(msBetween(asked[i], came[i]), *outcomes[i]->rttMs + 60.0) << "probe " << i;
    }
    EXPECT_LE(fastest(), 202.0);
    expectAsOnTheWire(host200);
    EXPECT_GT(came.front(), asked.back()) << "the first reply came before the last probe went";
}

// Probes to two hosts in flight together: the 50 ms host's replies answer
// its own probes, which come back first, and leave the 200 ms host's alone.
TEST_F(Probing, EachReplyAnswersItsOwnProbe) {
    prober->setTarget(host200, AddressFamily::Auto, 32);
    for (int i = 0; i < 4; ++i) probe();
    prober->setTarget(host50, AddressFamily::Auto, 1472);
    for (int i = 0; i < 4; ++i) probe();
    ASSERT_TRUE(waitForAll());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const bool slow = i < 4;
        SCOPED_TRACE("probe " + std::to_string(i));
        ASSERT_TRUE(outcomes[i]->rttMs) << outcomes[i]->error;
        EXPECT_EQ(outcomes[i]->address, slow ? host200 : host50);
        EXPECT_GE(*outcomes[i]->rttMs, slow ? 200.0 : 50.0);
        // Loose bounds: a busy machine may stall the hosts; what counts is
        // that no probe takes another host's reply.
        EXPECT_LT(*outcomes[i]->rttMs, slow ? 2000.0 : 200.0);
        if (!slow) {
            EXPECT_LT(came[i], came[0]);
        }
    }
}

// A reply later than 2 s, and a request the network refuses at once (no
// route), are lost probes, given up 2 s after they went and not earlier. The
// late reply (2.5 s) does not answer the probe still out when it comes.
TEST_F(Probing, LostAtTwoSecondsNotEarlier) {
    const std::string unrouted = env("ULZ_UNROUTED_HOST");
    prober->setTarget(host2500, AddressFamily::Auto, 32);
    probe();
    prober->setTarget(unrouted, AddressFamily::Auto, 32);
    probe();
    runFor(1s);
    prober->setTarget(host2500, AddressFamily::Auto, 32);
    probe();
    ASSERT_TRUE(waitForAll(4s));
    const char* hosts[] = {host2500.c_str(), unrouted.c_str(), host2500.c_str()};
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE("probe " + std::to_string(i));
        EXPECT_FALSE(outcomes[i]->rttMs);
        EXPECT_EQ(outcomes[i]->error, "");
        EXPECT_EQ(outcomes[i]->address, hosts[i]);
        EXPECT_GE(msBetween(asked[i], came[i]), 2000.0);
        EXPECT_LT(msBetween(asked[i], came[i]), 2300.0);
    }
}

// After cancel() no outcome of the probes out comes; later probes are served.
TEST_F(Probing, CancelDropsEveryOutcomeOut) {
    prober->setTarget(host200, AddressFamily::Auto, 32);
    for (int i = 0; i < 3; ++i) probe();
    runFor(50ms);
    prober->cancel();
    runFor(400ms);
    EXPECT_EQ(answered(), 0u);
    probe();
    ASSERT_TRUE(queue.runUntil([&] { return outcomes[3].has_value(); }));
    ASSERT_TRUE(outcomes[3]->rttMs) << outcomes[3]->error;
    EXPECT_GE(*outcomes[3]->rttMs, 200.0);
    EXPECT_EQ(answered(), 1u);
}

// An outcome already posted when cancel() comes is dropped when it runs.
TEST_F(Probing, CancelDropsAnOutcomeAlreadyPosted) {
    prober->setTarget("127.0.0.1", AddressFamily::Auto, 32);
    probe();
    ASSERT_TRUE(queue.waitForPost(2s));
    prober->cancel();
    queue.runAll();
    EXPECT_EQ(answered(), 0u);
}

// The destructor returns at once with probes out and one look-up under way,
// and no outcome reaches the owner afterwards, not even one posted before.
TEST_F(Probing, DestructionStopsAtOnce) {
    prober->setTarget("127.0.0.1", AddressFamily::Auto, 32);
    probe();
    ASSERT_TRUE(queue.waitForPost(2s));
    prober->setTarget(host2500, AddressFamily::Auto, 32);
    probe();
    probe();
    prober->setTarget("localhost", AddressFamily::Auto, 32);
    probe();
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    prober.reset();
    EXPECT_LT(Clock::now() - start, 200ms);
    queue.runAll();
    EXPECT_EQ(answered(), 0u);
}

struct ErrorCase {
    const char* host;
    AddressFamily family;
    const char* error;
};

// Every probe to a target that cannot be probed says why, at once, in every
// socket mode; the next good target is probed again.
TEST_F(ProberTest, SaysWhyNoProbeGoesOut) {
    const ErrorCase cases[] = {
        {"nonexistent.invalid", AddressFamily::Auto,
         "Impossible d'envoyer un ping à nonexistent.invalid : hôte introuvable."},
        {"", AddressFamily::Auto, "Impossible d'envoyer un ping : aucun hôte."},
        {"127.0.0.1", AddressFamily::IPv6,
         "Impossible d'envoyer un ping à 127.0.0.1 : pas d'adresse IPv6 (Options > Configurer : "
         "Adresses IP)."},
        {"[::1]", AddressFamily::IPv4,
         "Impossible d'envoyer un ping à [::1] : pas d'adresse IPv4 (Options > Configurer : "
         "Adresses IP)."},
        {"127.0.0.1", AddressFamily::Auto, mode.denied() ? echo::kPermissionError : nullptr},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ", family " + std::to_string(int(c.family)));
        forget();
        prober->setTarget(c.host, c.family, 32);
        probe();
        probe();
        ASSERT_TRUE(waitForAll(1s));
        for (const auto& o : outcomes) {
            if (!c.error) {
                EXPECT_TRUE(o->rttMs);
                EXPECT_EQ(o->error, "");
                continue;
            }
            EXPECT_FALSE(o->rttMs);
            EXPECT_EQ(o->error, c.error);
            EXPECT_EQ(o->address, "");
        }
    }
    EXPECT_EQ(prober->lastSocketKind(), mode.denied() ? Kind::None : mode.kind());
}

}  // namespace
}  // namespace ulz
