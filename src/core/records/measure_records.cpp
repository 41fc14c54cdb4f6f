#include "core/records/measure_records.h"

#include <algorithm>

#include "core/common/csv.h"
#include "core/common/number_text.h"
#include "core/common/time_text.h"
#include "core/latency/pinger.h"

namespace ulz {

void MeasureRecords::addPing(const WallTime& time, const std::string& host, std::uint32_t rtt) {
    auto known = std::find(hosts_.rbegin(), hosts_.rend(), host);
    std::uint32_t index;
    if (known != hosts_.rend()) {
        index = static_cast<std::uint32_t>(hosts_.rend() - known - 1);
    } else {
        index = static_cast<std::uint32_t>(hosts_.size());
        hosts_.push_back(host);
    }
    const std::int32_t ms = rtt >= Pinger::kTimeoutMs ? -1 : static_cast<std::int32_t>(rtt);
    ping_.push({time, index, ms});
}

void MeasureRecords::addTraffic(const WallTime& time, std::int32_t down, std::int32_t up,
                                std::int32_t ticksPerSecond) {
    traffic_.push({time, down, up, ticksPerSecond});
}

std::string koPerSecondText(std::int32_t sample, std::int32_t ticksPerSecond) {
    const std::int64_t hundredths = std::int64_t{sample} * ticksPerSecond;
    return floatToStr(static_cast<double>(hundredths) / 100);
}

std::string MeasureRecords::csv() const {
    CsvText out;
    out.addRow({"Mesure", "Horodatage", csvField("Hôte"), "Aller-retour (ms)", "Descendant (ko/s)",
                "Montant (ko/s)"});
    for (std::size_t i = 0; i < ping_.size(); ++i) {
        const PingRow& row = ping_[i];
        out.addRow({"ping", isoTimestamp(row.time), csvTextField(host(row)),
                    row.rttMs < 0 ? std::string() : intToStr(row.rttMs), "", ""});
    }
    for (std::size_t i = 0; i < traffic_.size(); ++i) {
        const TrafficRow& row = traffic_[i];
        out.addRow({csvField("débit"), isoTimestamp(row.time), "", "",
                    csvField(koPerSecondText(row.down, row.ticksPerSecond)),
                    csvField(koPerSecondText(row.up, row.ticksPerSecond))});
    }
    return out.text();
}

}  // namespace ulz
