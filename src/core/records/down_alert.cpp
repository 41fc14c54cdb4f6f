/*
 * Warns the user when the latest throughput benchmarks measured a download below a chosen share of
 * the subscribed plan. warnIfDownBelowPlan reads the rule from the options and gathers the last
 * stored benchmarks. runsEndingWith puts the current run at the end, once. downAlert warns only
 * when every one of the last count runs falls under the share. A missing or unreadable download
 * figure, or a plan of zero or less, never counts as under.
 */
#include "core/records/down_alert.h"

#include <cmath>

#include "core/app.h"
#include "core/common/number_text.h"
#include "core/records/history_plots.h"

namespace ulz {

namespace {

// Text that does not parse, or parses outside 1 to max, gives def. With max 100, "0" and "150"
// give def, while "80" gives 80.
std::int32_t wholeIn(std::string_view text, std::int32_t max, std::int32_t def) {
    const std::int32_t v = strToIntDef(text, def);
    return v >= 1 && v <= max ? v : def;
}

const std::string* figureOf(const BenchRecord& run, std::string_view name) {
    for (const auto& [key, caption] : run.figures) {
        if (key == name) return &caption;
    }
    return nullptr;
}

// Two decimals cut with floor, as the program shows its figures.
std::string shareText(double share) {
    // 87.456 gives floor(8745.6) / 100 = 87.45, so the share shown is never higher than measured.
    return floatToStr(std::floor(share * 100) / 100) + " %";
}

// The download's FTP average of a throughput benchmark, in ko/s.
std::optional<double> downKo(const BenchRecord& run) {
    if (run.kind != BenchKind::Debit) return std::nullopt;
    const std::string* caption = figureOf(run, "down.ftp");
    return caption ? rateKoPerSecond(*caption) : std::nullopt;
}

// Compared as products, not as a quotient, so that a run exactly at the
// share is not under it for a rounding of the division.
bool underShare(const BenchRecord& run, std::int32_t percent) {
    const std::optional<double> ko = downKo(run);
    // With a plan of 500 ko/s and 80 %, a download of 400 ko/s gives 40000 < 40000, which is
    // false, so it is not under.
    return ko && run.planDown > 0 && *ko * 100 < percent * planKoPerSecond(run.planDown);
}

// The same benchmark, as the history gives it back: by its times and its
// certificate rather than by every field, which a store may keep otherwise.
bool sameRun(const BenchRecord& a, const BenchRecord& b) {
    return a.kind == b.kind && a.started == b.started && a.ended == b.ended &&
           a.certificate == b.certificate;
}

}  // namespace

DownAlertRule downAlertRule(std::string_view percentText, std::string_view countText) {
    return {wholeIn(percentText, kMaxAlertPercent, kDefaultAlertPercent),
            wholeIn(countText, kMaxAlertCount, kDefaultAlertCount)};
}

std::optional<double> downPlanShare(const BenchRecord& run) {
    const std::optional<double> ko = downKo(run);
    if (!ko || run.planDown <= 0) return std::nullopt;
    return *ko / planKoPerSecond(run.planDown) * 100;
}

std::optional<DownAlert> downAlert(const DownAlertRule& rule,
                                   const std::vector<BenchRecord>& runs) {
    // A count below 1, or fewer runs than the count, never alerts, since the streak cannot be
    // shown.
    if (rule.count < 1 || runs.size() < static_cast<std::size_t>(rule.count)) {
        return std::nullopt;
    }
    for (auto run = runs.end() - rule.count; run != runs.end(); ++run) {
        if (!underShare(*run, rule.percent)) return std::nullopt;
    }
    const BenchRecord& last = runs.back();
    const std::string threshold = intToStr(rule.percent) + " % du forfait";
    // Both dereferences hold because the last run passed underShare, which needs a download figure
    // and a positive plan.
    const std::string measured = *figureOf(last, "down.ftp") + ", soit " +
                                 shareText(*downPlanShare(last)) + " de " +
                                 intToStr(last.planDown) + " bps";
    DownAlert alert;
    alert.title = "Débit descendant sous le forfait";
    if (rule.count == 1) {
        alert.body = "Le dernier benchmark de débit a mesuré un débit descendant sous " +
                     threshold + " : " + measured + ".";
    } else {
        alert.body = "Les " + intToStr(rule.count) +
                     " derniers benchmarks de débit ont mesuré un débit descendant sous " +
                     threshold + " ; le dernier : " + measured + ".";
    }
    return alert;
}

std::vector<BenchRecord> runsEndingWith(std::vector<BenchRecord> stored, const BenchRecord& current,
                                        int count) {
    // recordBench adds the current run to the history before warning, so it may already be stored;
    // removing it makes it count once.
    std::erase_if(stored, [&current](const BenchRecord& r) { return sameRun(r, current); });
    stored.push_back(current);
    // A negative count keeps every run; otherwise only the last count remain, the current one
    // included.
    if (count >= 0 && stored.size() > static_cast<std::size_t>(count)) {
        stored.erase(stored.begin(), stored.end() - count);
    }
    return stored;
}

void warnIfDownBelowPlan(App& app, const BenchRecord& current) {
    const std::optional<DownAlertRule> rule = app.Opts.downAlert();
    Notifier* notifier = app.services.notifier;
    if (!rule || !notifier) return;
    std::vector<BenchRecord> stored;
    // Without a history store only the current run is seen, so a rule asking for more than one run
    // never fires.
    if (HistoryStore* history = app.services.history) {
        stored = history->lastBenches(BenchKind::Debit, rule->count);
    }
    const std::vector<BenchRecord> runs = runsEndingWith(std::move(stored), current, rule->count);
    if (const std::optional<DownAlert> alert = downAlert(*rule, runs)) {
        notifier->notify(alert->title, alert->body);
    }
}

}  // namespace ulz
