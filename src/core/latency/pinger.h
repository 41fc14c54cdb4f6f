// The ICMP echo service that the ping tests drive: one request at a time,
// answered asynchronously so the window never waits on the network.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/common/address_family.h"

namespace ulz {

// What became of one echo request.
struct PingOutcome {
    // Round-trip time in whole milliseconds; at least 950 when no reply came
    // within the time-out. Empty when no request went out at all (the host
    // does not resolve, or the system refuses ICMP sockets): no reply event.
    std::optional<std::uint32_t> rtt;
    // Set when the request could not be sent for a reason the user must fix
    // (no ICMP permission, no address of the chosen IP version); the text
    // says what to change.
    std::string error;
    // The numeric address the request went to, when one went out.
    std::string address;
    // The round trip to the microsecond, in milliseconds, when a reply came
    // within the time-out and the platform timed it that finely. The
    // window's figures keep the whole milliseconds of `rtt`; the monitor's
    // records, whose medians are compared over weeks, take this one.
    std::optional<double> exactRttMs = std::nullopt;
    // Set when the system would not send the request to the network (no
    // route while the line is down): the request counts as lost, waited out
    // like one that vanished further away, and this says why.
    std::string refusal = {};
};

class Pinger {
public:
    static constexpr std::uint32_t kTimeoutMs = 950;
    static constexpr int kTtl = 64;

    virtual ~Pinger() = default;
    // Data size of each request in bytes.
    virtual void setSize(int bytes) = 0;
    // Target as a host name or a numeric address (an IPv6 one bare or in
    // brackets); resolved when a request goes out.
    virtual void setAddress(const std::string& host) = 0;
    // The IP version of the next requests (Auto until set).
    virtual void setFamily(AddressFamily family) = 0;
    // Sends one echo request. `done` runs exactly once, later, on the thread
    // that owns the pinger's event delivery (the GUI thread in the program).
    virtual void ping(std::function<void(const PingOutcome&)> done) = 0;
};

// The round trip of a request answered within the time-out, in milliseconds:
// to the microsecond where the platform timed it so, whole otherwise. Nothing
// for a time-out or a request that never went out.
inline std::optional<double> answeredRoundTripMs(const PingOutcome& outcome) {
    if (!outcome.rtt || *outcome.rtt >= Pinger::kTimeoutMs) return std::nullopt;
    return outcome.exactRttMs ? *outcome.exactRttMs : static_cast<double>(*outcome.rtt);
}

}  // namespace ulz
