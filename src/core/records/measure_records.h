// What the statistics test and the connection analysis measured, sample by
// sample with the time of each, and the servers of the test transfers, kept
// for the export of the measurements.
// Only the newest kMaxRecordedRows of each kind are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/bounded_log.h"
#include "core/common/wall_clock.h"
#include "core/latency/loaded_latency.h"

namespace ulz {

// A day and more of the statistics test (one sample a second), close to
// three hours of the analysis in burst mode (ten a second); each kind takes
// at most a few megabytes.
inline constexpr std::size_t kMaxRecordedRows = 100000;

struct PingRow {
    WallTime time;          // when the request went out
    std::uint32_t host;     // index into MeasureRecords::hosts
    std::int32_t rttMs;     // round-trip time, or -1 for a time-out
    std::uint32_t address;  // index into the addresses the requests went to
};

// One test transfer whose data phase began.
struct TransferRow {
    WallTime time;
    bool download;
    std::string host;     // the server as config.ini names it
    std::string address;  // the numeric address the transfer went to
};

struct TrafficRow {
    WallTime time;      // the collector tick
    std::int32_t down;  // samples in hundredths of a ko per tick
    std::int32_t up;
    std::int32_t ticksPerSecond;  // 1, or 10 in burst mode
};

// A latency probe of the throughput benchmark, or a round-trip time of its
// transfer's data connection.
struct ProbeRow {
    WallTime time;  // when the probe went out, or the tick that read the connection
    LoadPhase phase = LoadPhase::None;
    bool connection = false;  // the data connection's round-trip time, not an echo probe
    double rttMs = -1;        // negative: lost
    std::uint32_t host = 0;   // into the hosts and addresses, as a ping row
    std::uint32_t address = 0;
};

class MeasureRecords {
public:
    explicit MeasureRecords(std::size_t capacity = kMaxRecordedRows)
        : ping_(capacity), traffic_(capacity), transfers_(capacity), probes_(capacity) {}

    // A new statistics test, a new analysis: the previous run's rows go.
    void clearPing() {
        ping_.clear();
        forgetNamesOfNoRow();
    }
    // A new throughput benchmark: the previous one's probes go.
    void clearProbes() {
        probes_.clear();
        forgetNamesOfNoRow();
    }
    // The transfers go with the analysis that measured them.
    void clearTraffic() {
        traffic_.clear();
        transfers_.clear();
    }

    // rtt: the reply's round-trip time; 950 ms or more is a time-out.
    // address: the numeric address the request went to.
    void addPing(const WallTime& time, const std::string& host, std::uint32_t rtt,
                 const std::string& address = {});
    void addTraffic(const WallTime& time, std::int32_t down, std::int32_t up,
                    std::int32_t ticksPerSecond);
    void addTransfer(const WallTime& time, bool download, const std::string& host,
                     const std::string& address);
    // rttMs empty: the probe was lost.
    void addProbe(const WallTime& time, LoadPhase phase, std::optional<double> rttMs,
                  const std::string& host, const std::string& address);
    void addConnectionRtt(const WallTime& time, LoadPhase phase, double rttMs);

    bool empty() const {
        return ping_.empty() && traffic_.empty() && transfers_.empty() && probes_.empty();
    }
    const BoundedLog<PingRow>& ping() const { return ping_; }
    const BoundedLog<TrafficRow>& traffic() const { return traffic_; }
    const BoundedLog<TransferRow>& transfers() const { return transfers_; }
    const BoundedLog<ProbeRow>& probes() const { return probes_; }
    const std::string& host(const PingRow& row) const { return hosts_[row.host]; }
    const std::string& address(const PingRow& row) const { return addresses_[row.address]; }

    // The CSV of every row: the ping samples, then the analysis ticks, then
    // the transfers, then the benchmark's latency probes. Ping, transfer and
    // probe rows name the IP version and the address they used; a probe's
    // measure names its phase ("sonde repos", "sonde download", "sonde
    // upload", "sonde" between them, "rtt tcp download" or "rtt tcp upload"
    // for the data connection), its round-trip time is in milliseconds to
    // the microsecond, empty when lost.
    std::string csv() const;

private:
    // Ping and probe rows share the tables of hosts and addresses.
    void forgetNamesOfNoRow() {
        if (!ping_.empty() || !probes_.empty()) return;
        hosts_.clear();
        addresses_.clear();
    }

    BoundedLog<PingRow> ping_;
    BoundedLog<TrafficRow> traffic_;
    BoundedLog<TransferRow> transfers_;
    BoundedLog<ProbeRow> probes_;
    // The hosts the rows name, each once: a run pings one host, or a few
    // when the region changes during it; the same for their addresses.
    std::vector<std::string> hosts_;
    std::vector<std::string> addresses_;
};

// A rate in ko per second (1 ko = 1024 octets) from a sample in hundredths of
// a ko per tick, with "," as decimal separator: at most two decimals.
std::string koPerSecondText(std::int32_t sample, std::int32_t ticksPerSecond);

}  // namespace ulz
