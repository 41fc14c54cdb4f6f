// The warning of a line that gives much less than its plan: after each
// throughput benchmark, whether the download's FTP average stayed under a
// share of the plan's download rate in each of the last N benchmarks, and
// what the desktop or the terminal then says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/history.h"

namespace ulz {

class App;

// The option in perso.ini, section "perso": "alerte" 1 on, 0 or absent off;
// the share of the plan in percent and the number of benchmarks in a row,
// kept as typed.
inline constexpr const char* kDownAlertKey = "alerte";
inline constexpr const char* kDownAlertPercentKey = "alerte_seuil";
inline constexpr const char* kDownAlertCountKey = "alerte_fois";
inline constexpr std::int32_t kDefaultAlertPercent = 50;
inline constexpr std::int32_t kDefaultAlertCount = 3;
// The largest values the option takes: a share above the plan says nothing
// of a line falling short of it, and the runs are read back from the history.
inline constexpr std::int32_t kMaxAlertPercent = 100;
inline constexpr std::int32_t kMaxAlertCount = 100;

struct DownAlertRule {
    std::int32_t percent = kDefaultAlertPercent;
    std::int32_t count = kDefaultAlertCount;

    friend bool operator==(const DownAlertRule&, const DownAlertRule&) = default;
};

// The rule from the option's two texts. A text that is not a whole number
// from 1 to its largest value gives that value's default, as a rate edit
// that holds no usable rate gives the default rate.
DownAlertRule downAlertRule(std::string_view percentText, std::string_view countText);

// The share of its plan, in percent, that the download of a throughput
// benchmark reached: its FTP average against its own plan's download rate.
// Nothing when it has no download average (the transfer never ran) or no plan.
std::optional<double> downPlanShare(const BenchRecord& run);

struct DownAlert {
    std::string title;
    std::string body;

    friend bool operator==(const DownAlert&, const DownAlert&) = default;
};

// `runs`: the last throughput benchmarks, oldest first, the one that just
// ended last. The warning when each of the last `rule.count` runs reached
// less than `rule.percent` % of its plan; nothing when one of them reached
// it, has no download average, or when there are fewer runs than that.
std::optional<DownAlert> downAlert(const DownAlertRule& rule, const std::vector<BenchRecord>& runs);

// The runs the rule looks at after `current` ended: the newest `count` of
// `stored` (the history's, oldest first, which holds `current` when it was
// written) and `current` last, counted once.
std::vector<BenchRecord> runsEndingWith(std::vector<BenchRecord> stored, const BenchRecord& current,
                                        int count);

// After a throughput benchmark is recorded: when the option is on, reads the
// runs before it from the history and gives the warning to the notifier.
// Without a history only `current` is known, so only a rule of one
// benchmark can hold.
void warnIfDownBelowPlan(App& app, const BenchRecord& current);

}  // namespace ulz
