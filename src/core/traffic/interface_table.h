// The machine's network interfaces as the connection analysis sees them: a
// text the user recognises and the octet counters, read once per collector tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ulz {

struct InterfaceRow {
    // Interface name with what helps recognise it, e.g. "eth0 (Ethernet, 52:54:00:12:34:56)".
    // The same interface keeps the same text from one read to the next.
    std::string description;
    // Octets received and sent since the interface appeared: the kernel's
    // 64-bit counters. A counter that goes back was restarted (the interface
    // was recreated or its driver reset it).
    std::uint64_t inOctets = 0;
    std::uint64_t outOctets = 0;
    // The kernel's identity of the interface: its index, which a recreated
    // interface does not get back, and its name (empty when the kernel gave none).
    int index = 0;
    std::string name;

    bool operator==(const InterfaceRow&) const = default;
};

class InterfaceTable {
public:
    virtual ~InterfaceTable() = default;
    // Every interface, in a stable order, read afresh at every call. Never throws;
    // an unreadable table gives no rows.
    virtual std::vector<InterfaceRow> read() = 0;
};

}  // namespace ulz
