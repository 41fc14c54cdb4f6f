// What the history holds, as a terminal shows it, as CSV (the format of the
// measurements' export) and as JSON with every figure a number.
#pragma once

#include <functional>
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

// The same texts record by record, for a history too large to hold: each
// record's text goes to `write` as it is added, so what is held stays the
// size of one record. The text of the head (the CSV's header row, the JSON's
// opening) goes at construction, the JSON's closing at finish().
class HistoryWriter {
public:
    enum class Format { Text, Csv, Json };
    HistoryWriter(Format format, std::function<void(const std::string&)> write);

    // The benchmarks first, then the monitor records, each oldest first.
    void add(const BenchRecord& bench);
    void add(const MonitorRecord& record);
    void finish();

private:
    void toMonitor();

    Format format_;
    std::function<void(const std::string&)> write_;
    bool inMonitor_ = false;
    bool firstOfList_ = true;
};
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
