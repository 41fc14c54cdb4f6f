// The warning of a download under the plan: the option's texts, the runs it
// looks at and when it holds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/records/down_alert.h"

namespace ulz {
namespace {

struct RuleCase {
    const char* percent;
    const char* count;
    DownAlertRule rule;
};

TEST(DownAlertRuleTest, UnusableTextsGiveTheDefaults) {
    const RuleCase cases[] = {
        {"50", "3", {50, 3}},        {"75", " 2 ", {75, 2}},
        {"1", "1", {1, 1}},          {"100", "100", {100, 100}},
        {"0", "0", {50, 3}},         {"101", "101", {50, 3}},
        {"-20", "-1", {50, 3}},      {"12,5", "2,0", {50, 3}},
        {"", "", {50, 3}},           {"quatre-vingts", "x", {50, 3}},
        {"80 %", "3 fois", {50, 3}}, {"80", "", {80, 3}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.percent) + " / " + c.count);
        EXPECT_EQ(downAlertRule(c.percent, c.count), c.rule);
    }
}

// A throughput benchmark as the history keeps it: its download's FTP
// average as the report printed it, and its plan's download rate.
BenchRecord run(const char* ftpDown, std::int64_t planDown = 4194304) {
    BenchRecord r;
    r.kind = BenchKind::Debit;
    r.planDown = planDown;
    if (ftpDown) r.figures = {{"down.ftp", ftpDown}, {"down.plan_share", "?"}, {"up.ftp", "1ko/s"}};
    return r;
}

struct AlertCase {
    const char* name;
    DownAlertRule rule;
    std::vector<BenchRecord> runs;  // oldest first
    bool holds;
};

// The plan of 4194304 bit/s is 512 ko/s: 256 ko/s is half of it.
TEST(DownAlertTest, HoldsWhenEachOfTheLastRunsIsUnderTheShare) {
    const AlertCase cases[] = {
        {"no run", {50, 3}, {}, false},
        {"fewer runs than asked", {50, 3}, {run("10ko/s"), run("10ko/s")}, false},
        {"three runs under half", {50, 3}, {run("10ko/s"), run("255,99ko/s"), run("0ko/s")}, true},
        {"only the last three count",
         {50, 3},
         {run("500ko/s"), run("10ko/s"), run("10ko/s"), run("10ko/s")},
         true},
        {"a good run among them", {50, 3}, {run("10ko/s"), run("300ko/s"), run("10ko/s")}, false},
        {"the newest good", {50, 3}, {run("10ko/s"), run("10ko/s"), run("300ko/s")}, false},
        {"exactly half is not under",
         {50, 3},
         {run("10ko/s"), run("10ko/s"), run("256ko/s")},
         false},
        {"a share other than half", {80, 2}, {run("400ko/s"), run("409,5ko/s")}, true},
        {"... reached", {80, 2}, {run("400ko/s"), run("409,6ko/s")}, false},
        {"a run in kbps: 1600kbps is 200 ko/s", {50, 2}, {run("10ko/s"), run("1600kbps")}, true},
        {"... 2400kbps is 300 ko/s", {50, 2}, {run("10ko/s"), run("2400kbps")}, false},
        {"a download that never ran breaks the series",
         {50, 3},
         {run("10ko/s"), run("N/A"), run("10ko/s")},
         false},
        {"... as does a run without the figure", {50, 2}, {run("10ko/s"), run(nullptr)}, false},
        {"a run without a plan", {50, 2}, {run("10ko/s"), run("10ko/s", 0)}, false},
        {"each run against its own plan: 300 ko/s is 30 % of 8192000 bit/s",
         {50, 2},
         {run("300ko/s", 8192000), run("10ko/s")},
         true},
        {"... and 240 % of 1024000 bit/s",
         {50, 2},
         {run("300ko/s", 1024000), run("10ko/s")},
         false},
        {"once is enough when asked once", {50, 1}, {run("300ko/s"), run("10ko/s")}, true},
        {"a share of 100 %: any run under the plan", {100, 1}, {run("511,99ko/s")}, true},
    };
    for (const AlertCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(downAlert(c.rule, c.runs).has_value(), c.holds);
    }
}

TEST(DownAlertTest, SaysTheShareAndTheLastRunsFigures) {
    const std::optional<DownAlert> three =
        downAlert({50, 3}, {run("12ko/s"), run("100ko/s"), run("230,5ko/s", 4096000)});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->title, "Débit descendant sous le forfait");
    // 230,5 ko/s of 500 ko/s: 46,1 %.
    EXPECT_EQ(three->body,
              "Les 3 derniers benchmarks de débit ont mesuré un débit descendant sous 50 % du "
              "forfait ; le dernier : 230,5ko/s, soit 46,1 % de 4096000 bps.");

    // 1844 kbps, 230,5 ko/s, of 375 ko/s: 61,466... %, cut to 61,46 %.
    const std::optional<DownAlert> once = downAlert({70, 1}, {run("1844kbps", 3072000)});
    ASSERT_TRUE(once);
    EXPECT_EQ(once->body,
              "Le dernier benchmark de débit a mesuré un débit descendant sous 70 % du forfait : "
              "1844kbps, soit 61,46 % de 3072000 bps.");
}

BenchRecord at(std::int64_t startMs, const char* certificate) {
    BenchRecord r = run("10ko/s");
    r.started = {startMs, 60};
    r.ended = {startMs + 40000, 60};
    r.certificate = certificate;
    return r;
}

std::vector<std::string> certificates(const std::vector<BenchRecord>& runs) {
    std::vector<std::string> c;
    for (const BenchRecord& r : runs) c.push_back(r.certificate);
    return c;
}

using Certificates = std::vector<std::string>;

// The history holds the run that just ended when it could write it; either
// way the runs end with it, once.
TEST(DownAlertTest, TheRunsEndWithTheCurrentOneCountedOnce) {
    const BenchRecord a = at(1000, "1"), b = at(2000, "2"), c = at(3000, "3"), now = at(4000, "4");
    EXPECT_EQ(certificates(runsEndingWith({a, b, c, now}, now, 3)), (Certificates{"2", "3", "4"}));
    EXPECT_EQ(certificates(runsEndingWith({b, c, now}, now, 3)), (Certificates{"2", "3", "4"}));
    // Not written: the history's three newest are all older.
    EXPECT_EQ(certificates(runsEndingWith({a, b, c}, now, 3)), (Certificates{"2", "3", "4"}));
    EXPECT_EQ(certificates(runsEndingWith({}, now, 3)), (Certificates{"4"}));
    // Another run of the same start is another run.
    const BenchRecord twin = at(4000, "5");
    EXPECT_EQ(certificates(runsEndingWith({c, twin}, now, 3)), (Certificates{"3", "5", "4"}));
}

}  // namespace
}  // namespace ulz
