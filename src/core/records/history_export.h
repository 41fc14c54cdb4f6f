// What the history holds, as a terminal shows it, as CSV (the format of the
// measurements' export) and as JSON with every figure a number.
#pragma once

#include <string>
#include <vector>

#include "core/records/history.h"

namespace ulz {

struct HistoryView {
    std::vector<BenchRecord> benches;
    std::vector<MonitorRecord> monitor;
};

// One line per record, oldest first: benchmarks, then monitor records.
std::string historyText(const HistoryView& view);
std::string historyCsv(const HistoryView& view);
std::string historyJson(const HistoryView& view);
// One benchmark as a JSON object, as historyJson writes each.
std::string benchJson(const BenchRecord& record);

// A host or server as the configuration names it, and the numeric address a
// measurement reached it at.
struct ReachedAddress {
    std::string host;
    std::string address;
};
// [{"host": ..., "address": "10.0.0.1", "family": "IPv4"}, ...]: where the
// measurement went, the family told by the address.
std::string reachedAddressesJson(const std::vector<ReachedAddress>& reached);
// The benchmark's object with an "addresses" member of what it reached, as
// `ulz bench --json` prints it.
std::string benchJson(const BenchRecord& record, const std::vector<ReachedAddress>& reached);

}  // namespace ulz
