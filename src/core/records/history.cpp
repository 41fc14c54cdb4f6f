/*
 * Builds monitor records from the round-trip times of their replies and folds the records of one
 * hour into one. monitorRecord sorts the times first, because the median and percentileOfSorted
 * both expect sorted values. foldHour sums probes and losses, takes the median of the records'
 * medians, merges all kept times and keeps 21 percentiles of the merge.
 */
#include "core/records/history.h"

#include <algorithm>
#include <cmath>

namespace ulz {

const char* benchKindName(BenchKind kind) {
    return kind == BenchKind::Ping ? "ping" : "debit";
}

namespace {

// Takes its vector by value, so sorting leaves the caller's values as they were. An empty input
// gives nothing. An even count averages the middle pair: {3, 1, 4, 2} sorts to 1, 2, 3, 4 and
// gives (2 + 3) / 2 = 2.5.
std::optional<double> medianOf(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

float percentileOfSorted(const std::vector<float>& sorted, int p) {
    if (sorted.empty()) return 0.0f;
    // p is clamped to 0..100, then scaled over the size - 1 gaps between ranks. With 5 values and
    // p = 30 the rank is 1.2, so the result is sorted[1] + 0.2 * (sorted[2] - sorted[1]). With p =
    // 100, below is the last index, and the min on the next line keeps above on it too.
    const double rank = std::clamp(p, 0, 100) / 100.0 * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double part = rank - static_cast<double>(below);
    return static_cast<float>(sorted[below] + part * (sorted[above] - sorted[below]));
}

MonitorRecord monitorRecord(const WallTime& time, std::string host, std::int32_t spanSeconds,
                            std::int32_t probes, std::vector<float> replyRttsMs) {
    MonitorRecord r;
    r.time = time;
    r.host = std::move(host);
    r.spanSeconds = spanSeconds;
    std::sort(replyRttsMs.begin(), replyRttsMs.end());
    // Probes are raised to at least the number of replies, so lost never goes below zero: 3 probes
    // with 4 replies give probes 4 and lost 0.
    r.probes = std::max<std::int32_t>(probes, static_cast<std::int32_t>(replyRttsMs.size()));
    r.lost = r.probes - static_cast<std::int32_t>(replyRttsMs.size());
    // The median is taken from a double copy of the sorted times, before the vector is moved into
    // the record.
    r.medianMs = medianOf(std::vector<double>(replyRttsMs.begin(), replyRttsMs.end()));
    r.rttsMs = std::move(replyRttsMs);
    return r;
}

MonitorRecord foldHour(const WallTime& hourStart, const std::vector<MonitorRecord>& records) {
    MonitorRecord folded;
    folded.time = hourStart;
    folded.spanSeconds = kFoldedSpanSeconds;
    std::vector<double> medians;
    std::vector<float> merged;
    for (const MonitorRecord& r : records) {
        // The folded record takes the first non-empty host among the records.
        if (folded.host.empty()) folded.host = r.host;
        folded.probes += r.probes;
        folded.lost += r.lost;
        // Records without a median add nothing here. If none of them has one, the folded median is
        // empty.
        if (r.medianMs) medians.push_back(*r.medianMs);
        merged.insert(merged.end(), r.rttsMs.begin(), r.rttsMs.end());
    }
    folded.medianMs = medianOf(std::move(medians));
    // When no record kept any time, the folded record keeps no percentiles.
    if (!merged.empty()) {
        std::sort(merged.begin(), merged.end());
        folded.rttsMs.reserve(kFoldedPercentiles);
        for (int i = 0; i < kFoldedPercentiles; ++i) {
            // i * 5 gives the percentiles 0, 5, ... 100 for the 21 points.
            folded.rttsMs.push_back(percentileOfSorted(merged, i * 5));
        }
    }
    return folded;
}

}  // namespace ulz
