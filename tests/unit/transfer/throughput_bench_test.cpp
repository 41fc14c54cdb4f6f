// The throughput benchmark over a fake FTP client and a fake interface: the
// whole road with both hand-overs, its stops and failures, and the scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "fakes.h"

namespace ulz {
namespace {

using Lines = std::vector<std::string>;
using test::FakeFtpClient;

class ThroughputBenchTest : public ::testing::Test {
protected:
    ThroughputBenchTest() {
        setFiles({"fic1M", "fic2M", "fic4M", "fic8M"});
        program.config.set("ftpserv", "1", "down.example");
        program.config.set("ftpserv", "0", "up.example");
        program.interfaces.rows = {{"eth0", 0, 0, 2, "eth0"}};
        program.perso.set("perso", "interface", "0");
    }
    void setFiles(const std::vector<std::string>& names) {
        program.config.set("ftp", "0", std::to_string(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i) {
            program.config.set("ftp", std::to_string(i + 1), names[i]);
        }
    }
    void start() {
        App& app = program.start();
        form = &app.Form1;
        app.Opts.cbRegion.text = "Bas-Rhin";
        app.Opts.cbModem.text = "Modem USB";
        app.Opts.cbForfait.text = "ADSL 512/128";
    }
    // Collector ticks while a transfer moves bytes and the interface carries them.
    void ticks(int count, std::int32_t ftpBytes, std::uint32_t in, std::uint32_t out) {
        for (int i = 0; i < count; ++i) {
            (form->traffic.ftpDownload ? ftp().received : ftp().sent) += ftpBytes;
            program.interfaces.rows[0].inOctets += in + 700 * static_cast<std::uint32_t>(i % 3);
            program.interfaces.rows[0].outOctets += out;
            form->tmTraffCollectTimer();
        }
    }
    FakeFtpClient& ftp() { return program.ftp; }
    const Lines& report() const { return program.app->Result.Memo.lines; }
    static Lines openingLines() {
        return {"BenchMark Débits démarré.", "", "Région : Bas-Rhin", "Modem : Modem USB",
                "Forfait : ADSL 512/128"};
    }
    void expectIdle() {
        EXPECT_EQ(form->Button6.caption, "Démarrer TrafficZelk");
        EXPECT_FALSE(form->tbench.tBenchActive);
        EXPECT_FALSE(form->tmTraffCollect.enabled);
        EXPECT_FALSE(form->tmStartBench.enabled);
        EXPECT_FALSE(form->burst.checked);
        EXPECT_EQ(form->tmTraffCollect.intervalMs, 1000);
        for (bool enabled :
             {form->gpPing.enabled, form->cbIf.enabled, form->cbFic.enabled, form->Button3.enabled,
              form->Button4.enabled, form->Button5.enabled, form->Button7.enabled,
              form->burst.enabled, form->rbKos.enabled, form->RadioButton2.enabled}) {
            EXPECT_TRUE(enabled);
        }
    }

    test::FakeProgram program;
    MainForm* form = nullptr;
};

// The report block of one direction, from the captions the analysis shows.
Lines directionBlock(const MainForm& f, bool down, const std::string& host) {
    return {"",
            " ",
            std::string(" Test de débit ") + (down ? "descendant" : "remontant") + " sur " + host +
                " :",
            "     Débit FTP moyen : " + f.lbFMoy.caption + " (" + f.lbFtpc.caption + " du forfait)",
            "     Débit Ethernet moyen : " + (down ? f.lbMoyd : f.lbMoyu).caption +
                " (Pertes: " + f.lbLoss.caption + "%)",
            "     Instabilité : " + (down ? f.lbStabd : f.lbStabu).caption,
            "     Performances burst : " + (down ? f.lbPerfd : f.lbPerfu).caption,
            "     Vitesse max théorique : " + (down ? f.lbMaxd : f.lbMaxu).caption};
}

std::string after(const std::string& line, const std::string& prefix) {
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    return line.substr(prefix.size());
}

TEST_F(ThroughputBenchTest, WholeRoadToACertificateThatVerifies) {
    start();
    form->Button6Click();
    EXPECT_EQ(form->Button6.caption, "Arrêt");
    EXPECT_TRUE(form->burst.checked);
    EXPECT_EQ(form->tmTraffCollect.intervalMs, 100);
    EXPECT_TRUE(form->tmStartBench.enabled);
    EXPECT_TRUE(form->tmTGraph.enabled);
    EXPECT_EQ(form->cbFic.itemIndex, 3);
    EXPECT_EQ(form->transfer.testFileSize, 1024000);
    for (bool enabled :
         {form->gpPing.enabled, form->cbIf.enabled, form->cbFic.enabled, form->Button3.enabled,
          form->Button5.enabled, form->burst.enabled, form->RadioButton2.enabled}) {
        EXPECT_FALSE(enabled);
    }
    EXPECT_EQ(report(), openingLines());
    EXPECT_TRUE(ftp().transfers.empty());

    ticks(50, 0, 0, 0);  // five seconds of an idle line
    form->tmStartBenchTimer();
    EXPECT_FALSE(form->tmStartBench.enabled);
    ASSERT_EQ(ftp().transfers.size(), 1u);
    EXPECT_EQ(ftp().transfers[0].remoteName, "fic8M");
    // The benchmark's collector already runs; the analysis button is left alone.
    EXPECT_EQ(form->Button3.caption, "Analyser la connection");

    ftp().startData();
    ticks(40, 5000, 5300, 300);
    const Lines downloadBlock = directionBlock(*form, true, "down.example");
    const std::string downloadInstability = form->lbStabd.caption;
    ftp().succeed();

    ASSERT_EQ(ftp().transfers.size(), 2u);
    EXPECT_FALSE(ftp().transfers[1].download);
    EXPECT_EQ(program.files.files.at("testdown.tmp").size(), 1024000u);
    Lines expected = openingLines();
    expected.insert(expected.end(), downloadBlock.begin(), downloadBlock.end());
    EXPECT_EQ(report(), expected);

    ftp().startData();
    // Acknowledgements come back unevenly: the download instability moves on.
    ticks(30, 2000, 400, 2100);
    EXPECT_NE(form->lbStabd.caption, downloadInstability);
    const Lines uploadBlock = directionBlock(*form, false, "up.example");
    ftp().succeed();

    expected.insert(expected.end(), uploadBlock.begin(), uploadBlock.end());
    ASSERT_EQ(report().size(), expected.size() + 5);
    EXPECT_EQ(Lines(report().begin(), report().begin() + expected.size()), expected);
    const std::size_t s = expected.size();
    EXPECT_EQ(report()[s], "");
    const std::string lineZelk = after(report()[s + 1], "  Score : ");
    EXPECT_TRUE(std::regex_match(lineZelk, std::regex("-?[0-9]+ LineZelk"))) << lineZelk;
    EXPECT_TRUE(std::regex_match(report()[s + 2], std::regex("  Score : -?[0-9]+ DébitZelk")));
    EXPECT_EQ(report()[s + 3], "");
    const std::string certificate = after(report()[s + 4], "Certificat d'authenticité : ");
    EXPECT_EQ(program.app->Result.Label2.caption, lineZelk);

    EXPECT_FALSE(form->window.enabled);
    EXPECT_TRUE(program.app->Result.window.visible);
    expectIdle();
    EXPECT_FALSE(program.files.exists("testdown.tmp"));

    // Retyped from the printed report, the figures verify.
    AuthForm& auth = program.app->Auth;
    auth.deb.text = after(uploadBlock[3], "     Débit FTP moyen : ");
    auth.deb.text = auth.deb.text.substr(0, auth.deb.text.find(" ("));
    const std::string loss = after(uploadBlock[4], "     Débit Ethernet moyen : ");
    auth.perte.text = loss.substr(loss.find("(Pertes: ") + 9);
    auth.perte.text.pop_back();
    auth.perte.text.pop_back();
    auth.inst.text = after(downloadBlock[5], "     Instabilité : ");
    auth.burst.text = after(uploadBlock[6], "     Performances burst : ");
    auth.scor.text = lineZelk.substr(0, lineZelk.find(' '));
    auth.certi.text = certificate;
    auth.Button2Click();
    EXPECT_EQ(program.messages.messages, Lines{"Résultats certifiés"});

    program.app->Result.FormClose();
    EXPECT_TRUE(form->window.enabled);
}

// A report is shown and saved: a URL entry's user name and password stay out of it.
TEST_F(ThroughputBenchTest, TheReportNamesAUrlServerWithoutItsCredentials) {
    program.config.set("ftpserv", "1", "https://someone:s3cret@speed.example/files/");
    program.config.set("ftpserv", "0", "http://speed.example:8080/");
    start();
    form->Button6Click();
    form->tmStartBenchTimer();
    ftp().startData();
    ticks(20, 5000, 5300, 300);
    ftp().succeed();
    ftp().startData();
    ticks(20, 2000, 300, 2200);
    ftp().succeed();
    const Lines& lines = report();
    const auto has = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has(" Test de débit descendant sur https://speed.example/files/ :"));
    EXPECT_TRUE(has(" Test de débit remontant sur http://speed.example:8080/ :"));
    for (const std::string& line : lines) EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

// The upload's data starting within the tick in which the download ended:
// the download's last tick is no part of the upload's average.
TEST_F(ThroughputBenchTest, TheUploadAverageHoldsNoByteOfTheDownload) {
    start();
    form->Button6Click();
    form->tmStartBenchTimer();
    ftp().startData();
    ticks(40, 50000, 52000, 3000);
    ftp().succeed();
    ftp().startData();
    ticks(30, 2000, 400, 2100);
    // 2000 bytes a tick, ten ticks a second: 60000 bytes over 30.01 ticks.
    EXPECT_EQ(form->lbFMoy.caption, "19,52ko/s");
}

struct PlanUploadCase {
    const char* upRate;  // the text of the options window's rate edit
    std::int64_t size;
    bool fileWritten;
};

// A fast line still uploads for ten seconds, many analysis ticks; the bytes
// are made as they are sent, and a file is written only up to the sizes of
// the test-file list.
TEST_F(ThroughputBenchTest, TheUploadLastsTenSecondsOfThePlanWithoutABigFile) {
    const PlanUploadCase cases[] = {
        {"128000", 1024000, true},         {"819200", 1024000, true},
        {"6553600", 8192000, true},        {"10000000", 12500000, false},
        {"1000000000", 1250000000, false}, {"10000000000", 12500000000, false},  // beyond 32 bits
    };
    start();
    for (const PlanUploadCase& c : cases) {
        SCOPED_TRACE(c.upRate);
        program.app->Opts.up.text = c.upRate;
        ASSERT_EQ(program.app->Opts.upRate(), std::stoll(c.upRate));
        ftp().transfers.clear();
        program.files.files.clear();
        form->Button6Click();
        EXPECT_EQ(form->transfer.testFileSize, c.size);
        form->tmStartBenchTimer();
        ftp().succeed();
        ASSERT_EQ(ftp().transfers.size(), 2u);
        EXPECT_EQ(ftp().transfers[1].generatedSize, c.size);
        if (c.fileWritten) {
            EXPECT_EQ(program.files.files.at("testdown.tmp").size(),
                      static_cast<std::size_t>(c.size));
        } else {
            EXPECT_TRUE(program.files.files.empty());
        }
        ftp().succeed();
        expectIdle();
        EXPECT_TRUE(program.files.files.empty());
    }
}

// Without an interface to measure, the benchmark does not start: no report,
// nothing recorded, and the message names the interfaces there are.
TEST_F(ThroughputBenchTest, NoInterfaceNoBenchmark) {
    struct Case {
        const char* name;
        std::vector<InterfaceRow> rows;
        const char* position;  // perso.ini's
        std::string error;
    };
    const Case cases[] = {
        {"a position past the list",
         {{"lo", 0, 0, 1, "lo"}, {"eth0", 0, 0, 2, "eth0"}},
         "5",
         "Choisissez l'interface réseau à mesurer : aucune ne l'est. Interfaces présentes : lo, "
         "eth0."},
        {"none chosen",
         {{"eth0", 0, 0, 2, "eth0"}},
         "-1",
         "Choisissez l'interface réseau à mesurer : aucune ne l'est. Interfaces présentes : eth0."},
        {"no interface at all",
         {},
         "0",
         "Choisissez l'interface réseau à mesurer : aucune ne l'est. Aucune interface n'est "
         "présente."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeProgram p;
        p.interfaces.rows = c.rows;
        p.perso.set("perso", "interface", c.position);
        MainForm& f = p.start().Form1;
        f.Button6Click();
        EXPECT_EQ(p.messages.errors, Lines{c.error});
        EXPECT_EQ(f.Button6.caption, "Démarrer TrafficZelk");
        EXPECT_FALSE(f.tbench.tBenchActive);
        EXPECT_FALSE(f.tmStartBench.enabled);
        EXPECT_FALSE(f.tmTraffCollect.enabled);
        EXPECT_TRUE(p.app->Result.Memo.lines.empty());
        EXPECT_FALSE(f.benchHistory.last);
    }
}

TEST_F(ThroughputBenchTest, StopDuringTheWaitLeavesOnlyTheOpeningLines) {
    start();
    form->setBurstChecked(true);  // already ticked: no extra reset, stays at 100 ms
    form->Button6Click();
    EXPECT_EQ(form->tmTraffCollect.intervalMs, 100);
    form->Button6Click();
    EXPECT_TRUE(ftp().transfers.empty());
    EXPECT_EQ(report(), openingLines());
    expectIdle();
    EXPECT_TRUE(form->traffic.skipSample);
}

TEST_F(ThroughputBenchTest, StopDuringATransferStopsItAndReportsNothing) {
    start();
    form->Button6Click();
    form->tmStartBenchTimer();
    ftp().startData();
    FtpEvents download = ftp().transfers[0].events;
    form->Button6Click();

    expectIdle();
    EXPECT_EQ(form->lbTest.caption, "Test :");
    EXPECT_GE(ftp().disconnects, 1);
    download.success();
    EXPECT_EQ(ftp().transfers.size(), 1u);
    EXPECT_EQ(report(), openingLines());
}

TEST_F(ThroughputBenchTest, StartStopsATransferStartedByHand) {
    start();
    form->Button5Click("Button5");
    ftp().startData();
    form->Button6Click();
    EXPECT_EQ(form->lbTest.caption, "Test :");
    EXPECT_EQ(report(), openingLines());
    form->tmStartBenchTimer();
    ASSERT_EQ(ftp().transfers.size(), 2u);
    EXPECT_EQ(form->lbTest.caption, "Stop :");
    EXPECT_EQ(ftp().transfers[1].remoteName, "fic8M");
}

TEST_F(ThroughputBenchTest, FailedDownloadStillLeadsToTheUploadAndTheReport) {
    setFiles({"fic1M", "fic2M"});
    start();
    form->Button6Click();
    form->tmStartBenchTimer();
    // Position 3 does not exist: the download asks for an empty name.
    EXPECT_EQ(ftp().transfers.at(0).remoteName, "");
    ftp().fail("Échec du téléchargement de  depuis down.example:21 : nom de fichier distant vide");
    ASSERT_EQ(ftp().transfers.size(), 2u);
    EXPECT_FALSE(ftp().transfers[1].download);
    EXPECT_EQ(program.messages.errors.size(), 1u);
    // A connection that never came leaves the FTP figures unmeasured, the
    // share of the plan with them.
    EXPECT_EQ(report()[8], "     Débit FTP moyen : N/A (N/A du forfait)");

    ftp().fail("Échec de l'envoi de upload vers up.example:21 : connexion impossible");
    EXPECT_EQ(program.messages.errors.size(), 2u);
    EXPECT_TRUE(program.app->Result.window.visible);
    EXPECT_EQ(report().back().rfind("Certificat d'authenticité : ", 0), 0u);
    expectIdle();
}

TEST_F(ThroughputBenchTest, AnUploadThatCannotStartCountsAsFailed) {
    start();
    form->Button6Click();
    form->tmStartBenchTimer();
    ftp().startData();
    ticks(5, 5000, 5300, 300);
    ftp().throwOnStart = "Impossible de démarrer le transfert";
    ftp().succeed();
    EXPECT_EQ(program.messages.errors, Lines{"Impossible de démarrer le transfert"});
    ASSERT_TRUE(form->benchHistory.last);
    EXPECT_EQ(form->benchHistory.last->failure,
              "débit remontant non mesuré : Impossible de démarrer le transfert");
    EXPECT_TRUE(program.app->Result.window.visible);
    EXPECT_EQ(report().back().rfind("Certificat d'authenticité : ", 0), 0u);
    expectIdle();
}

TEST_F(ThroughputBenchTest, ACaptionThatIsNoNumberLeavesTheBenchmarkIdle) {
    start();
    form->Button6Click();
    form->tmStartBenchTimer();
    form->lbPerfd.caption = "N/A";
    EXPECT_THROW(ftp().succeed(), std::runtime_error);
    expectIdle();
    EXPECT_EQ(ftp().transfers.size(), 1u);
    EXPECT_EQ(report().size(), openingLines().size() + 8);  // the six download texts
}

// The captions and averages of a download and an upload, and what the two
// runs of the score step make of them.
struct ScoreCase {
    const char* name;
    float downFtp, upFtp;
    const char* stabd;
    const char* perfd;
    const char* stabu;
    const char* perfu;
    const char* downRate;
    const char* lineZelk;
    const char* debitZelk;
    const char* certificate;  // empty: not checked
};

class ScoreTest : public ThroughputBenchTest, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(ScoreTest, ScoresAndCertificate) {
    const ScoreCase& c = GetParam();
    start();
    program.app->Opts.down.text = c.downRate;
    ftp().setHost("ftp.example");
    form->lbFMoy.caption = "50ko/s";
    form->traffic.avgFtp = c.downFtp;
    form->lbStabd.caption = c.stabd;
    form->lbPerfd.caption = c.perfd;
    form->CalcResult(0);
    form->traffic.avgFtp = c.upFtp;
    form->lbFMoy.caption = "12ko/s";
    form->lbLoss.caption = "4,5";
    form->lbStabu.caption = c.stabu;
    form->lbPerfu.caption = c.perfu;
    form->CalcResult(1);

    const Lines& r = report();
    ASSERT_GE(r.size(), 5u);
    EXPECT_EQ(r[r.size() - 4], std::string("  Score : ") + c.lineZelk + " LineZelk");
    EXPECT_EQ(r[r.size() - 3], std::string("  Score : ") + c.debitZelk + " DébitZelk");
    EXPECT_EQ(program.app->Result.Label2.caption, std::string(c.lineZelk) + " LineZelk");
    if (*c.certificate) {
        EXPECT_EQ(r.back(), std::string("Certificat d'authenticité : ") + c.certificate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ScoreTest,
    ::testing::Values(
        // 2000 - 150 + 120 down, then 1920 - 60 + 90 up; 1250 - 150 + 120, then 300 - 60 + 90.
        ScoreCase{"SumOfTheTermsInKoPerSecond", 50, 12, "0,5", "1,2", "0,2", "0,9", "512000",
                  "3920", "1550", "223850"},
        // kbps: the FTP terms are eight times larger, the others unchanged.
        ScoreCase{"SumOfTheTermsInKbps", 400, 96, "0,5", "1,2", "0,2", "0,9", "512000", "31360",
                  "12400", ""},
        // A plan rate of 0 counts as the default rate.
        ScoreCase{"PlanRateZero", 50, 12, "0,5", "1,2", "0,2", "0,9", "0", "3920", "1550", ""},
        // Totals are cut toward zero.
        ScoreCase{"NegativeTotal", 0, 0, "0,5", "0", "0", "0,873", "512000", "-62", "-62", ""},
        ScoreCase{"TotalBelowOne", 0, 0, "0", "0", "0", "0,005", "512000", "0", "0", ""},
        // The captions are read to the nearest extended value: read as
        // doubles and widened, these land one point off (1622 LineZelk and
        // its certificate, 1531 DébitZelk).
        ScoreCase{"CaptionsReadInExtendedLineZelk", 18.71f, 4.85f, "0,84", "5,98", "1,568", "2,22",
                  "512000", "1621", "686", "230273"},
        ScoreCase{"CaptionsReadInExtendedDebitZelk", 69.56f, 18.56f, "2,42", "4,14", "2,06", "2,59",
                  "512000", "5081", "1532", "231758"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulz
