/*
 * Keeps the samples of the statistics test, the analysis and the throughput benchmark in bounded
 * logs, and writes them all out as one CSV. Ping and probe rows hold their host and address as
 * indices into two shared tables, which indexIn extends on each add, so a name is stored once
 * however many rows use it. csv() quotes each table entry and works out its IP version once, then
 * each row picks its fields by index. The CSV lists the rows kind by kind, not merged by time.
 */
#include "core/records/measure_records.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/common/address_family.h"
#include "core/common/csv.h"
#include "core/common/number_text.h"
#include "core/common/time_text.h"
#include "core/latency/pinger.h"

namespace ulz {

namespace {

// The position of `text` in `table`, added at the end when new.
std::uint32_t indexIn(std::vector<std::string>& table, const std::string& text) {
    // Searches from the newest entry, and a hit maps back to its forward index: the last of three
    // entries gives rend - known - 1 = 3 - 1 = 2.
    const auto known = std::find(table.rbegin(), table.rend(), text);
    if (known != table.rend()) return static_cast<std::uint32_t>(table.rend() - known - 1);
    table.push_back(text);
    return static_cast<std::uint32_t>(table.size() - 1);
}

// The IP version of a numeric address, or nothing when no address is known.
std::string versionField(const std::string& address) {
    const auto version = versionOfAddress(address);
    return version ? versionName(*version) : "";
}

// "sonde repos", "rtt tcp upload", …: what a probe row measured, and when.
std::string probeMeasure(const ProbeRow& row) {
    // Phase None adds no suffix, so an echo probe between phases reads just "sonde" and a
    // connection row just "rtt tcp".
    std::string measure = row.connection ? "rtt tcp" : "sonde";
    switch (row.phase) {
        case LoadPhase::Idle:
            return measure + " repos";
        case LoadPhase::Download:
            return measure + " download";
        case LoadPhase::Upload:
            return measure + " upload";
        case LoadPhase::None:
            break;
    }
    return measure;
}

// Milliseconds to the microsecond, with the decimal comma.
std::string microsecondText(double ms) {
    // Rounds to whole microseconds first: 12.3456 ms gives 12346, written "12,346"; 12.05 ms gives
    // 12050, where to_string(1050).substr(1) keeps the leading zero as "050", trimmed to "12,05".
    // The only caller passes no negative time, so rest stays between 1 and 999.
    const auto us = static_cast<std::int64_t>(std::llround(ms * 1000));
    std::string text = intToStr(us / 1000);
    if (const std::int64_t rest = us % 1000; rest != 0) {
        std::string digits = std::to_string(1000 + rest).substr(1);
        while (digits.back() == '0') digits.pop_back();
        text += "," + digits;
    }
    return text;
}

}  // namespace

void MeasureRecords::addProbe(const WallTime& time, LoadPhase phase, std::optional<double> rttMs,
                              const std::string& host, const std::string& address) {
    // Measured times are clamped to 0 or more and a lost probe is stored as -1, so the sign alone
    // tells them apart in csv.
    probes_.push({time, phase, false, rttMs ? std::max(0.0, *rttMs) : -1.0, indexIn(hosts_, host),
                  indexIn(addresses_, address)});
}

void MeasureRecords::addConnectionRtt(const WallTime& time, LoadPhase phase, double rttMs) {
    // Connection rows store host and address 0 without touching the tables; csv never reads those
    // indices for them.
    probes_.push({time, phase, true, std::max(0.0, rttMs), 0, 0});
}

void MeasureRecords::addPing(const WallTime& time, const std::string& host, std::uint32_t rtt,
                             const std::string& address) {
    // Replies of kTimeoutMs or more are kept as -1, which csv writes as an empty round-trip field.
    const std::int32_t ms = rtt >= Pinger::kTimeoutMs ? -1 : static_cast<std::int32_t>(rtt);
    ping_.push({time, indexIn(hosts_, host), ms, indexIn(addresses_, address)});
}

void MeasureRecords::addTransfer(const WallTime& time, bool download, const std::string& host,
                                 const std::string& address) {
    transfers_.push({time, download, host, address});
}

void MeasureRecords::addTraffic(const WallTime& time, std::int32_t down, std::int32_t up,
                                std::int32_t ticksPerSecond) {
    traffic_.push({time, down, up, ticksPerSecond});
}

// The sample times the ticks per second is hundredths of a ko per second: 2305 at 10 ticks gives
// 23050, written "230,5"; 2345 at 1 tick gives "23,45"; 7 gives "0,07".
std::string koPerSecondText(std::int32_t sample, std::int32_t ticksPerSecond) {
    // Whole hundredths, written exactly as floatToStr would write them.
    const std::int64_t hundredths = std::int64_t{sample} * ticksPerSecond;
    // The product of two int32 values always fits in int64; the magnitude is taken unsigned so
    // that the sign is written once in front and the digits come from a non-negative value.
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
    CsvText out(72 * (ping_.size() + traffic_.size() + transfers_.size() + probes_.size() + 1));
    // Every row below passes eight fields, one per header column, leaving blank those its kind
    // does not measure.
    out.addRow({"Mesure", "Horodatage", csvField("Hôte"), "Aller-retour (ms)", "Descendant (ko/s)",
                "Montant (ko/s)", "Famille IP", "Adresse IP"});
    std::vector<std::string> hostFields;
    for (const std::string& h : hosts_) hostFields.push_back(csvTextField(h));
    std::vector<std::string> versionFields, addressFields;
    for (const std::string& a : addresses_) {
        versionFields.push_back(versionField(a));
        addressFields.push_back(csvTextField(a));
    }
    for (std::size_t i = 0; i < ping_.size(); ++i) {
        const PingRow& row = ping_[i];
        out.addRow({"ping", isoTimestamp(row.time), hostFields[row.host],
                    row.rttMs < 0 ? std::string() : intToStr(row.rttMs), "", "",
                    versionFields[row.address], addressFields[row.address]});
    }
    for (std::size_t i = 0; i < traffic_.size(); ++i) {
        const TrafficRow& row = traffic_[i];
        out.addRow({"débit", isoTimestamp(row.time), "", "",
                    csvField(koPerSecondText(row.down, row.ticksPerSecond)),
                    csvField(koPerSecondText(row.up, row.ticksPerSecond)), "", ""});
    }
    for (std::size_t i = 0; i < transfers_.size(); ++i) {
        const TransferRow& row = transfers_[i];
        // Transfers hold their names as strings, so their fields and IP version are made row by
        // row.
        out.addRow({row.download ? "download" : "upload", isoTimestamp(row.time),
                    csvTextField(row.host), "", "", "", versionField(row.address),
                    csvTextField(row.address)});
    }
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        const ProbeRow& row = probes_[i];
        const std::string rtt =
            row.rttMs < 0 ? std::string() : csvField(microsecondText(row.rttMs));
        if (row.connection) {
            out.addRow({probeMeasure(row), isoTimestamp(row.time), "", rtt, "", "", "", ""});
        } else {
            out.addRow({probeMeasure(row), isoTimestamp(row.time), hostFields[row.host], rtt, "",
                        "", versionFields[row.address], addressFields[row.address]});
        }
    }
    return out.text();
}

}  // namespace ulz
