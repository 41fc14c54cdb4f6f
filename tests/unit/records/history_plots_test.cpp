// What the history window draws from the records: the points each record
// gives, the span's records, the spread of round-trip times, the list lines,
// and the page that reads, shows and saves them.
#include "core/records/history_plots.h"

#include <gtest/gtest.h>

#include "core/records/history_page.h"
#include "fakes.h"

namespace ulz {
namespace {

constexpr std::int64_t kNow = 1797091445000;  // 2026-12-12 17:04:05 in Paris
constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kDay = 24 * kHour;

BenchRecord debitBench(std::int64_t at, std::vector<std::pair<std::string, std::string>> figures,
                       std::int64_t planDown, std::int64_t planUp, std::optional<std::int32_t> line,
                       std::optional<std::int32_t> debit) {
    BenchRecord b;
    b.kind = BenchKind::Debit;
    b.started = {at, 60};
    b.ended = {at + 25000, 60};
    b.figures = std::move(figures);
    b.planDown = planDown;
    b.planUp = planUp;
    b.scoreLine = line;
    b.scoreDebit = debit;
    return b;
}

BenchRecord failedBench(BenchRecord b) {
    b.failure = "débit remontant non mesuré : Échec de l'envoi de upload";
    return b;
}

BenchRecord pingBench(std::int64_t at, std::optional<std::int32_t> score) {
    BenchRecord b;
    b.kind = BenchKind::Ping;
    b.started = {at, 60};
    b.ended = {at + 20000, 60};
    b.scorePing = score;
    return b;
}

MonitorRecord monitor(std::int64_t at, const char* host, std::int32_t probes,
                      std::vector<float> rtts) {
    return monitorRecord({at, 60}, host, 300, probes, std::move(rtts));
}

// 0, 1, ... n-1 ms.
std::vector<float> ramp(int n, float from = 0) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(from + static_cast<float>(i));
    return v;
}

TEST(HistoryPlotsTest, EachRecordGivesItsPoints) {
    const std::int64_t t = kNow - kHour;
    // An hour of twelve records of one host folded into one: its times are
    // the percentiles of all 12 x 101 replies, so its band is theirs.
    std::vector<MonitorRecord> hour;
    for (int i = 0; i < 12; ++i) hour.push_back(monitor(t + i * 300000, "h", 101, ramp(101, 20)));
    const MonitorRecord folded = foldHour({t, 60}, hour);

    struct Case {
        const char* name;
        HistoryView view;
        HistoryPlots expected;
    };
    HistoryPlots throughput;
    throughput.ftpDown = {{t, 230.5}};
    throughput.ftpUp = {{t, 230.5}};  // 1844 kbps
    throughput.planDown = {{t, 250.0}};
    throughput.planUp = {{t, 62.5}};
    throughput.lineZelk = {{t, 3920}};
    throughput.debitZelk = {{t, -150}};
    HistoryPlots ping;
    ping.pingZelk = {{t, 1234}};
    HistoryPlots replies;  // 10 replies, 10 to 19 ms: median 14,5, band 10,9 to 18,1
    replies.hosts = {{"h", {{t, 14.5}}, {{t, 10.9}}, {{t, 18.1}}, {}}};
    HistoryPlots someLost;  // lost at the median's height
    someLost.hosts = {{"h", {{t, 11}}, {{t, 10.2}}, {{t, 11.8}}, {{t, 11}}}};
    HistoryPlots allLost;  // no median, no band: a loss at 0
    allLost.hosts = {{"h", {}, {}, {}, {{t, 0}}}};
    HistoryPlots foldedPlot;
    foldedPlot.hosts = {{"h", {{t, 70}}, {{t, 30}}, {{t, 110}}, {}}};
    HistoryPlots twoHosts;  // by host name, whatever the order of the records
    twoHosts.hosts = {{"a", {{t + 1, 5}}, {{t + 1, 5}}, {{t + 1, 5}}, {}},
                      {"b", {{t, 7}}, {{t, 7}}, {{t, 7}}, {}}};

    const Case cases[] = {
        {"throughput bench",
         {{debitBench(t, {{"down.ftp", "230,5ko/s"}, {"down.loss", "3"}, {"up.ftp", "1844kbps"}},
                      2048000, 512000, 3920, -150)},
          {}},
         throughput},
        {"throughput bench without figures, plan or scores",
         {{debitBench(t, {{"down.ftp", "N/A"}}, 0, 0, {}, {})}, {}},
         {}},
        // A failed benchmark's figures and scores are not the line's.
        {"failed throughput bench",
         {{failedBench(debitBench(t, {{"down.ftp", "230,5ko/s"}, {"up.ftp", "12ko/s"}}, 2048000,
                                  512000, 3920, -150))},
          {}},
         {}},
        {"ping bench", {{pingBench(t, 1234)}, {}}, ping},
        {"ping bench without score", {{pingBench(t, {})}, {}}, {}},
        {"monitor record", {{}, {monitor(t, "h", 10, ramp(10, 10))}}, replies},
        {"monitor record with losses", {{}, {monitor(t, "h", 4, {10, 12})}}, someLost},
        {"monitor record without a reply", {{}, {monitor(t, "h", 3, {})}}, allLost},
        {"folded hourly record", {{}, {folded}}, foldedPlot},
        {"two hosts", {{}, {monitor(t, "b", 1, {7}), monitor(t + 1, "a", 1, {5})}}, twoHosts},
    };
    for (const Case& c : cases) {
        const HistoryPlots got = historyPlots(c.view);
        EXPECT_EQ(got.ftpDown, c.expected.ftpDown) << c.name;
        EXPECT_EQ(got.ftpUp, c.expected.ftpUp) << c.name;
        EXPECT_EQ(got.planDown, c.expected.planDown) << c.name;
        EXPECT_EQ(got.planUp, c.expected.planUp) << c.name;
        EXPECT_EQ(got.lineZelk, c.expected.lineZelk) << c.name;
        EXPECT_EQ(got.debitZelk, c.expected.debitZelk) << c.name;
        EXPECT_EQ(got.pingZelk, c.expected.pingZelk) << c.name;
        ASSERT_EQ(got.hosts.size(), c.expected.hosts.size()) << c.name;
        for (std::size_t i = 0; i < got.hosts.size(); ++i) {
            const HostPlot& g = got.hosts[i];
            const HostPlot& e = c.expected.hosts[i];
            EXPECT_EQ(g.host, e.host) << c.name;
            EXPECT_EQ(g.median, e.median) << c.name;
            EXPECT_EQ(g.losses, e.losses) << c.name;
            ASSERT_EQ(g.bandLow.size(), e.bandLow.size()) << c.name;
            ASSERT_EQ(g.bandHigh.size(), e.bandHigh.size()) << c.name;
            for (std::size_t j = 0; j < g.bandLow.size(); ++j) {
                EXPECT_EQ(g.bandLow[j].unixMs, e.bandLow[j].unixMs) << c.name;
                EXPECT_NEAR(g.bandLow[j].value, e.bandLow[j].value, 1e-4) << c.name;
                EXPECT_NEAR(g.bandHigh[j].value, e.bandHigh[j].value, 1e-4) << c.name;
                // The band holds the median.
                EXPECT_LE(g.bandLow[j].value, g.median[j].value) << c.name;
                EXPECT_GE(g.bandHigh[j].value, g.median[j].value) << c.name;
            }
        }
    }
}

TEST(HistoryPlotsTest, ASpanKeepsTheRecordsThatStartInIt) {
    HistoryView view;
    const std::int64_t starts[] = {kNow - 400 * kDay,
                                   kNow - 30 * kDay - 1,
                                   kNow - 30 * kDay,
                                   kNow - 7 * kDay,
                                   kNow - kDay - 1,
                                   kNow - kDay,
                                   kNow};
    for (std::int64_t s : starts) {
        view.benches.push_back(pingBench(s, 1));
        view.monitor.push_back(monitor(s, "h", 1, {5}));
    }
    struct Case {
        HistorySpan span;
        std::size_t count;
        TimeRange range;
    };
    const Case cases[] = {
        {HistorySpan::Day, 2, {kNow - kDay, kNow}},
        {HistorySpan::Week, 4, {kNow - 7 * kDay, kNow}},
        {HistorySpan::Month, 5, {kNow - 30 * kDay, kNow}},
        {HistorySpan::All, 7, {kNow - 400 * kDay, kNow}},
    };
    for (const Case& c : cases) {
        const HistoryView within = historyWithin(view, c.span, kNow);
        EXPECT_EQ(within.benches.size(), c.count) << historySpanCaption(c.span);
        EXPECT_EQ(within.monitor.size(), c.count) << historySpanCaption(c.span);
        // The oldest kept, in order.
        ASSERT_FALSE(within.benches.empty());
        EXPECT_EQ(within.benches.front().started.unixMs, starts[7 - c.count]);
        EXPECT_EQ(within.monitor.back().time.unixMs, kNow);
        EXPECT_EQ(historyRange(within, c.span, kNow), c.range) << historySpanCaption(c.span);
    }
    // An empty history has a day to show.
    EXPECT_EQ(historyRange({}, HistorySpan::All, kNow), (TimeRange{kNow - kDay, kNow}));
    EXPECT_STREQ(historySpanCaption(HistorySpan::Day), "24 h");
    EXPECT_STREQ(historySpanCaption(HistorySpan::Week), "7 jours");
    EXPECT_STREQ(historySpanCaption(HistorySpan::Month), "30 jours");
    EXPECT_STREQ(historySpanCaption(HistorySpan::All), "Tout");
}

TEST(HistoryPlotsTest, ALongSpanIsThinnedToThePlotsWidth) {
    // Ten records, one a second, in a range of 10 s.
    HostPlot plot;
    plot.host = "h";
    for (int i = 0; i < 10; ++i) {
        const double m = 20 + i;
        plot.median.push_back({i * 1000, m});
        plot.bandLow.push_back({i * 1000, m - 1 - (i == 3 ? 5 : 0)});
        plot.bandHigh.push_back({i * 1000, m + 1 + (i == 6 ? 5 : 0)});
        if (i % 3 == 0) plot.losses.push_back({i * 1000, m});
    }
    const TimeRange range{0, 10000};
    struct Case {
        int columns;
        PlotLine median, bandLow, bandHigh, losses;
    };
    const Case cases[] = {
        // Two slices of five: medians 22 and 27, the band's envelope, a loss each.
        {2,
         {{0, 22}, {5000, 27}},
         {{0, 17}, {5000, 24}},
         {{0, 25}, {5000, 32}},
         {{0, 20}, {6000, 26}}},
        // Four slices of 2,5 s: records 0-2, 3-4, 5-7, 8-9; even counts take the middle two.
        {4,
         {{0, 21}, {3000, 23.5}, {5000, 26}, {8000, 28.5}},
         {{0, 19}, {3000, 17}, {5000, 24}, {8000, 27}},
         {{0, 23}, {3000, 25}, {5000, 32}, {8000, 30}},
         {{0, 20}, {3000, 23}, {6000, 26}, {9000, 29}}},
    };
    for (const Case& c : cases) {
        const HostPlot thin = thinnedHostPlot(plot, range, c.columns);
        EXPECT_EQ(thin.host, "h");
        EXPECT_EQ(thin.median, c.median) << c.columns;
        EXPECT_EQ(thin.bandLow, c.bandLow) << c.columns;
        EXPECT_EQ(thin.bandHigh, c.bandHigh) << c.columns;
        EXPECT_EQ(thin.losses, c.losses) << c.columns;
    }
    // Two points a column or fewer: kept whole.
    EXPECT_EQ(thinnedHostPlot(plot, range, 5), plot);
    EXPECT_EQ(thinnedHostPlot(plot, range, 500), plot);
}

TEST(HistoryPlotsTest, RatesInKoPerSecond) {
    struct Case {
        const char* caption;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"230,5ko/s", 230.5},  {"1844kbps", 230.5}, {"0ko/s", 0.0},
        {"N/A", std::nullopt}, {"", std::nullopt},  {"12,25kbps", 1.53125},
    };
    for (const Case& c : cases) EXPECT_EQ(rateKoPerSecond(c.caption), c.value) << c.caption;
    // The plan in bits/s, as the benchmark compares it: 8192 bits a ko/s.
    EXPECT_EQ(planKoPerSecond(512000), 62.5);
    EXPECT_EQ(planKoPerSecond(8192), 1.0);
    EXPECT_EQ(planKoPerSecond(20000000), 20000000.0 / 8192);
}

TEST(HistoryPlotsTest, ListLines) {
    struct Case {
        BenchRecord record;
        BenchRow row;
        const char* scoreCaption;
    };
    const Case cases[] = {
        {pingBench(kNow, 1234), {"12/12/2026 17:04", "Ping", "1234 PingZelk"}, "1234 PingZelk"},
        {pingBench(kNow - kDay, -5), {"11/12/2026 17:04", "Ping", "-5 PingZelk"}, "-5 PingZelk"},
        {debitBench(kNow, {}, 0, 0, 3920, 1550),
         {"12/12/2026 17:04", "Débit", "3920 LineZelk / 1550 DébitZelk"},
         "3920 LineZelk"},
        {debitBench(kNow, {}, 0, 0, {}, {}), {"12/12/2026 17:04", "Débit", ""}, ""},
        {failedBench(debitBench(kNow, {}, 0, 0, 3920, 1550)),
         {"12/12/2026 17:04", "Débit", "Échec : non mesuré", true},
         "3920 LineZelk"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(benchRow(c.record), c.row) << c.row.score;
        EXPECT_EQ(benchScoreCaption(c.record), c.scoreCaption);
    }
}

class HistoryPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        program.clock.time = {kNow, 60};
        App& app = program.start();
        app.services.readHistory = [this] { return read; };
        page.emplace(app);
        BenchRecord old = pingBench(kNow - 10 * kDay, 900);
        old.report = "old\n";
        BenchRecord recent =
            debitBench(kNow - kHour, {{"down.ftp", "50ko/s"}}, 512000, 128000, 3920, 1550);
        recent.report = "BenchMark Débits démarré.\n\nCertificat d'authenticité : 223850\n";
        read.exists = true;
        read.view.benches = {old, recent};
        read.view.monitor = {monitor(kNow - 10 * kDay, "h", 1, {5}),
                             monitor(kNow - kHour, "h", 2, {6})};
    }

    test::FakeProgram program;
    std::optional<HistoryPage> page;
    HistoryRead read;
};

TEST_F(HistoryPageTest, NoHistoryYetSaysSo) {
    read = {};
    page->refresh();
    EXPECT_EQ(page->message(), kNoHistoryYet);
    EXPECT_TRUE(page->rows().empty());
    EXPECT_EQ(page->plots().pointCount(), 0u);
}

// A history damaged on the way: what came before the damage is shown, and the
// line above it says the history is damaged and how much of it was read.
TEST_F(HistoryPageTest, ADamagedHistorySaysSoAndShowsWhatWasRead) {
    read.damage = "Impossible de lire l'historique (h.sqlite) : database disk image is malformed";
    page->refresh();
    EXPECT_EQ(page->message(),
              "L'historique est endommagé : seuls 2 benchmark(s) et 2 relevé(s) de surveillance "
              "ont pu être lus. Impossible de lire l'historique (h.sqlite) : database disk image "
              "is malformed");
    EXPECT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(page->shown().monitor.size(), 1u);
}

TEST_F(HistoryPageTest, TheSpanChoosesWhatIsShown) {
    page->refresh();
    EXPECT_EQ(page->message(), "");
    EXPECT_EQ(page->span(), HistorySpan::Week);
    ASSERT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(page->rows()[0].kind, "Débit");
    EXPECT_EQ(page->shown().monitor.size(), 1u);
    EXPECT_EQ(page->plots().ftpDown, (PlotLine{{kNow - kHour, 50}}));
    page->setSpan(HistorySpan::Month);
    EXPECT_EQ(page->rows().size(), 2u);
    EXPECT_EQ(page->shown().monitor.size(), 2u);
    // A refresh reads anew and keeps the span.
    read.view.benches.push_back(pingBench(kNow, 1));
    page->refresh();
    EXPECT_EQ(page->span(), HistorySpan::Month);
    EXPECT_EQ(page->rows().size(), 3u);
    // A history that exists but cannot be read says why.
    read = {true, {}, "Impossible d'ouvrir l'historique", ""};
    page->refresh();
    EXPECT_EQ(page->message(), "Impossible d'ouvrir l'historique");
    EXPECT_TRUE(page->rows().empty());
}

TEST_F(HistoryPageTest, ARowShowsItsReportInTheResultsWindow) {
    page->refresh();
    ResultForm& result = program.app->Result;
    result.AddReportLine("a report of before");
    page->showBench(0);
    EXPECT_EQ(result.Memo.lines, (std::vector<std::string>{"BenchMark Débits démarré.", "",
                                                           "Certificat d'authenticité : 223850"}));
    EXPECT_EQ(result.Label2.caption, "3920 LineZelk");
    EXPECT_TRUE(result.window.visible);
    EXPECT_TRUE(result.Button1.enabled);
    // A row beyond the list changes nothing.
    page->showBench(1);
    EXPECT_EQ(result.Label2.caption, "3920 LineZelk");
}

TEST_F(HistoryPageTest, ExportsSaveWhatIsShown) {
    page->refresh();
    program.messages.savePath = "/home/u/h.csv";
    page->exportCsv();
    program.messages.savePath = "/home/u/h.json";
    page->exportJson();
    ASSERT_EQ(program.messages.saveRequests.size(), 2u);
    EXPECT_EQ(program.messages.saveRequests[0].proposedName, "historique-2026-12-12-1704.csv");
    EXPECT_EQ(program.messages.saveRequests[0].filter, "Tableur CSV (*.csv)");
    EXPECT_EQ(program.messages.saveRequests[1].proposedName, "historique-2026-12-12-1704.json");
    EXPECT_EQ(program.writer.files["/home/u/h.csv"], historyCsv(page->shown()));
    EXPECT_EQ(program.writer.files["/home/u/h.json"], historyJson(page->shown()));
    EXPECT_EQ(page->shown().benches.size(), 1u);  // the week's, not the whole history

    // Cancelled: nothing written; refused: said.
    program.writer.files.clear();
    program.messages.savePath.reset();
    page->exportCsv();
    EXPECT_TRUE(program.writer.files.empty());
    program.messages.savePath = "/ro/h.csv";
    program.writer.failure = WriteFailure::ReadOnly;
    page->exportCsv();
    ASSERT_EQ(program.messages.errors.size(), 1u);
    EXPECT_EQ(program.messages.errors[0], writeFailureMessage("/ro/h.csv", WriteFailure::ReadOnly));
}

}  // namespace
}  // namespace ulz
