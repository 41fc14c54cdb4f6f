// `ulz ping`: the ping statistics test in a terminal, driven through the same
// handlers as the main window, one line per reply and the final figures.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/event_loop.h"
#include "core/app.h"
#include "core/latency/pinger.h"
#include "core/records/history_export.h"

namespace ulz::cli {

struct PingOptions {
    std::string host;
    std::optional<long> count;  // replies to wait for; none: until SIGINT or SIGTERM
    int intervalMs = 1000;
    // One JSON document at the end instead of the lines.
    bool json = false;
};

// Sets the address `host` was reached at, adding the host when it is new.
void noteReached(std::vector<ReachedAddress>& reached, const std::string& host,
                 const std::string& address);

// The pinger as the test sees it, counting what each request became, so that
// the command knows when the last one it waits for is over.
class ObservedPinger final : public Pinger {
public:
    explicit ObservedPinger(Pinger& inner) : inner_(inner) {}
    void setSize(int bytes) override { inner_.setSize(bytes); }
    void setAddress(const std::string& host) override {
        host_ = host;
        inner_.setAddress(host);
    }
    void setFamily(AddressFamily family) override { inner_.setFamily(family); }
    void ping(std::function<void(const PingOutcome&)> done) override {
        inner_.ping([this, host = host_, done = std::move(done)](const PingOutcome& outcome) {
            ++outcomes;
            last = outcome.rtt;
            lastHost = host;
            if (!outcome.address.empty()) noteReached(reached, host, outcome.address);
            if (outcome.rtt) {
                unsentRun = 0;
            } else {
                ++unsent;
                ++unsentRun;
            }
            if (answeredRoundTripMs(outcome)) ++answered;
            if (!outcome.refusal.empty()) refusal = outcome.refusal;
            done(outcome);
        });
    }

    long outcomes = 0;
    long unsent = 0;                    // requests that could not go out at all
    long unsentRun = 0;                 // of them, the last ones in a row
    long answered = 0;                  // requests answered within the time-out
    std::string refusal;                // why the network last refused a request
    std::optional<std::uint32_t> last;  // the last request's round trip
    std::string lastHost;               // and the host it went to
    // Each host, in the order first reached, and the address its last request went to.
    std::vector<ReachedAddress> reached;

private:
    Pinger& inner_;
    std::string host_;
};

// What a command line asked for, or why it is not understood.
struct PingArguments {
    PingOptions options;
    std::string error;  // French, for the usage message
};
PingArguments parsePingArguments(int argc, char* const argv[]);

// The figures as the window's "Statistiques ping" group shows them; until a
// reply came (`answered` false), "-" for those drawn from replies.
std::string pingFiguresLine(const MainForm& form, bool answered);

// What `--json` prints: the host, the numeric address and the IP family its
// requests went to (null when none went out), the start and end, every reply
// with its time (null round trip: time-out), and the final figures as numbers.
struct PingReply {
    WallTime time;
    std::optional<std::uint32_t> rttMs;
};
std::string pingJson(const std::string& host, const std::string& address, const WallTime& start,
                     const WallTime& end, const std::vector<PingReply>& replies,
                     const MainForm& form, bool answered);

// Runs the test on `app`, whose pinger delivers through `loop`. Returns the
// exit status: 0 when replies came, 1 when none did (every request timed
// out, the network refused them, or none could go out). Without a reply the
// figures drawn from replies are not printed: "-" in text, null in JSON.
int runPing(App& app, ObservedPinger& pinger, EventLoop& loop, const PingOptions& options,
            std::FILE* out, std::FILE* err);

}  // namespace ulz::cli
