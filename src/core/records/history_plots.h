// What the history window draws: the records of a chosen span turned into
// the points of its three plots (throughput against the plan, scores, each
// host's round-trip times with their spread and losses), in the units of
// their axes, and the lines of its list of benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/history_export.h"

namespace ulz {

enum class HistorySpan { Day, Week, Month, All };
inline constexpr HistorySpan kHistorySpans[] = {HistorySpan::Day, HistorySpan::Week,
                                                HistorySpan::Month, HistorySpan::All};
// "24 h", "7 jours", "30 jours", "Tout".
const char* historySpanCaption(HistorySpan span);

// The records of `view` that start within the span that ends at `nowUnixMs`
// (a record starting exactly at its beginning is in), in their order.
HistoryView historyWithin(const HistoryView& view, HistorySpan span, std::int64_t nowUnixMs);

// The time axis of the span: its start (the oldest record's start for
// "Tout", a day before `nowUnixMs` when there is none) to `nowUnixMs`.
struct TimeRange {
    std::int64_t fromUnixMs = 0;
    std::int64_t toUnixMs = 0;

    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};
TimeRange historyRange(const HistoryView& view, HistorySpan span, std::int64_t nowUnixMs);

struct PlotPoint {
    std::int64_t unixMs = 0;
    double value = 0;

    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};
using PlotLine = std::vector<PlotPoint>;

// The spread drawn around a host's median: these percentiles of the
// record's round-trip times (a folded record keeps them among its own).
inline constexpr int kBandLowPercentile = 10;
inline constexpr int kBandHighPercentile = 90;

struct HostPlot {
    std::string host;
    PlotLine median;    // ms, records with at least one reply
    PlotLine bandLow;   // ms, the same times as `median`
    PlotLine bandHigh;  // ms
    // Records with losses: at the median, or at 0 when nothing came back.
    PlotLine losses;

    friend bool operator==(const HostPlot&, const HostPlot&) = default;
};

struct HistoryPlots {
    // The throughput benchmark's FTP averages and its plan, in ko/s.
    PlotLine ftpDown, ftpUp, planDown, planUp;
    PlotLine lineZelk, debitZelk, pingZelk;
    std::vector<HostPlot> hosts;  // by host name

    std::size_t pointCount() const;
    friend bool operator==(const HistoryPlots&, const HistoryPlots&) = default;
};

// Every point sits at the start of its record. Failed benchmarks give none.
HistoryPlots historyPlots(const HistoryView& view);

// A host's plot for a span much longer than the plot is wide: cut into
// `columns` equal slices of the range, each slice with records gives one
// point at its first record's time, the median of its medians, the lowest
// low and the highest high of its band, and one loss mark (its first) when
// it lost probes. A plot of no more than two points a column is kept whole.
HostPlot thinnedHostPlot(const HostPlot& plot, const TimeRange& range, int columns);

// A rate caption in ko/s: "230,5ko/s" as it is, "1844kbps" divided by 8
// (the display unit of the moment the benchmark ran); nothing for "N/A".
std::optional<double> rateKoPerSecond(std::string_view caption);
// A plan rate in bits/s in ko/s: 1 ko is 1024 octets of 8 bits.
double planKoPerSecond(std::int64_t bitsPerSecond);

// What a failed benchmark's line shows in place of its scores.
inline constexpr const char* kFailedBenchScore = "Échec : non mesuré";

// One line of the list of benchmarks: "12/12/2026 17:04", "Ping" or
// "Débit", "1234 PingZelk" or "3920 LineZelk / 1550 DébitZelk", or for a
// failed benchmark kFailedBenchScore.
struct BenchRow {
    std::string date;
    std::string kind;
    std::string score;
    bool failed = false;

    friend bool operator==(const BenchRow&, const BenchRow&) = default;
};
BenchRow benchRow(const BenchRecord& record);
// The caption of the results window's score for a recorded benchmark, as
// the benchmark set it ("3920 LineZelk", "1234 PingZelk").
std::string benchScoreCaption(const BenchRecord& record);

}  // namespace ulz
