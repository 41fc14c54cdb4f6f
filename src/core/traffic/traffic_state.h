// State of the connection analysis and of its graph: the sample history, the
// counters' baselines, the averages, the display unit and the graph's scale.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/traffic/interface_counters.h"

namespace ulz {

inline constexpr int kTrafficHistorySize = 4000;

// The three series of the history, in this order everywhere (graph columns too).
enum TrafficSeries : std::size_t { kFtpSeries = 0, kDownloadSeries = 1, kUploadSeries = 2 };

struct TrafficState {
    using Series = std::array<std::int32_t, kTrafficHistorySize>;

    // Per collector tick, slot 0 newest: FTP bytes / 10, then the download and
    // upload samples in hundredths of a ko.
    std::array<Series, 3> trafHist{};

    // The interfaces of cbIf's lines, by position, as the list was filled.
    std::vector<InterfaceIdentity> listed;
    // The interface the analysis reads, whatever its place in the table now;
    // empty when none is chosen. `followedAbsent`: its line is marked absent.
    std::optional<InterfaceIdentity> followed;
    bool followedAbsent = false;

    // Counters seen at the previous read and the samples made from them:
    // whole numbers up to 2^31 - 1, held exactly. A single would round those
    // above 2^24 (a tick of more than 1.37 Gbit/s at 1 s) to an even number.
    CounterBaseline baseline;
    double dlSample = 0.0;
    double ulSample = 0.0;
    // The whole octet counts of that read, which the FTP tick is checked against.
    std::uint64_t dlOctets = 0;
    std::uint64_t ulOctets = 0;

    std::int32_t trafCount = 0;     // ticks since the figures restarted
    std::int32_t ftpCount = 0;      // ticks since the FTP transaction started
    std::int32_t ftpLastBytes = 0;  // FTP byte counter at the previous tick
    // Ticks since the transfer started: the FTP slots older than that hold
    // the bytes of an earlier transfer. No limit until a transfer starts.
    std::int32_t ftpTransferTicks = std::numeric_limits<std::int32_t>::max();
    bool ftpDownload = true;  // direction of the test transfer
    bool skipSample = true;   // the next tick stores no interface sample

    // The figures of lbMoyd, lbMoyu and lbFMoy as numbers, in the display unit.
    float avgDl = 0.0f;
    float avgUl = 0.0f;
    float avgFtp = 0.0f;

    // Display unit: 1 and "ko/s", or 8 and "kbps".
    std::int32_t unitFactor = 1;
    std::string unitText = "ko/s";

    float trafScale = 0.0f;  // graph pixels per sample unit
};

}  // namespace ulz
