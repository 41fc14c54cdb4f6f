// Echo probes sent on the caller's schedule, several in flight at once, each
// answered or given up after kProbeLostAfterMs: the latency of a line while a
// transfer fills it. (The statistics test's Pinger sends one request at a
// time and reports whole milliseconds; a loaded line needs both more.)
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/common/address_family.h"

namespace ulz {

struct ProbeOutcome {
    // Round-trip time in milliseconds, to the microsecond, from the request
    // leaving to its reply arriving. Empty when no reply came within
    // kProbeLostAfterMs (see loaded_latency.h), or when no request went out.
    std::optional<double> rttMs;
    // Set, in French and on one line, when no request could go out (no ICMP
    // permission, a host that does not resolve, no address of the chosen IP
    // version): what keeps the probes from running.
    std::string error;
    // The numeric address the request went to, when one went out.
    std::string address;
};

class Prober {
public:
    virtual ~Prober() = default;
    // Target (a name or a numeric address, an IPv6 one bare or in brackets),
    // IP version and data size of the next probes.
    virtual void setTarget(const std::string& host, AddressFamily family, int dataBytes) = 0;
    // Sends one echo request at once (once the host is resolved, the first
    // time). `done` runs exactly once, later, on the owner's thread, unless
    // cancel() comes first.
    virtual void probe(std::function<void(const ProbeOutcome&)> done) = 0;
    // Forgets every probe in flight: none of their `done` runs.
    virtual void cancel() = 0;
};

}  // namespace ulz
