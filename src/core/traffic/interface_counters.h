// How the connection analysis follows one interface from read to read: by its
// kernel identity rather than its place in the list, and with a fresh
// baseline whenever its counters cannot continue the previous read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/common/fixed_arith.h"
#include "core/traffic/interface_table.h"

namespace ulz {

struct InterfaceIdentity {
    int index = 0;
    std::string name;

    bool operator==(const InterfaceIdentity&) const = default;
};

inline InterfaceIdentity identityOf(const InterfaceRow& row) {
    return {row.index, row.name};
}

// The counters of the last read and the interface they were read from.
struct CounterBaseline {
    InterfaceIdentity owner;
    std::uint64_t inOctets = 0;
    std::uint64_t outOctets = 0;
};

struct CounterStep {
    std::uint32_t inSample = 0;
    std::uint32_t outSample = 0;
    bool reset = false;  // the baseline started afresh; the samples are 0
    // The octets that passed each way since the baseline, whole (64 bits).
    std::uint64_t inOctets = 0;
    std::uint64_t outOctets = 0;
};

// The samples of `row` since `baseline`, which then moves to `row`. Counters
// of another interface, or ones that went back, would make a spike of up to
// 4 GiB: they start a fresh baseline instead and give nothing. The samples
// come from the whole 64-bit counts (octetSample), so a fast line's tick is
// not cut to its low 32 bits.
inline CounterStep advanceBaseline(CounterBaseline& baseline, const InterfaceRow& row) {
    CounterStep step;
    step.reset = baseline.owner != identityOf(row) || row.inOctets < baseline.inOctets ||
                 row.outOctets < baseline.outOctets;
    if (!step.reset) {
        step.inOctets = row.inOctets - baseline.inOctets;
        step.outOctets = row.outOctets - baseline.outOctets;
        step.inSample = octetSample(step.inOctets);
        step.outSample = octetSample(step.outOctets);
    }
    baseline = {identityOf(row), row.inOctets, row.outOctets};
    return step;
}

// The row of the interface known as `id`: the same index and name, else an
// interface that now carries its name (one recreated under that name).
// Null when neither is in the table.
inline const InterfaceRow* findInterface(const std::vector<InterfaceRow>& rows,
                                         const InterfaceIdentity& id) {
    for (const InterfaceRow& row : rows) {
        if (identityOf(row) == id) return &row;
    }
    if (id.name.empty()) return nullptr;
    for (const InterfaceRow& row : rows) {
        if (row.name == id.name) return &row;
    }
    return nullptr;
}

}  // namespace ulz
