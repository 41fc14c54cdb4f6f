/*
 * Tests the loaded-latency figures. Probes are tagged with the load phase they were sent in.
 * phaseFigures counts the probes sent and lost, and takes the median and the nearest-rank 90th
 * percentile of those that returned. loadedFigures compares a loaded phase with the idle one to
 * get the increase and, from ten probes sent, a grade from a fixed table. loadedLatencyLines
 * writes the report block. probeIntervalMs spaces the probes so their traffic stays below 1 % of
 * the slower direction.
 */
#include "core/latency/loaded_latency.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ulz {
namespace {

// Each bound belongs to the higher-increase grade: 5 is already A, 30 is B, 60 is C, 200 is D and
// 400 is F. Negative increases grade A+.
TEST(LoadedLatencyTest, GradesFollowTheIncreaseTable) {
    struct Case {
        double increase;
        const char* grade;
    };
    const Case cases[] = {
        {-12.0, "A+"}, {0.0, "A+"},  {4.9, "A+"},   {5.0, "A"},   {29.95, "A"},
        {30.0, "B"},   {59.9, "B"},  {60.0, "C"},   {199.9, "C"}, {200.0, "D"},
        {399.9, "D"},  {400.0, "F"}, {2500.0, "F"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(gradeText(gradeOfIncrease(c.increase)), c.grade) << c.increase;
    }
}

TEST(LoadedLatencyTest, ProbesStayBelowOnePercentOfTheSlowerDirection) {
    struct Case {
        std::int64_t down, up;
        int wireBytes;
        std::int64_t interval;
    };
    const Case cases[] = {
        // 74 bytes = 592 bits a probe: at 100 ms, 5920 bit/s, 1 % of 592000.
        {1000000000, 1000000000, 74, 100},
        {10000000000, 8000000000, 74, 100},
        {592000, 592000, 74, 101},  // exactly 1 % at 100 ms is not below it
        {8192000, 1536000, 74, 100},
        {2048000, 256000, 74, 232},
        // The simulated line's plan with the program's one-byte probes: over
        // IPv6 headers (options on Auto) and over IPv4.
        {2048000, 256000, 63, 197},
        {2048000, 256000, 43, 135},
        {512000, 128000, 74, 463},  // the upload binds, not the download
        {128000, 512000, 74, 463},
        {56000, 56000, 74, 1000},  // 1 % cannot be kept: one a second all the same
        {0, -5, 74, 1000},
        {512000, 128000, 94, 588},  // IPv6 headers
    };
    // The interval is the smallest whole number of milliseconds at which wireBytes*8 bits per
    // interval stays strictly below 1 % of the slower rate, kept between 100 and 1000 ms. For
    // 256000 bit/s, 1 % is 2560 bit/s; 592 bits need more than 231,25 ms, so 232. Rates of zero or
    // below give 1000.
    for (const Case& c : cases) {
        EXPECT_EQ(probeIntervalMs(c.down, c.up, c.wireBytes), c.interval) << c.down << "/" << c.up;
    }
    // The payload plus a fixed 42 bytes over IPv4 and 62 over IPv6: 32 gives 74 or 94, and 1 gives
    // 43 or 63.
    EXPECT_EQ(probeWireBytes(32, false), 74);
    EXPECT_EQ(probeWireBytes(32, true), 94);
    EXPECT_EQ(probeWireBytes(1, true), 63);
    EXPECT_EQ(probeWireBytes(1, false), 43);
}

TEST(LoadedLatencyTest, MedianAndNearestRankPercentile) {
    struct Case {
        std::vector<double> values;
        std::optional<double> median, p90;
    };
    // An even count averages the two middle values. The percentile takes sorted rank
    // ceil(90·n/100): for 11 values that is rank 10, giving 10. Empty input gives nullopt for
    // both.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{7}, 7, 7},
        {{30, 10}, 20, 30},
        {{5, 1, 3}, 3, 5},
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 5.5, 9},  // rank 9 of 10, not an interpolation
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 6, 10},
        {{20, 20, 20, 20, 20, 20, 20, 20, 20, 600}, 20, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(median(c.values), c.median) << c.values.size();
        EXPECT_EQ(nearestRankPercentile(c.values, 90), c.p90) << c.values.size();
    }
}

// A probe tagged None belongs to no phase. A reply over 2000 ms counts as lost, so the Download
// figures come from 180, 2000 and 220: median 220, 90th percentile rank 3, giving 2000.
TEST(LoadedLatencyTest, AProbeCountsInThePhaseItWasSentInAndLateRepliesAreLost) {
    const std::vector<Probe> probes = {
        {LoadPhase::Idle, 20.0},         {LoadPhase::Idle, 22.0},
        {LoadPhase::Idle, std::nullopt}, {LoadPhase::None, 900.0},
        {LoadPhase::Download, 180.0},    {LoadPhase::Download, 2000.0},
        {LoadPhase::Download, 2000.5},   {LoadPhase::Download, 220.0},
        {LoadPhase::Upload, 25.0},
    };
    const PhaseFigures idle = phaseFigures(probes, LoadPhase::Idle);
    EXPECT_EQ(idle.sent, 3);
    EXPECT_EQ(idle.lost, 1);
    EXPECT_EQ(idle.medianMs, 21.0);

    const PhaseFigures down = phaseFigures(probes, LoadPhase::Download);
    EXPECT_EQ(down.sent, 4);
    EXPECT_EQ(down.lost, 1);  // 2000 ms still counts, 2000.5 does not
    EXPECT_DOUBLE_EQ(down.lossPercent(), 25.0);
    EXPECT_EQ(down.medianMs, 220.0);
    EXPECT_EQ(down.p90Ms, 2000.0);

    // The increase is the loaded median minus the idle median, 220 − 21 = 199. The third argument
    // holds connection RTTs, whose median of 150 and 250 is 200.
    const LoadedFigures loaded = loadedFigures(idle, down, {150.0, 250.0});
    EXPECT_EQ(loaded.increaseMs, 199.0);
    EXPECT_FALSE(loaded.grade);  // four probes: too few for a grade
    EXPECT_EQ(loaded.connectionMedianMs, 200.0);

    EXPECT_EQ(phaseFigures(probes, LoadPhase::Upload).sent, 1);
    EXPECT_FALSE(loadedFigures(PhaseFigures{}, down, {}).grade);
}

// A phase too short for its queue to fill gets no grade: under ten probes
// sent, whatever came back.
TEST(LoadedLatencyTest, AGradeNeedsTenProbes) {
    struct Case {
        int sent, lost;
        const char* line;
    };
    const Case cases[] = {
        {1, 0,
         "médiane 150 ms, 90e centile 150 ms (1 sonde, pertes 0 %), hausse 130 ms, "
         "pas de note (trop peu de sondes)"},
        {9, 0,
         "médiane 150 ms, 90e centile 150 ms (9 sondes, pertes 0 %), hausse 130 ms, "
         "pas de note (trop peu de sondes)"},
        {10, 0,
         "médiane 150 ms, 90e centile 150 ms (10 sondes, pertes 0 %), hausse 130 ms, "
         "note C"},
        {10, 4,
         "médiane 150 ms, 90e centile 150 ms (10 sondes, pertes 40 %), hausse 130 ms, "
         "note C"},
        {200, 0,
         "médiane 150 ms, 90e centile 150 ms (200 sondes, pertes 0 %), hausse 130 ms, "
         "note C"},
    };
    // Ten idle probes at 20 ms give an idle median of 20, so every case has an increase of 150 −
    // 20 = 130, which is grade C.
    std::vector<Probe> idleProbes(10, Probe{LoadPhase::Idle, 20.0});
    const PhaseFigures idle = phaseFigures(idleProbes, LoadPhase::Idle);
    for (const Case& c : cases) {
        std::vector<Probe> probes;
        for (int i = 0; i < c.sent; ++i) {
            probes.push_back(
                {LoadPhase::Download, i < c.lost ? std::nullopt : std::optional<double>(150.0)});
        }
        const LoadedFigures down =
            loadedFigures(idle, phaseFigures(probes, LoadPhase::Download), {});
        EXPECT_EQ(down.grade.has_value(), c.sent >= 10) << c.sent;
        // The same figures serve as both loaded phases. Element 2 is the Download line, after the
        // heading and the idle line; a single probe is written in the singular.
        EXPECT_EQ(loadedLatencyLines(idle, down, down)[2], std::string("Download : ") + c.line);
    }
}

TEST(LoadedLatencyTest, TheReportBlock) {
    const std::vector<Probe> probes = {
        {LoadPhase::Idle, 20.04},     {LoadPhase::Idle, 20.3},
        {LoadPhase::Idle, 20.1},      {LoadPhase::Download, 400.0},
        {LoadPhase::Download, 380.0}, {LoadPhase::Download, std::nullopt},
    };
    const PhaseFigures idle = phaseFigures(probes, LoadPhase::Idle);
    const LoadedFigures down =
        loadedFigures(idle, phaseFigures(probes, LoadPhase::Download), {395.25});
    const LoadedFigures up = loadedFigures(idle, phaseFigures(probes, LoadPhase::Upload), {});
    EXPECT_EQ(loadedLatencyLines(idle, down, up),
              (std::vector<std::string>{
                  "Latence sous charge (hors certificat) :",
                  "Au repos : médiane 20,1 ms (3 sondes, pertes 0 %)",
                  "Download : médiane 390 ms, 90e centile 400 ms (3 sondes, pertes 33,3 %), "
                  "hausse 369,9 ms, pas de note (trop peu de sondes), RTT TCP 395,3 ms",
                  "Upload : aucune sonde, le transfert n'a rien transmis",
              }));
    // A transfer that moved data but ended before the probes' first tick.
    const LoadedFigures shortUp =
        loadedFigures(idle, phaseFigures(probes, LoadPhase::Upload), {}, true);
    // With the fourth argument true, an Upload phase with no probes gets the too-short text
    // instead of the nothing-sent text.
    EXPECT_EQ(loadedLatencyLines(idle, down, shortUp).back(),
              "Upload : aucune sonde, transfert trop court pour en envoyer une");
    // A reason replaces every phase line, leaving the heading and "Non mesurée :" followed by the
    // reason.
    EXPECT_EQ(loadedLatencyLines(idle, down, up, "pas de permission ICMP"),
              (std::vector<std::string>{"Latence sous charge (hors certificat) :",
                                        "Non mesurée : pas de permission ICMP"}));
}

}  // namespace
}  // namespace ulz
