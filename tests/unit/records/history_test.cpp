// The monitor's records: what one interval keeps, and what an hour of them
// becomes once folded.
#include "core/records/history.h"

#include <gtest/gtest.h>

#include <vector>

namespace ulz {
namespace {

TEST(HistoryTest, PercentilesInterpolateBetweenRanks) {
    struct Case {
        std::vector<float> sorted;
        int p;
        float expected;
    };
    const Case cases[] = {
        {{}, 50, 0.0f},
        {{7}, 0, 7.0f},
        {{7}, 100, 7.0f},
        {{10, 20}, 50, 15.0f},
        {{10, 20, 40}, 75, 30.0f},
        {{1, 2, 3, 4, 5}, 25, 2.0f},
        {{1, 2, 3, 4, 5}, 5, 1.2f},
        {{1, 2, 3, 4, 5}, 100, 5.0f},
        {{1, 2}, 150, 2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(percentileOfSorted(c.sorted, c.p), c.expected) << c.p;
    }
}

TEST(HistoryTest, AnIntervalKeepsItsSortedTimesItsMedianAndItsLosses) {
    const MonitorRecord r = monitorRecord({1000, 60}, "h", 300, 20, {30, 10, 20, 40});
    EXPECT_EQ(r.rttsMs, (std::vector<float>{10, 20, 30, 40}));
    EXPECT_EQ(r.probes, 20);
    EXPECT_EQ(r.lost, 16);
    EXPECT_EQ(r.medianMs, 25.0);

    const MonitorRecord silent = monitorRecord({1000, 60}, "h", 300, 20, {});
    EXPECT_EQ(silent.lost, 20);
    EXPECT_FALSE(silent.medianMs);
    // More replies than probes cannot be: the probes count them all.
    EXPECT_EQ(monitorRecord({}, "h", 300, 1, {5, 6}).probes, 2);
}

TEST(HistoryTest, AnHourFoldsIntoMedianOfMediansTotalsAndMergedSpread) {
    std::vector<MonitorRecord> hour;
    for (int i = 0; i < 12; ++i) {
        std::vector<float> rtts;
        for (int k = 0; k < 20; ++k) rtts.push_back(static_cast<float>(20 + i + k % 5));
        if (i == 3) rtts.resize(15);  // five lost
        hour.push_back(monitorRecord({3600000LL + i * 300000LL, 60}, "h", 300, 20, rtts));
    }
    hour.push_back(monitorRecord({3600000LL + 12 * 300000LL, 60}, "h", 300, 20, {}));  // all lost

    const MonitorRecord folded = foldHour({3600000, 60}, hour);
    EXPECT_EQ(folded.host, "h");
    EXPECT_EQ(folded.spanSeconds, kFoldedSpanSeconds);
    EXPECT_EQ(folded.probes, 13 * 20);
    EXPECT_EQ(folded.lost, 5 + 20);
    // Medians 22, 23, ... 33: the silent interval has none.
    EXPECT_EQ(folded.medianMs, 27.5);
    ASSERT_EQ(folded.rttsMs.size(), static_cast<std::size_t>(kFoldedPercentiles));
    EXPECT_FLOAT_EQ(folded.rttsMs.front(), 20.0f);
    EXPECT_FLOAT_EQ(folded.rttsMs.back(), 35.0f);

    // Folding a folded hour again changes nothing.
    const MonitorRecord again = foldHour({3600000, 60}, {folded});
    EXPECT_EQ(again.rttsMs, folded.rttsMs);
    EXPECT_EQ(again.probes, folded.probes);
    EXPECT_EQ(again.lost, folded.lost);
    EXPECT_EQ(again.medianMs, folded.medianMs);
}

}  // namespace
}  // namespace ulz
