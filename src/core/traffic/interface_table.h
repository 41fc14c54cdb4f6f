// The machine's network interfaces as the connection analysis sees them: a
// text the user recognises and the octet counters, read once per collector tick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
    // The interface of kernel index `index` alone, read afresh: what read()
    // would list for it, at a fraction of the cost when there are many. Nothing
    // when no interface has that index, or when it could not be read; the
    // caller then reads the whole table to tell which. This one reads the
    // whole table; a table that can ask for one link overrides it.
    virtual std::optional<InterfaceRow> readLink(int index) {
        for (InterfaceRow& row : read()) {
            if (row.index == index) return std::move(row);
        }
        return std::nullopt;
    }
};

}  // namespace ulz
