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

}  // namespace ulz
