// `ulz monitor`, which watches the hosts of the list unattended and keeps one
// record per host and interval in the history, and `ulz history`, which
// prints what the history holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/event_loop.h"
#include "core/common/wall_clock.h"
#include "core/latency/pinger.h"
#include "platform/sqlite_history.h"

namespace ulz::cli {

struct MonitorOptions {
    int intervalSeconds = 300;
    int probes = 20;
};
struct MonitorArguments {
    MonitorOptions options;
    std::string error;
};
MonitorArguments parseMonitorArguments(int argc, char* const argv[]);

// Every interval (the first at once), `probes` echo requests to each host,
// one after the other; then one record per host into the history and one
// line per host on `out`. Monitor records older than 30 days are folded into
// hours. Runs until SIGINT or SIGTERM, then returns 0; 1 when the history
// cannot be written at the start, or when the system refuses the probes (no
// ICMP permission): that reason is said, and no record is made of them.
int runMonitor(Pinger& pinger, WallClock& clock, HistoryOnDemand& history,
               const std::vector<std::string>& hosts, EventLoop& loop,
               const MonitorOptions& options, std::FILE* out, std::FILE* err);

struct HistoryOptions {
    std::optional<std::int64_t> sinceUnixMs;
    enum class Kind { All, Ping, Debit, Monitor } kind = Kind::All;
    enum class Format { Text, Csv, Json } format = Format::Text;
};
struct HistoryArguments {
    HistoryOptions options;
    std::string error;
};
// --since takes a local date, "2026-12-01", or a date and time, "2026-12-01 18:30"
// (or with a T between them).
HistoryArguments parseHistoryArguments(int argc, char* const argv[]);

int runHistory(const std::string& path, const HistoryOptions& options, std::FILE* out,
               std::FILE* err);

}  // namespace ulz::cli
