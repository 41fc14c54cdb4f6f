/*
 * Tests the ping graph and the Canvas it draws on. The graph fixture writes ping samples straight
 * into the form, newest first, and then calls a change handler or the graph timer so that the
 * graph is redrawn. Each picture column is then read back, top to bottom, as runs of one colour.
 * The Canvas tests check line drawing by itself: the end point is left out, and any part outside
 * the picture is clipped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fakes.h"

namespace ulz {
namespace {

// Colour of the samples from 51 to 100 ms in the cases below.
constexpr Rgb kYellow{255, 255, 0};

class PingGraphTest : public ::testing::Test {
protected:
    // program is declared before form, so it is built first; form binds to the Form1 that
    // program.start() returns.
    PingGraphTest() : form(program.start().Form1) {}

    // Puts samples newest first, as the collection ticks leave them.
    void setSamples(const std::vector<std::int32_t>& newestFirst) {
        // Only the first newestFirst.size() slots are written; index 0 is the newest, and every
        // later slot keeps its old value.
        for (std::size_t i = 0; i < newestFirst.size(); ++i)
            form.ping.pingSamples[i] = newestFirst[i];
    }
    void manualScale(int position) {
        form.tbEch.position = position;
        // Setting the position alone does not redraw; the tests depend on the change handler
        // running here.
        form.tbEchChange();
    }
    // The colours of column x from the top row down, as runs: {colour, rows}.
    std::vector<std::pair<Rgb, int>> column(int x) const {
        std::vector<std::pair<Rgb, int>> runs;
        for (int y = 0; y < form.pingraph.height(); ++y) {
            const Rgb c = form.pingraph.pixel(x, y);
            if (runs.empty() || !(runs.back().first == c)) runs.push_back({c, 0});
            ++runs.back().second;
        }
        return runs;
    }
    using Runs = std::vector<std::pair<Rgb, int>>;

    test::FakeProgram program;
    MainForm& form;
};

TEST_F(PingGraphTest, BlankUntilAScaleIsSet) {
    setSamples({50, 1000, 20});
    // With no scale chosen, a graph tick leaves every pixel as background.
    form.tmGraphTimer();
    for (const Rgb& p : form.pingraph.pixels()) ASSERT_EQ(p, kWhite);
}

struct ColourCase {
    std::int32_t sample;
    Rgb colour;
    int barRows;  // rows from the bottom in the sample's colour
};

TEST_F(PingGraphTest, ColoursAndHeightsOfTheColumns) {
    // Position 20: the full height stands for 200 ms.
    const ColourCase cases[] = {{50, kGreen, 29}, {51, kYellow, 30}, {100, kYellow, 59},
                                {101, kRed, 60},  {0, kGreen, 0},    {1000, kRed, 119}};
    std::vector<std::int32_t> samples;
    for (const auto& c : cases) samples.push_back(c.sample);
    setSamples(samples);
    manualScale(20);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ColourCase& c = cases[i];
        // The newest sample is in the rightmost column, 374, and each older one is one column to
        // its left.
        const int x = 374 - static_cast<int>(i);
        Runs expected;
        // An empty run is never pushed, so a full or empty bar is a single run.
        if (c.barRows < 119) expected.push_back({kWhite, 119 - c.barRows});
        if (c.barRows > 0) expected.push_back({c.colour, c.barRows});
        EXPECT_EQ(column(x), expected) << "sample " << c.sample;
    }
    // Nothing older was sampled: the rest of the graph is background.
    EXPECT_EQ(column(0), (Runs{{kWhite, 119}}));
}

TEST_F(PingGraphTest, TwoSamplesPerColumnAtTheLongerSpan) {
    setSamples({40, 1000, 30, 30});
    manualScale(100);  // full height 1000 ms
    form.tbHech.position = 750;
    form.tbHechChange();
    // Mean of 40 and 1000 truncated: 520, red, 119 - 520 * 0.119 -> row 57 is the top.
    EXPECT_EQ(column(374), (Runs{{kWhite, 58}, {kRed, 61}}));
    // The older pair averages to 30, and 30 × 0.119 = 3.57 truncates to 3 green rows.
    EXPECT_EQ(column(373), (Runs{{kWhite, 116}, {kGreen, 3}}));
}

TEST_F(PingGraphTest, SameRatioSamePicture) {
    std::vector<std::int32_t> samples;
    for (int i = 0; i < 800; ++i) samples.push_back(i % 150);
    // The samples repeat with a period of 150 ms, so any change in how samples map to columns
    // shows in the picture.
    setSamples(samples);
    manualScale(15);
    form.tbHech.position = 375;
    form.tbHechChange();
    const auto at375 = form.pingraph.pixels();
    form.tbHech.position = 749;
    form.tbHechChange();
    // Every span from 375 through 749 draws the same picture; at 750 two samples share a column,
    // as the previous test shows.
    EXPECT_EQ(form.pingraph.pixels(), at375);
    form.tbHech.position = 750;
    form.tbHechChange();
    EXPECT_NE(form.pingraph.pixels(), at375);
}

TEST_F(PingGraphTest, ManualScaleFillsTheColumnAboveItsRange) {
    form.autoech.checked = false;
    setSamples({60});
    manualScale(5);  // full height 50 ms
    // A 60 ms sample over a 50 ms full height is clipped to all 119 rows and stays yellow, as its
    // value decides.
    EXPECT_EQ(column(374), (Runs{{kYellow, 119}}));
}

TEST_F(PingGraphTest, AutomaticScalePutsTheWindowMaximumJustUnderTheTop) {
    form.Button1Click();
    for (const std::uint32_t rtt : {30u, 80u, 950u}) {
        form.PingCollectTimer();
        program.pinger.reply(rtt);
    }
    form.tmGraphTimer();
    EXPECT_EQ(column(374), (Runs{{kRed, 119}}));  // the time-out fills its column
    // The older samples are two columns left of the newest one. With the 80 ms window maximum as
    // full scale, its bar is 118 rows high, and a single white row remains on top.
    EXPECT_EQ(column(374 - 2), (Runs{{kWhite, 1}, {kYellow, 118}}));  // the 80 ms maximum
}

TEST(Canvas, LinesLeaveOutTheirEndPointAndClip) {
    Canvas c(4, 3);
    c.setPenColor(kRed);
    c.moveTo(0, 0);
    c.lineTo(3, 0);
    EXPECT_EQ(c.pixel(2, 0), kRed);
    EXPECT_EQ(c.pixel(3, 0), kWhite);
    c.moveTo(1, 1000000);
    // Coordinates a million rows outside the picture are clipped, so the whole column is painted.
    c.lineTo(1, -1000000);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(c.pixel(1, y), kRed);
    c.setPenColor(kGreen);
    c.moveTo(-5, -5);
    c.lineTo(10, 10);
    EXPECT_EQ(c.pixel(0, 0), kGreen);
    EXPECT_EQ(c.pixel(2, 2), kGreen);
}

// A vertical line paints the rows from its start up to its end, the end left
// out, inside the picture only.
TEST(Canvas, VerticalLinesPaintFromTheStartToBeforeTheEnd) {
    struct Case {
        int x, from, to;
    };
    const Case cases[] = {
        {1, 0, 3},
        {1, 3, 0},
        {1, 2, 2},
        {0, -7, 2},
        {3, 1, 40},
        {2, 40, -40},
        {2, -1, 3},
        {2, 3, -1},
        {2, 4, 3},
        {2, -3, -1},
        {-1, 0, 3},
        {4, 0, 3},
        {1, 2000000000, -2000000000},
    };
    constexpr int kW = 4, kH = 4;
    for (const Case& c : cases) {
        Canvas canvas(kW, kH);
        canvas.setPenColor(kRed);
        canvas.moveTo(c.x, c.from);
        canvas.lineTo(c.x, c.to);
        // The expected pixels form a half-open range in the direction of the line. A line whose
        // start and end are equal paints nothing, and so does one whose x is outside 0 to 3.
        const int step = c.to > c.from ? 1 : -1;
        for (int x = 0; x < kW; ++x) {
            for (int y = 0; y < kH; ++y) {
                const bool onLine = x == c.x && c.from != c.to &&
                                    (step > 0 ? y >= c.from && y < c.to : y <= c.from && y > c.to);
                EXPECT_EQ(canvas.pixel(x, y), onLine ? kRed : kWhite)
                    << "line x=" << c.x << " from " << c.from << " to " << c.to << ", pixel " << x
                    << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace ulz
