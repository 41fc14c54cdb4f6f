// What the statistics test and the connection analysis measured, sample by
// sample with the time of each, kept for the export of the measurements.
// Only the newest kMaxRecordedRows of each kind are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/bounded_log.h"
#include "core/common/wall_clock.h"

namespace ulz {

// A day and more of the statistics test (one sample a second), close to
// three hours of the analysis in burst mode (ten a second); each kind takes
// at most a few megabytes.
inline constexpr std::size_t kMaxRecordedRows = 100000;

struct PingRow {
    WallTime time;       // when the request went out
    std::uint32_t host;  // index into MeasureRecords::hosts
    std::int32_t rttMs;  // round-trip time, or -1 for a time-out
};

struct TrafficRow {
    WallTime time;      // the collector tick
    std::int32_t down;  // samples in hundredths of a ko per tick
    std::int32_t up;
    std::int32_t ticksPerSecond;  // 1, or 10 in burst mode
};

class MeasureRecords {
public:
    explicit MeasureRecords(std::size_t capacity = kMaxRecordedRows)
        : ping_(capacity), traffic_(capacity) {}

    // A new statistics test, a new analysis: the previous run's rows go.
    void clearPing() {
        ping_.clear();
        hosts_.clear();
    }
    void clearTraffic() { traffic_.clear(); }

    // rtt: the reply's round-trip time; 950 ms or more is a time-out.
    void addPing(const WallTime& time, const std::string& host, std::uint32_t rtt);
    void addTraffic(const WallTime& time, std::int32_t down, std::int32_t up,
                    std::int32_t ticksPerSecond);

    bool empty() const { return ping_.empty() && traffic_.empty(); }
    const BoundedLog<PingRow>& ping() const { return ping_; }
    const BoundedLog<TrafficRow>& traffic() const { return traffic_; }
    const std::string& host(const PingRow& row) const { return hosts_[row.host]; }

    // The CSV of every row: the ping samples, then the analysis ticks.
    std::string csv() const;

private:
    BoundedLog<PingRow> ping_;
    BoundedLog<TrafficRow> traffic_;
    // The hosts the rows name, each once: a run pings one host, or a few
    // when the region changes during it.
    std::vector<std::string> hosts_;
};

// A rate in ko per second (1 ko = 1024 octets) from a sample in hundredths of
// a ko per tick, with "," as decimal separator: at most two decimals.
std::string koPerSecondText(std::int32_t sample, std::int32_t ticksPerSecond);

}  // namespace ulz
