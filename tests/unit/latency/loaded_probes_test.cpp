// The latency probes that the throughput benchmark sends beside its transfers,
// over a fake prober and a fake FTP client: the phase of each probe, the block
// after the certificate, the probes off, a prober that cannot send, outcomes
// that come late, the data connection's round-trip times, the export and the graph.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "fakes.h"

namespace ulz {
namespace {

using Lines = std::vector<std::string>;

// A program whose throughput benchmark the test drives, step by step.
struct BenchRun {
    BenchRun() {
        const char* files[] = {"fic1M", "fic2M", "fic4M", "fic8M"};
        program.config.set("ftp", "0", "4");
        for (int i = 0; i < 4; ++i) program.config.set("ftp", std::to_string(i + 1), files[i]);
        program.config.set("ftpserv", "1", "down.example");
        program.config.set("ftpserv", "0", "up.example");
        program.interfaces.rows = {{"eth0", 0, 0, 2, "eth0"}};
        program.perso.set("perso", "interface", "0");
        program.withProber = true;
    }
    MainForm& start() {
        App& app = program.start();
        form = &app.Form1;
        form->host.text = "ping.example";
        return *form;
    }
    test::FakeProber& prober() { return program.prober; }
    test::FakeFtpClient& ftp() { return program.ftp; }
    const Lines& report() const { return program.app->Result.Memo.lines; }

    // Analysis ticks with a probe each, every probe answered at once with `rttMs`.
    void ticks(int count, double rttMs, std::int32_t ftpBytes = 0) {
        for (int i = 0; i < count; ++i) {
            (form->traffic.ftpDownload ? ftp().received : ftp().sent) += ftpBytes;
            program.interfaces.rows[0].inOctets += 5000;
            program.interfaces.rows[0].outOctets += 5000;
            form->tmTraffCollectTimer();
            program.clock.advance(100);
            form->tmProbeTimer();
            prober().replyAll(rttMs);
        }
    }
    // A whole benchmark: idle probes at `idleMs`, the download's at `downMs`,
    // the upload's at `upMs`; the log-ins' probes at 1 ms, which belong to no phase.
    void runBench(double idleMs, double downMs, double upMs) {
        form->Button6Click();
        prober().replyAll(idleMs);  // the probe of the click
        ticks(49, idleMs);
        form->tmStartBenchTimer();
        ticks(3, 1);
        ftp().startData();
        ticks(3, 1);  // the data connection is open, no byte came yet
        ticks(40, downMs, 5000);
        ftp().succeed();
        ticks(2, 1);
        ftp().startData();
        ticks(30, upMs, 2000);
        ftp().succeed();
    }
    // The lines after the certificate line.
    Lines block() const {
        const Lines& r = report();
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (r[i].rfind("Certificat d'authenticité : ", 0) == 0) {
                return Lines(r.begin() + static_cast<std::ptrdiff_t>(i) + 1, r.end());
            }
        }
        ADD_FAILURE() << "no certificate line";
        return {};
    }

    test::FakeProgram program;
    MainForm* form = nullptr;
};

class LoadedProbesTest : public ::testing::Test, protected BenchRun {};

TEST_F(LoadedProbesTest, EachProbeBelongsToThePhaseItWentOutIn) {
    start();
    ftp().connectionRtt = 35.5;
    runBench(20, 120, 320.25);

    EXPECT_EQ(prober().host, "ping.example");
    EXPECT_EQ(prober().dataBytes, 1);
    EXPECT_EQ(block(),
              (Lines{"", "Latence sous charge (hors certificat) :",
                     "Au repos : médiane 20 ms (50 sondes, pertes 0 %)",
                     "Download : médiane 120 ms, 90e centile 120 ms (40 sondes, pertes 0 %), "
                     "hausse 100 ms, note C, RTT TCP 35,5 ms",
                     "Upload : médiane 320,3 ms, 90e centile 320,3 ms (30 sondes, pertes 0 %), "
                     "hausse 300,3 ms, note D, RTT TCP 35,5 ms"}));
    // The benchmark is over: no probe goes out any more.
    EXPECT_FALSE(form->tmProbe.enabled);
    const int sent = prober().sent;
    form->tmProbeTimer();
    EXPECT_EQ(prober().sent, sent);
    // Its figures are in the history's record, as numbers.
    const auto& figures = form->benchHistory.figures;
    const auto figure = [&](const std::string& name) {
        for (const auto& [n, v] : figures) {
            if (n == name) return v;
        }
        return std::string("absent");
    };
    EXPECT_EQ(figure("latency.idle.median"), "20");
    EXPECT_EQ(figure("latency.down.increase"), "100");
    EXPECT_EQ(figure("latency.up.tcp_rtt"), "35,5");
    EXPECT_EQ(figure("latency.down.probes"), "40");
    EXPECT_EQ(figure("latency.up.loss"), "0");
    // The record's certificate is the report's, not the block's last words.
    ASSERT_TRUE(form->benchHistory.last);
    const Lines& r = report();
    EXPECT_EQ("Certificat d'authenticité : " + form->benchHistory.last->certificate,
              r[r.size() - block().size() - 1]);
}

TEST_F(LoadedProbesTest, OffTheReportIsTheOneWithoutProbes) {
    program.perso.set("perso", "latence", "0");
    start();
    EXPECT_FALSE(program.app->Opts.cbLatence.checked);
    runBench(20, 120, 320);
    EXPECT_EQ(prober().sent, 0);
    EXPECT_TRUE(block().empty());

    // The same benchmark in a program that has no probes at all.
    BenchRun without;
    without.program.withProber = false;
    without.start();
    without.runBench(20, 120, 320);
    EXPECT_EQ(report(), without.report());
}

TEST_F(LoadedProbesTest, TheOptionAsItWasAtTheStartHoldsForTheWholeBenchmark) {
    start();
    form->Button6Click();
    program.app->Opts.cbLatence.checked = false;
    prober().replyAll(20);
    form->tmStartBenchTimer();
    ftp().startData();
    ticks(10, 50, 5000);
    ftp().succeed();
    ftp().startData();
    ticks(10, 60, 2000);
    ftp().succeed();
    ASSERT_EQ(block().size(), 5u);
    EXPECT_EQ(block()[2], "Au repos : médiane 20 ms (1 sonde, pertes 0 %)");
}

TEST_F(LoadedProbesTest, LostProbesCountInTheirPhase) {
    start();
    form->Button6Click();
    // Of the idle probes, one in five is lost.
    for (int i = 0; i < 50; ++i) {
        if (i % 5 == 4) {
            prober().lose(prober().sent - 1);
        } else {
            prober().replyAll(10);
        }
        form->tmProbeTimer();
    }
    prober().replyAll(10);
    form->tmStartBenchTimer();
    ftp().startData();
    ticks(20, 50, 5000);
    ftp().succeed();
    ftp().startData();
    ticks(20, 80, 2000);
    ftp().succeed();
    ASSERT_GE(block().size(), 5u);
    EXPECT_EQ(block()[2], "Au repos : médiane 10 ms (51 sondes, pertes 19,6 %)");
    EXPECT_EQ(
        block()[4].rfind("Upload : médiane 80 ms, 90e centile 80 ms (20 sondes, pertes 0 %)", 0),
        0u)
        << block()[4];
}

// The probes sent in the upload's last moments meet its fullest queue and
// come back after its end: the report waits for them, up to the loss limit,
// and counts them in the upload.
TEST_F(LoadedProbesTest, ProbesStillOutWhenTheUploadEndsAreAwaited) {
    enum class Then { Reply, Lose, Silent, Stop };
    struct Case {
        const char* name;
        // What becomes of each of the three probes still out.
        std::vector<std::pair<Then, double>> outcomes;
        const char* upload;  // the block's upload line; empty: no report
    };
    const Case cases[] = {
        {"late replies",
         {{Then::Reply, 1500}, {Then::Reply, 1800}, {Then::Reply, 1999}},
         "Upload : médiane 80 ms, 90e centile 1800 ms (11 sondes, pertes 0 %), hausse 70 ms, "
         "note C"},
        {"given up by the prober",
         {{Then::Reply, 1500}, {Then::Lose, 0}, {Then::Lose, 0}},
         "Upload : médiane 80 ms, 90e centile 1500 ms (11 sondes, pertes 18,2 %), hausse 70 ms, "
         "note C"},
        {"no outcome: the tick past the limit ends the wait",
         {{Then::Silent, 0}, {Then::Silent, 0}, {Then::Silent, 0}},
         "Upload : médiane 80 ms, 90e centile 80 ms (11 sondes, pertes 27,3 %), hausse 70 ms, "
         "note C"},
        {"stopped while waiting", {{Then::Stop, 0}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BenchRun run;
        MainForm& f = run.start();
        f.Button6Click();
        run.prober().replyAll(10);
        run.ticks(9, 10);
        f.tmStartBenchTimer();
        run.ftp().startData();
        run.ticks(12, 50, 5000);
        run.ftp().succeed();
        run.ftp().startData();
        run.ticks(8, 80, 2000);
        // Three more go out; the upload ends before their replies.
        const int firstOut = run.prober().sent;
        for (int i = 0; i < 3; ++i) {
            run.ftp().sent += 2000;
            run.program.clock.advance(100);
            f.tmProbeTimer();
        }
        run.ftp().succeed();

        const auto reported = [&] { return run.program.app->Result.window.visible; };
        EXPECT_FALSE(reported());
        EXPECT_TRUE(f.tbench.tBenchActive);
        EXPECT_FALSE(f.benchHistory.last);
        // Meanwhile the analysis is over and no probe goes out.
        EXPECT_FALSE(f.tmTraffCollect.enabled);
        run.program.clock.advance(100);
        f.tmProbeTimer();
        EXPECT_EQ(run.prober().sent, firstOut + 3);

        for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
            EXPECT_FALSE(reported()) << i;
            const auto& [then, rttMs] = c.outcomes[i];
            const int number = firstOut + static_cast<int>(i);
            if (then == Then::Reply) run.prober().reply(number, rttMs);
            if (then == Then::Lose) run.prober().lose(number);
            if (then == Then::Stop) f.Button6Click();
        }
        if (c.outcomes.front().first == Then::Silent) {
            // The last went out 100 ms ago. The prober gives it up after
            // 2 s; the wait ends a probes' interval later.
            run.program.clock.advance(kProbeLostAfterMs + f.tmProbe.intervalMs - 101);
            f.tmProbeTimer();
            EXPECT_FALSE(reported());
            run.program.clock.advance(1);
            f.tmProbeTimer();
        }
        if (*c.upload == '\0') {
            EXPECT_FALSE(reported());
            EXPECT_FALSE(f.tbench.tBenchActive);
            EXPECT_FALSE(f.benchHistory.last);
            continue;
        }
        ASSERT_TRUE(reported());
        EXPECT_FALSE(f.tbench.tBenchActive);
        ASSERT_TRUE(f.benchHistory.last);
        const Lines block = run.block();
        ASSERT_EQ(block.size(), 5u);
        EXPECT_EQ(block[4], c.upload);
        EXPECT_EQ(run.report().back(), block[4]);
        // The record holds the block as the window shows it.
        EXPECT_NE(f.benchHistory.last->report.find(block[4]), std::string::npos);
    }
}

// A transfer that moved data before the probes' first tick had a phase too
// short to probe; one that moved nothing had none. Neither has a loss rate.
TEST_F(LoadedProbesTest, ADownloadWithoutProbes) {
    struct Case {
        std::int32_t bytes;
        const char* line;
    };
    const Case cases[] = {
        {1048576, "Download : aucune sonde, transfert trop court pour en envoyer une"},
        {0, "Download : aucune sonde, le transfert n'a rien transmis"},
    };
    for (const Case& c : cases) {
        BenchRun run;
        MainForm& f = run.start();
        f.Button6Click();
        run.prober().replyAll(10);
        run.ticks(49, 10);
        f.tmStartBenchTimer();
        run.ftp().startData();
        run.ftp().received = c.bytes;
        run.ftp().succeed();
        run.ftp().startData();
        run.ticks(20, 80, 2000);
        run.ftp().succeed();
        ASSERT_EQ(run.block().size(), 5u);
        EXPECT_EQ(run.block()[3], c.line);
        const auto& figures = f.benchHistory.figures;
        const auto has = [&](const std::string& name, const std::string& value) {
            return std::find(figures.begin(), figures.end(), std::pair{name, value}) !=
                   figures.end();
        };
        EXPECT_TRUE(has("latency.down.probes", "0")) << c.bytes;
        for (const auto& [name, value] : figures) EXPECT_NE(name, "latency.down.loss");
        EXPECT_TRUE(has("latency.up.loss", "0"));
    }
}

TEST_F(LoadedProbesTest, AProberThatCannotSendSaysWhyAndTheBenchmarkGoesOn) {
    start();
    form->Button6Click();
    prober().answer(0, {std::nullopt, "Impossible d'envoyer une sonde : permission refusée.", ""});
    EXPECT_FALSE(form->tmProbe.enabled);
    EXPECT_TRUE(form->tbench.tBenchActive);
    form->tmStartBenchTimer();
    ftp().startData();
    ticks(10, 5, 5000);
    ftp().succeed();
    ftp().startData();
    ticks(10, 5, 2000);
    ftp().succeed();
    EXPECT_EQ(block(),
              (Lines{"", "Latence sous charge (hors certificat) :",
                     "Non mesurée : Impossible d'envoyer une sonde : permission refusée."}));
}

TEST_F(LoadedProbesTest, OutcomesOfAStoppedBenchmarkAreDropped) {
    start();
    form->Button6Click();
    form->tmProbeTimer();
    auto late = std::move(prober().pending);  // outcomes the prober delivers after all
    form->Button6Click();                     // stop
    EXPECT_FALSE(form->tmProbe.enabled);
    EXPECT_EQ(prober().cancelled, 1);
    form->Button6Click();  // a new benchmark
    for (auto& [number, done] : late) done({12.0, {}, "192.0.2.1"});
    EXPECT_EQ(form->loaded.probes.size(), 1u);
    EXPECT_FALSE(form->loaded.probes[0].answered);
    EXPECT_TRUE(form->records.probes().empty());
}

TEST_F(LoadedProbesTest, TheExportHoldsEveryProbeAndConnectionSample) {
    start();
    ftp().connectionRtt = 41.0625;
    runBench(20, 120, 320);
    const std::string csv = form->records.csv();
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = csv.find(what); at != std::string::npos; at = csv.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\nsonde repos;"), 50u);
    EXPECT_EQ(count("\nsonde download;"), 40u);
    EXPECT_EQ(count("\nsonde upload;"), 30u);
    EXPECT_EQ(count("\nsonde;"), 8u);  // the log-ins and the gap
    EXPECT_EQ(count("\nrtt tcp download;"), 40u);
    EXPECT_EQ(count("\nrtt tcp upload;"), 30u);
    EXPECT_NE(csv.find(";41,063;"), std::string::npos) << csv.substr(0, 400);
    EXPECT_NE(csv.find(";ping.example;320;"), std::string::npos);
}

TEST_F(LoadedProbesTest, TheGraphShowsTheProbesUntilTheStatisticsTestStarts) {
    start();
    form->Button6Click();
    prober().replyAll(42.4);
    EXPECT_TRUE(form->loaded.onGraph);
    EXPECT_EQ(form->loaded.graphSamples[0], 42);
    form->tmProbeTimer();
    prober().lose(1);
    EXPECT_EQ(form->loaded.graphSamples[0], TimeoutSample);
    EXPECT_EQ(form->loaded.graphSamples[1], 42);
    form->Button6Click();
    EXPECT_TRUE(form->loaded.onGraph);
    form->Button1Click();
    EXPECT_FALSE(form->loaded.onGraph);

    // A statistics test that runs through a benchmark gets its graph back at its end.
    form->Button6Click();
    EXPECT_TRUE(form->loaded.onGraph);
    form->Button6Click();
    EXPECT_FALSE(form->loaded.onGraph);
}

}  // namespace
}  // namespace ulz
