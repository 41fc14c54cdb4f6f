// An interface table whose rows the test sets; the core and GUI tests share it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/traffic/interface_table.h"

namespace ulz::test {

class FakeInterfaceTable : public InterfaceTable {
public:
    std::vector<InterfaceRow> read() override {
        ++reads;
        return rows;
    }
    // Picks the row from read(), so it counts in `reads` too.
    std::optional<InterfaceRow> readLink(int index) override {
        linkReads.push_back(index);
        if (!linkReadable) {
            ++reads;
            return std::nullopt;
        }
        return InterfaceTable::readLink(index);
    }

    // None by default: the program then lists nothing and selects nothing.
    std::vector<InterfaceRow> rows;
    // Every read of the table, whole or of one link.
    int reads = 0;
    // The indexes of the links read alone, in order.
    std::vector<int> linkReads;
    // False: a link read alone fails, whatever the rows (the whole table still reads).
    bool linkReadable = true;
};

// Octets that make exactly `sample` hundredths of a ko in one read.
inline std::uint32_t octetsFor(std::uint32_t sample) {
    return (sample * 1024 + 99) / 100;
}

}  // namespace ulz::test
