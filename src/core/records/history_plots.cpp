/*
 * Turns history records into what the history window draws. historyWithin keeps a span's records,
 * and historyRange gives the time axis. historyPlots makes lines of rates, plans and scores from
 * successful benchmarks, and a median, band and losses per monitored host. thinnedHostPlot cuts a
 * host plot down to the columns on screen. The rest formats a benchmark's score caption and its
 * list row.
 */
#include "core/records/history_plots.h"

#include <algorithm>
#include <map>

#include "core/common/json.h"
#include "core/common/number_text.h"
#include "core/common/time_text.h"

namespace ulz {

namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;

// All has no length: nothing is filtered out, and the range comes from the records themselves.
std::optional<std::int64_t> spanMs(HistorySpan span) {
    switch (span) {
        case HistorySpan::Day:
            return 24 * kHourMs;
        case HistorySpan::Week:
            return 7 * 24 * kHourMs;
        case HistorySpan::Month:
            return 30 * 24 * kHourMs;
        case HistorySpan::All:
            break;
    }
    return std::nullopt;
}

// Gives the first figure of that name, or nothing.
std::optional<std::string> figure(const BenchRecord& r, std::string_view name) {
    for (const auto& [key, caption] : r.figures) {
        if (key == name) return caption;
    }
    return std::nullopt;
}

void addRate(PlotLine& line, const BenchRecord& r, std::string_view name) {
    if (const std::optional<std::string> caption = figure(r, name)) {
        // A caption that yields no rate adds no point.
        if (const std::optional<double> v = rateKoPerSecond(*caption)) {
            line.push_back({r.started.unixMs, *v});
        }
    }
}

void addScore(PlotLine& line, const BenchRecord& r, const std::optional<std::int32_t>& score) {
    if (score) line.push_back({r.started.unixMs, static_cast<double>(*score)});
}

}  // namespace

const char* historySpanCaption(HistorySpan span) {
    switch (span) {
        case HistorySpan::Day:
            return "24 h";
        case HistorySpan::Week:
            return "7 jours";
        case HistorySpan::Month:
            return "30 jours";
        case HistorySpan::All:
            break;
    }
    return "Tout";
}

HistoryView historyWithin(const HistoryView& view, HistorySpan span, std::int64_t nowUnixMs) {
    const std::optional<std::int64_t> length = spanMs(span);
    if (!length) return view;
    // Records that started at or after from are kept. With Day and now = 100000000 ms, from is
    // 13600000 ms.
    const std::int64_t from = nowUnixMs - *length;
    HistoryView within;
    for (const BenchRecord& b : view.benches) {
        if (b.started.unixMs >= from) within.benches.push_back(b);
    }
    for (const MonitorRecord& m : view.monitor) {
        if (m.time.unixMs >= from) within.monitor.push_back(m);
    }
    return within;
}

TimeRange historyRange(const HistoryView& view, HistorySpan span, std::int64_t nowUnixMs) {
    if (const std::optional<std::int64_t> length = spanMs(span)) {
        return {nowUnixMs - *length, nowUnixMs};
    }
    // For All, the range starts at the oldest record. It falls back to 24 h when no record is
    // older than now, which includes an empty history.
    std::int64_t from = nowUnixMs;
    for (const BenchRecord& b : view.benches) from = std::min(from, b.started.unixMs);
    for (const MonitorRecord& m : view.monitor) from = std::min(from, m.time.unixMs);
    if (from == nowUnixMs) from = nowUnixMs - 24 * kHourMs;
    return {from, nowUnixMs};
}

std::size_t HistoryPlots::pointCount() const {
    std::size_t n = ftpDown.size() + ftpUp.size() + planDown.size() + planUp.size() +
                    lineZelk.size() + debitZelk.size() + pingZelk.size();
    for (const HostPlot& h : hosts) {
        n += h.median.size() + h.bandLow.size() + h.bandHigh.size() + h.losses.size();
    }
    return n;
}

HistoryPlots historyPlots(const HistoryView& view) {
    HistoryPlots plots;
    for (const BenchRecord& b : view.benches) {
        // A failed benchmark's figures and scores are not the line's: it is
        // in the list, marked, and on no plot.
        if (!b.failure.empty()) continue;
        if (b.kind == BenchKind::Debit) {
            addRate(plots.ftpDown, b, "down.ftp");
            addRate(plots.ftpUp, b, "up.ftp");
            // A plan of 0 bit/s is no plan: nothing to compare with.
            if (b.planDown > 0)
                plots.planDown.push_back({b.started.unixMs, planKoPerSecond(b.planDown)});
            if (b.planUp > 0) plots.planUp.push_back({b.started.unixMs, planKoPerSecond(b.planUp)});
            addScore(plots.lineZelk, b, b.scoreLine);
            addScore(plots.debitZelk, b, b.scoreDebit);
        } else {
            addScore(plots.pingZelk, b, b.scorePing);
        }
    }
    std::map<std::string, HostPlot> hosts;
    for (const MonitorRecord& m : view.monitor) {
        // The map orders hosts by name; each host's points keep the records' order.
        HostPlot& h = hosts[m.host];
        const std::int64_t t = m.time.unixMs;
        if (m.medianMs) {
            h.median.push_back({t, *m.medianMs});
            // A record with a median but no times kept has no spread: a band of nil width.
            const bool spread = !m.rttsMs.empty();
            h.bandLow.push_back(
                {t, spread ? percentileOfSorted(m.rttsMs, kBandLowPercentile) : *m.medianMs});
            h.bandHigh.push_back(
                {t, spread ? percentileOfSorted(m.rttsMs, kBandHighPercentile) : *m.medianMs});
        }
        // A loss point sits at the record's median, or at 0 when the record has none.
        if (m.lost > 0) h.losses.push_back({t, m.medianMs.value_or(0.0)});
    }
    for (auto& [name, h] : hosts) {
        h.host = name;
        plots.hosts.push_back(std::move(h));
    }
    return plots;
}

HostPlot thinnedHostPlot(const HostPlot& plot, const TimeRange& range, int columns) {
    // A plot gets at most two points per column. A plot within that limit, or a columns value
    // below 1, is returned unchanged.
    const std::size_t limit = 2 * static_cast<std::size_t>(std::max(columns, 1));
    if (columns < 1 || (plot.median.size() <= limit && plot.losses.size() <= limit)) return plot;
    // The length is kept at 1 or more, so the division in slice never divides by zero.
    const std::int64_t length = std::max<std::int64_t>(range.toUnixMs - range.fromUnixMs, 1);
    const auto slice = [&](std::int64_t t) {
        const std::int64_t at = std::clamp<std::int64_t>(t - range.fromUnixMs, 0, length - 1);
        // Maps a time to a column from 0 to columns - 1. With a range of 0..1000 ms and 10
        // columns, t = 250 gives 2, and t = 1500 is clamped to 999, giving 9.
        return at * columns / length;
    };
    HostPlot thin;
    thin.host = plot.host;
    std::vector<double> medians;
    // Replaces the current column's placeholder median with the median of the medians gathered for
    // it.
    const auto close = [&] {
        if (medians.empty()) return;
        std::sort(medians.begin(), medians.end());
        const std::size_t n = medians.size();
        thin.median.back().value =
            n % 2 ? medians[n / 2] : (medians[n / 2 - 1] + medians[n / 2]) / 2;
        medians.clear();
    };
    std::int64_t current = -1;
    for (std::size_t i = 0; i < plot.median.size(); ++i) {
        const std::int64_t t = plot.median[i].unixMs;
        // A point with no band value uses its median as the band edge.
        const double low = i < plot.bandLow.size() ? plot.bandLow[i].value : plot.median[i].value;
        const double high =
            i < plot.bandHigh.size() ? plot.bandHigh[i].value : plot.median[i].value;
        // A new point opens whenever the column differs from the previous point's, at the time of
        // its first point. Points are therefore expected in time order.
        if (slice(t) != current) {
            close();
            current = slice(t);
            thin.median.push_back({t, 0});
            thin.bandLow.push_back({t, low});
            thin.bandHigh.push_back({t, high});
        }
        medians.push_back(plot.median[i].value);
        // The column's band widens to the lowest low and highest high of its points.
        thin.bandLow.back().value = std::min(thin.bandLow.back().value, low);
        thin.bandHigh.back().value = std::max(thin.bandHigh.back().value, high);
    }
    close();
    current = -1;
    for (const PlotPoint& loss : plot.losses) {
        // Only the first of consecutive losses in the same column is kept.
        if (slice(loss.unixMs) == current) continue;
        current = slice(loss.unixMs);
        thin.losses.push_back(loss);
    }
    return thin;
}

std::optional<double> rateKoPerSecond(std::string_view caption) {
    const std::optional<double> v = captionValue(caption);
    if (!v) return std::nullopt;
    // A caption ending in "kbps" is divided by 8, so 800 from such a caption gives 100. Any other
    // caption's value is kept as it is.
    const bool kbps = caption.size() >= 4 && caption.substr(caption.size() - 4) == "kbps";
    return kbps ? *v / 8 : *v;
}

double planKoPerSecond(std::int64_t bitsPerSecond) {
    // Divides by 8 to get bytes and by 1024 for ko: 8192000 bit/s gives 1000 ko/s.
    return static_cast<double>(bitsPerSecond) / (8.0 * 1024.0);
}

std::string benchScoreCaption(const BenchRecord& record) {
    if (record.kind == BenchKind::Ping) {
        return record.scorePing ? intToStr(*record.scorePing) + " PingZelk" : std::string();
    }
    // A throughput benchmark is captioned by its LineZelk score, or by nothing when it has none.
    return record.scoreLine ? intToStr(*record.scoreLine) + " LineZelk" : std::string();
}

BenchRow benchRow(const BenchRecord& record) {
    BenchRow row;
    row.date = frenchDateTime(record.started);
    row.failed = !record.failure.empty();
    if (record.kind == BenchKind::Ping) {
        row.kind = "Ping";
        row.score = benchScoreCaption(record);
    } else {
        row.kind = "Débit";
        row.score = benchScoreCaption(record);
        // The " / " separator appears only when a LineZelk caption precedes the DébitZelk score.
        if (record.scoreDebit) {
            row.score +=
                (row.score.empty() ? "" : " / ") + intToStr(*record.scoreDebit) + " DébitZelk";
        }
    }
    // A failed benchmark shows kFailedBenchScore, whatever scores it holds.
    if (row.failed) row.score = kFailedBenchScore;
    return row;
}

}  // namespace ulz
