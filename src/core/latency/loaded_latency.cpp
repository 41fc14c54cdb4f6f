/*
 * Derives the loaded-latency figures and the report lines that show them. phaseFigures splits the
 * probes of one phase into answered and lost, then takes their median and 90th percentile.
 * loadedFigures compares a loaded phase with the idle one and grades the increase.
 * loadedLatencyLines and directionLine turn the results into text with the program's decimal
 * comma. probeWireBytes and probeIntervalMs size the probing so that it stays under 1 % of the
 * slower rate.
 */
#include "core/latency/loaded_latency.h"

#include <algorithm>
#include <cmath>

#include "core/common/number_text.h"

namespace ulz {

LatencyGrade gradeOfIncrease(double increaseMs) {
    // Each bound is exclusive: an increase of exactly 30 ms gets B, not A, and a NaN fails every
    // test and gets F.
    if (increaseMs < 5) return LatencyGrade::APlus;
    if (increaseMs < 30) return LatencyGrade::A;
    if (increaseMs < 60) return LatencyGrade::B;
    if (increaseMs < 200) return LatencyGrade::C;
    if (increaseMs < 400) return LatencyGrade::D;
    return LatencyGrade::F;
}

const char* gradeText(LatencyGrade grade) {
    switch (grade) {
        case LatencyGrade::APlus:
            return "A+";
        case LatencyGrade::A:
            return "A";
        case LatencyGrade::B:
            return "B";
        case LatencyGrade::C:
            return "C";
        case LatencyGrade::D:
            return "D";
        case LatencyGrade::F:
            return "F";
    }
    return "?";
}

int probeWireBytes(int dataBytes, bool ipv6) {
    constexpr int kEthernet = 14;
    constexpr int kIcmp = 8;
    // Header bytes plus data, with negative data counting as 0: 32 data bytes over IPv4 give 14 +
    // 20 + 8 + 32 = 74.
    return kEthernet + (ipv6 ? 40 : 20) + kIcmp + std::max(0, dataBytes);
}

std::int64_t probeIntervalMs(std::int64_t downRate, std::int64_t upRate, int wireBytes) {
    // The slower direction sets the pace; a rate of 0 or less counts as 1 so that the division
    // stays defined.
    const long double slower =
        static_cast<long double>(std::max<std::int64_t>(1, std::min(downRate, upRate)));
    // bits per probe × 1000 ms / interval < 1 % of the rate.
    const long double needed = static_cast<long double>(wireBytes) * 8 * 1000 * 100 / slower;
    // Floor plus one puts the interval strictly above the one needed: 74 bytes at a slower rate of
    // 1 000 000 give 59.2, hence 60 ms, before the clamp.
    const auto interval = static_cast<std::int64_t>(std::floor(needed)) + 1;
    return std::clamp(interval, kFastestProbeMs, kSlowestProbeMs);
}

std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    // An even count averages the two middle values, so 1, 2, 3, 4 give 2.5.
    return (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<double> nearestRankPercentile(std::vector<double> values, int percent) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    // ceil(p × n / 100) in whole numbers, so 90 % of 10 is exactly rank 9.
    const std::size_t rank = (static_cast<std::size_t>(percent) * values.size() + 99) / 100;
    // The clamp turns rank 0, which a percent of 0 gives, into the smallest value; a single value
    // always gives rank 1.
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

PhaseFigures phaseFigures(const std::vector<Probe>& probes, LoadPhase phase) {
    PhaseFigures f;
    std::vector<double> rtts;
    for (const Probe& p : probes) {
        if (p.phase != phase) continue;
        ++f.sent;
        // A probe with no answer, or one slower than kProbeLostAfterMs, counts as lost; sent
        // counts both kinds.
        if (p.rttMs && *p.rttMs <= static_cast<double>(kProbeLostAfterMs)) {
            rtts.push_back(*p.rttMs);
        } else {
            ++f.lost;
        }
    }
    f.medianMs = median(rtts);
    // median works on its own copy, so it must run before rtts is moved here; the two results are
    // empty together or set together.
    f.p90Ms = nearestRankPercentile(std::move(rtts), 90);
    return f;
}

LoadedFigures loadedFigures(const PhaseFigures& idle, const PhaseFigures& loaded,
                            const std::vector<double>& connectionRttMs, bool transferred) {
    LoadedFigures f;
    f.probes = loaded;
    f.connectionMedianMs = median(connectionRttMs);
    f.transferred = transferred;
    if (idle.medianMs && loaded.medianMs) {
        f.increaseMs = *loaded.medianMs - *idle.medianMs;
        // The grade needs enough probes sent, lost ones included; below that, the increase is
        // reported without a grade.
        if (loaded.sent >= kFewestGradedProbes) f.grade = gradeOfIncrease(*f.increaseMs);
    }
    return f;
}

namespace {

// Milliseconds to a tenth, with the program's decimal comma.
std::string msText(double ms) {
    // Rounded to a tenth first, so 12.34 gives "12,3 ms".
    return floatToStr(std::round(ms * 10) / 10) + " ms";
}

std::string percentText(double percent) {
    return floatToStr(std::round(percent * 10) / 10) + " %";
}

std::string probesText(int sent) {
    return intToStr(sent) + (sent <= 1 ? " sonde" : " sondes");
}

std::string directionLine(const char* name, const LoadedFigures& f) {
    std::string line = std::string(name) + " : ";
    if (f.probes.sent == 0) {
        // A transfer that failed before its first byte has no loaded phase;
        // one that ended before the first tick of the probes had one too
        // short to measure.
        return line + (f.transferred ? "aucune sonde, transfert trop court pour en envoyer une"
                                     : "aucune sonde, le transfert n'a rien transmis");
    }
    if (!f.probes.medianMs) {
        return line + "aucune réponse (" + probesText(f.probes.sent) + ")";
    }
    // p90Ms is set whenever medianMs is, because both come from the same answered probes.
    line += "médiane " + msText(*f.probes.medianMs) + ", 90e centile " + msText(*f.probes.p90Ms) +
            " (" + probesText(f.probes.sent) + ", pertes " + percentText(f.probes.lossPercent()) +
            ")";
    if (f.increaseMs) {
        line += ", hausse " + msText(*f.increaseMs) + ", ";
        line += f.grade ? std::string("note ") + gradeText(*f.grade)
                        : std::string("pas de note (trop peu de sondes)");
    }
    if (f.connectionMedianMs) line += ", RTT TCP " + msText(*f.connectionMedianMs);
    return line;
}

}  // namespace

std::vector<std::string> loadedLatencyLines(const PhaseFigures& idle, const LoadedFigures& download,
                                            const LoadedFigures& upload,
                                            const std::string& unavailable) {
    std::vector<std::string> lines{"Latence sous charge (hors certificat) :"};
    // A non-empty reason replaces all the figures with one line after the heading.
    if (!unavailable.empty()) {
        lines.push_back("Non mesurée : " + unavailable);
        return lines;
    }
    if (idle.medianMs) {
        lines.push_back("Au repos : médiane " + msText(*idle.medianMs) + " (" +
                        probesText(idle.sent) + ", pertes " + percentText(idle.lossPercent()) +
                        ")");
    } else {
        lines.push_back("Au repos : aucune réponse (" + probesText(idle.sent) + ")");
    }
    lines.push_back(directionLine("Download", download));
    lines.push_back(directionLine("Upload", upload));
    return lines;
}

}  // namespace ulz
