// The history of the line: every benchmark when it ends, and the records of
// the unattended monitor, kept for weeks and years. Plain records here; the
// store that keeps them lies behind HistoryStore.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/wall_clock.h"

namespace ulz {

enum class BenchKind { Ping, Debit };
const char* benchKindName(BenchKind kind);  // "ping", "debit"

struct BenchRecord {
    BenchKind kind = BenchKind::Ping;
    WallTime started;
    WallTime ended;
    // What it ran with.
    std::vector<std::string> hosts;  // the ping benchmark's host list
    std::string server;              // the throughput benchmark's servers and file
    std::string file;
    std::int64_t planDown = 0;  // bits per second
    std::int64_t planUp = 0;
    std::string interfaceName;
    // Every figure, by name, as the window showed it ("lbFMoy.down" ...).
    std::vector<std::pair<std::string, std::string>> figures;
    std::optional<std::int32_t> scorePing;
    std::optional<std::int32_t> scoreLine;
    std::optional<std::int32_t> scoreDebit;
    std::string report;  // the results window's lines, each ended by LF
    std::string certificate;
    // Why the benchmark failed (a direction that gave no figure, a transfer
    // that failed), " ; " between reasons; empty for one that measured all.
    // A failed benchmark's scores are not the line's.
    std::string failure;

    friend bool operator==(const BenchRecord&, const BenchRecord&) = default;
};

// What the monitor measured of one host over one interval: `probes` echo
// requests, `lost` of them without a reply. A record of the last 30 days
// keeps every round-trip time, sorted; an older one stands for a whole hour
// and keeps the spread of all its replies as the percentiles 0, 5, ... 100.
struct MonitorRecord {
    WallTime time;  // start of the interval (of the hour, once folded)
    std::string host;
    std::int32_t spanSeconds = 300;
    std::int32_t probes = 0;
    std::int32_t lost = 0;
    std::optional<double> medianMs;  // of the replies (of the medians, once folded)
    std::vector<float> rttsMs;       // sorted

    friend bool operator==(const MonitorRecord&, const MonitorRecord&) = default;
};

inline constexpr std::int32_t kFoldedSpanSeconds = 3600;
inline constexpr int kFoldedPercentiles = 21;  // 0, 5, ... 100

// A new monitor record from the round-trip times of its replies (any order)
// and the number of probes sent.
MonitorRecord monitorRecord(const WallTime& time, std::string host, std::int32_t spanSeconds,
                            std::int32_t probes, std::vector<float> replyRttsMs);

// Folds the records of one host and one hour into one: the median of their
// medians, the total of their probes and losses, and the percentiles of all
// their round-trip times merged (a folded record's percentiles count as its
// times, so folding again gives the same hour). `hourStart` is its time.
MonitorRecord foldHour(const WallTime& hourStart, const std::vector<MonitorRecord>& records);

// The percentile p (0 to 100) of sorted values, interpolated between ranks.
float percentileOfSorted(const std::vector<float>& sorted, int p);

// Where the history goes, seen by the program. Writes never throw: a store
// that cannot write says why once through `lastError` and the measurement
// goes on.
class HistoryStore {
public:
    virtual ~HistoryStore() = default;
    virtual bool add(const BenchRecord& record) = 0;
    virtual bool add(const MonitorRecord& record) = 0;
    // The newest `count` benchmarks of `kind`, oldest first. A store that
    // cannot read them back gives none.
    virtual std::vector<BenchRecord> lastBenches(BenchKind kind, int count) {
        static_cast<void>(kind), static_cast<void>(count);
        return {};
    }
    // Why the last operation failed, in French; empty after a success.
    virtual std::string lastError() const = 0;
};

}  // namespace ulz
