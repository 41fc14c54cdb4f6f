// Plan rates from an ADSL line to 10 Gbit/s fibre reach every figure that
// compares with them: the transfer's share of the plan, the instability, the
// graph's rate line and the scores. The expected figures are worked out here
// from their formulas, in the widths those formulas give, for each plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/number_text.h"
#include "fakes.h"

namespace ulz {
namespace {

struct PlanRatesCase {
    const char* name;
    std::int64_t down, up;
};

// floor of an extended expression, through double as the figures take it.
double floorOf(long double x) {
    return std::floor(static_cast<double>(x));
}

// The figures of the analysis after three 1 s ticks of a full line, the
// transfer moving 90 % of it; the first tick stores no interface sample.
struct LineFigures {
    std::string ftpShare, stabd, stabu, rateLine;
};

LineFigures expectedFigures(const PlanRatesCase& c, bool download) {
    const std::uint64_t inOctets = static_cast<std::uint64_t>(c.down) / 8;
    const std::uint64_t outOctets = static_cast<std::uint64_t>(c.up) / 8;
    const std::uint64_t ftpBytes = (download ? inOctets : outOctets) * 9 / 10;
    // Whole, also beyond 2^24 where a single would round them.
    const auto sampleOf = [](std::uint64_t octets) {
        return static_cast<double>((octets * 100) >> 10);
    };
    const double dlSample = sampleOf(inOctets);
    const double ulSample = sampleOf(outOctets);
    const long double n = 3.01L;  // three ticks, the divisor's + 0.01

    const auto instability = [&](double sample) {
        const auto s = static_cast<std::int32_t>(sample);
        // Slots 0 to 3: two samples, the first tick's empty slot, an empty one.
        float sum = 0;
        for (std::int32_t slot : {s, s, 0, 0}) sum = static_cast<float>(sum + slot);
        float average = static_cast<float>(sum / n);
        average = static_cast<float>(average * 1.0L);
        float deviation = 0;
        for (std::int64_t block : {2LL * s, 1LL * s, 0LL}) {
            deviation = static_cast<float>(deviation + std::fabs(average - block));
        }
        const long double i = deviation / (n / 1);
        // Both directions compare with the download plan.
        return floatToStr(floorOf(80000.0L * i / c.down) / 1000);
    };

    const std::int32_t slot = static_cast<std::int32_t>(ftpBytes / 10);
    float f = 0;
    for (int j = 0; j < 3; ++j) f = static_cast<float>(f + 10.0L * slot);
    f = static_cast<float>(f / n);
    f = static_cast<float>(f * 1.0L);
    const long double plan = download ? c.down : c.up;
    const std::string ftpShare = floatToStr(floorOf(819200.0L * f * 100 / 1024 / plan) / 100) + "%";

    const double pd = floorOf(81920.0L * dlSample / c.down) / 10;
    const double pu = floorOf(81920.0L * ulSample / c.up) / 10;
    const std::string rateLine = "DL : " + floatToStr(dlSample / 100.0L) + "ko/s (" +
                                 floatToStr(pd) + "%)  UL : " + floatToStr(ulSample / 100.0L) +
                                 "ko/s (" + floatToStr(pu) + "%)";
    return {ftpShare, instability(dlSample), instability(ulSample), rateLine};
}

LineFigures measuredFigures(const PlanRatesCase& c, bool download) {
    test::FakeProgram program;
    program.interfaces.rows = {{"eth0", 0, 0, 2, "eth0"}};
    program.perso.set("perso", "interface", "0");
    App& app = program.start();
    MainForm& form = app.Form1;
    app.Opts.down.text = intToStr(c.down);
    app.Opts.up.text = intToStr(c.up);

    form.Button3Click();
    program.ftp.isConnected = true;
    form.traffic.ftpDownload = download;
    form.traffic.ftpCount = 0;
    form.traffic.ftpLastBytes = 0;
    const std::uint64_t inOctets = static_cast<std::uint64_t>(c.down) / 8;
    const std::uint64_t outOctets = static_cast<std::uint64_t>(c.up) / 8;
    const std::uint64_t ftpBytes = (download ? inOctets : outOctets) * 9 / 10;
    for (int i = 0; i < 3; ++i) {
        program.interfaces.rows[0].inOctets += inOctets;
        program.interfaces.rows[0].outOctets += outOctets;
        // The transfer's counter is 32 bits wide and wraps past 2 GiB.
        std::int32_t& counter = download ? program.ftp.received : program.ftp.sent;
        counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) +
                                            static_cast<std::uint32_t>(ftpBytes));
        form.tmTraffCollectTimer();
    }
    form.tmTGraphTimer();
    return {form.lbFtpc.caption, form.lbStabd.caption, form.lbStabu.caption,
            form.lbTraffic.caption};
}

class PlanRateTest : public ::testing::TestWithParam<PlanRatesCase> {};

TEST_P(PlanRateTest, AnalysisFiguresCompareWithThePlan) {
    const PlanRatesCase& c = GetParam();
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        const LineFigures expected = expectedFigures(c, download);
        const LineFigures measured = measuredFigures(c, download);
        EXPECT_EQ(measured.ftpShare, expected.ftpShare);
        EXPECT_EQ(measured.stabd, expected.stabd);
        EXPECT_EQ(measured.stabu, expected.stabu);
        EXPECT_EQ(measured.rateLine, expected.rateLine);
        // A full line, 90 % of it the transfer's: close to 90 % of any plan.
        const double share =
            strToFloat(measured.ftpShare.substr(0, measured.ftpShare.size() - 1)).value_or(-1);
        EXPECT_GT(share, 85);
        EXPECT_LT(share, 92);
    }
}

TEST_P(PlanRateTest, ScoresCompareWithThePlan) {
    const PlanRatesCase& c = GetParam();
    test::FakeProgram program;
    program.interfaces.rows = {{"eth0", 0, 0, 2, "eth0"}};
    App& app = program.start();
    MainForm& form = app.Form1;
    app.Opts.down.text = intToStr(c.down);
    app.Opts.up.text = intToStr(c.up);
    program.ftp.setHost("ftp.example");

    // FTP averages at 90 % of each plan, in ko/s as the single lbFMoy holds.
    const float downFtp = static_cast<float>(c.down * 0.9L / 8192);
    const float upFtp = static_cast<float>(c.up * 0.9L / 8192);
    form.traffic.avgFtp = downFtp;
    form.lbStabd.caption = "0,5";
    form.lbPerfd.caption = "1,25";
    form.CalcResult(0);
    form.traffic.avgFtp = upFtp;
    form.lbStabu.caption = "0,25";
    form.lbPerfu.caption = "0,75";
    form.CalcResult(1);

    float line = static_cast<float>((8192.0L * downFtp * 2500 / c.down - 300 * 0.5L) + 100 * 1.25L);
    line = static_cast<float>(((8192.0L * upFtp * 2500 / c.up + line) - 300 * 0.25L) + 100 * 0.75L);
    float debit = static_cast<float>((25.0L * downFtp - 300 * 0.5L) + 100 * 1.25L);
    debit = static_cast<float>(((25.0L * upFtp + debit) - 300 * 0.25L) + 100 * 0.75L);
    const std::string lineZelk = intToStr(static_cast<std::int64_t>(line));
    const std::string debitZelk = intToStr(static_cast<std::int64_t>(debit));
    // 2250 points each way at 90 % of the plan, whatever the plan.
    EXPECT_NEAR(line, 2250 - 150 + 125 + 2250 - 75 + 75, 1);

    const std::vector<std::string>& r = app.Result.Memo.lines;
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[r.size() - 4], "  Score : " + lineZelk + " LineZelk");
    EXPECT_EQ(r[r.size() - 3], "  Score : " + debitZelk + " DébitZelk");
    EXPECT_EQ(app.Result.Label2.caption, lineZelk + " LineZelk");
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanRateTest,
                         ::testing::Values(PlanRatesCase{"Adsl512", 512000, 128000},
                                           PlanRatesCase{"Adsl2048", 2048000, 512000},
                                           PlanRatesCase{"Vdsl100", 100000000, 50000000},
                                           PlanRatesCase{"Fibre1G", 1000000000, 500000000},
                                           PlanRatesCase{"Largest32Bit", 2147483647, 2147483647},
                                           PlanRatesCase{"Past32Bits", 2147483648, 1073741824},
                                           PlanRatesCase{"Fibre8G", 8000000000, 8000000000},
                                           PlanRatesCase{"Fibre10G", 10000000000, 10000000000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulz
