// Latency under load: the figures of the echo probes that run beside the
// throughput benchmark, from its idle start through the download and the
// upload, and the grade of each loaded direction. Pure figures: the caller
// sends the probes, stamps them and tells when each phase starts and ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulz {

// Where the benchmark was when a probe went out. Between phases (the
// transfers' log-in, the gap between them) a probe belongs to none.
enum class LoadPhase { None, Idle, Download, Upload };

// The usual grade of the increase of latency under load over the idle
// latency: A+ below 5 ms, A below 30, B below 60, C below 200, D below 400,
// F from 400.
enum class LatencyGrade { APlus, A, B, C, D, F };

LatencyGrade gradeOfIncrease(double increaseMs);
const char* gradeText(LatencyGrade grade);

// A reply later than this counts as lost.
inline constexpr std::int64_t kProbeLostAfterMs = 2000;
inline constexpr std::int64_t kFastestProbeMs = 100;
inline constexpr std::int64_t kSlowestProbeMs = 1000;
// A loaded phase of fewer probes than this is not graded: a transfer that
// short ends before its queue has filled, so its grade would say more about
// the file's size than about the line.
inline constexpr int kFewestGradedProbes = 10;

// Bytes one echo request (or its reply) adds to an interface's octet
// counters: Ethernet header, IP header, ICMP header and data.
int probeWireBytes(int dataBytes, bool ipv6);

// Milliseconds between probes: every 100 ms, slowed down as far as needed
// for the probes to stay below 1 % of the plan's slower direction (requests
// go up, replies come down, both of the same size), but never slower than
// one a second. Rates in bits per second; a rate below 1 counts as 1.
std::int64_t probeIntervalMs(std::int64_t downRate, std::int64_t upRate, int wireBytes);

struct Probe {
    LoadPhase phase = LoadPhase::None;
    // Round-trip time in milliseconds; empty when lost (no reply, or a reply
    // later than kProbeLostAfterMs).
    std::optional<double> rttMs;
};

struct PhaseFigures {
    int sent = 0;
    int lost = 0;
    // Empty when no probe of the phase came back.
    std::optional<double> medianMs;
    std::optional<double> p90Ms;

    double lossPercent() const { return sent == 0 ? 0.0 : 100.0 * lost / sent; }
};

// Median: the middle value, or the mean of the two middle values of an even
// count. 90th percentile: the nearest rank, the value at position
// ceil(0.9 × count) of the sorted values.
std::optional<double> median(std::vector<double> values);
std::optional<double> nearestRankPercentile(std::vector<double> values, int percent);

PhaseFigures phaseFigures(const std::vector<Probe>& probes, LoadPhase phase);

// One loaded direction against the idle phase.
struct LoadedFigures {
    PhaseFigures probes;
    // Median of the transfer's own TCP round-trip samples, empty without any.
    std::optional<double> connectionMedianMs;
    // Loaded median minus idle median, empty when either is missing.
    std::optional<double> increaseMs;
    // Empty without an increase, or of a phase of fewer than kFewestGradedProbes probes.
    std::optional<LatencyGrade> grade;
    // The transfer moved data: without a probe, it was shorter than the
    // probes' interval rather than failed before its first byte.
    bool transferred = false;
};

LoadedFigures loadedFigures(const PhaseFigures& idle, const PhaseFigures& loaded,
                            const std::vector<double>& connectionRttMs, bool transferred = false);

// The block that follows the certificate line in the results window: a title,
// the idle median, then one line per direction. `unavailable` (why no probe
// could be sent) replaces the figures by one line.
std::vector<std::string> loadedLatencyLines(const PhaseFigures& idle, const LoadedFigures& download,
                                            const LoadedFigures& upload,
                                            const std::string& unavailable = {});

}  // namespace ulz
