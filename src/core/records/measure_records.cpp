#include "core/records/measure_records.h"

#include <algorithm>
#include <string_view>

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
    // Whole hundredths, written exactly as floatToStr would write them.
    const std::int64_t hundredths = std::int64_t{sample} * ticksPerSecond;
    const std::uint64_t magnitude = hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths)
                                                   : static_cast<std::uint64_t>(hundredths);
    std::string text = (hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100);
    const auto cents = static_cast<unsigned>(magnitude % 100);
    if (cents != 0) {
        text += ',';
        text += static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0) text += static_cast<char>('0' + cents % 10);
    }
    return text;
}

std::string MeasureRecords::csv() const {
    // About 60 bytes a row.
    CsvText out(64 * (ping_.size() + traffic_.size() + 1));
    out.addRow({"Mesure", "Horodatage", csvField("Hôte"), "Aller-retour (ms)", "Descendant (ko/s)",
                "Montant (ko/s)"});
    std::vector<std::string> hostFields;
    for (const std::string& h : hosts_) hostFields.push_back(csvTextField(h));
    for (std::size_t i = 0; i < ping_.size(); ++i) {
        const PingRow& row = ping_[i];
        out.addRow({"ping", isoTimestamp(row.time), hostFields[row.host],
                    row.rttMs < 0 ? std::string() : intToStr(row.rttMs), "", ""});
    }
    for (std::size_t i = 0; i < traffic_.size(); ++i) {
        const TrafficRow& row = traffic_[i];
        out.addRow({"débit", isoTimestamp(row.time), "", "",
                    csvField(koPerSecondText(row.down, row.ticksPerSecond)),
                    csvField(koPerSecondText(row.up, row.ticksPerSecond))});
    }
    return out.text();
}

}  // namespace ulz
