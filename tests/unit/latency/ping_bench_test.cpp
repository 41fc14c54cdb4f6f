#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/verification/auth_form.h"
#include "core/verification/certificate.h"
#include "fakes.h"

namespace ulz {
namespace {

using Lines = std::vector<std::string>;

class PingBenchTest : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& hosts) {
        form().host.items = hosts;
        form().host.select(0);
        app().Opts.cbRegion.text = "Bas-Rhin";
        app().Opts.cbModem.text = "Modem A";
        app().Opts.cbForfait.text = "Plan A";
        form().Button2Click();
    }
    void tick(std::uint32_t rtt) {
        form().PingCollectTimer();
        program.pinger.reply(rtt);
    }
    void ticks(int n, std::uint32_t rtt) {
        for (int i = 0; i < n; ++i) tick(rtt);
    }
    App& app() { return *program.app; }
    MainForm& form() { return program.app->Form1; }
    const Lines& report() { return app().Result.Memo.lines; }

    void SetUp() override { program.start(); }

    test::FakeProgram program;
};

Lines hostBlock(const std::string& host, const std::string& min, const std::string& moy,
                const std::string& max) {
    return {"",
            " ",
            " Test de ping sur " + host + " :",
            "     Minimum : " + min + "ms",
            "     Moyenne : " + moy + "ms",
            "     Maximum : " + max + "ms"};
}

const Lines kOpening = {"BenchMark Ping démarré.", "", "Région : Bas-Rhin", "Modem : Modem A",
                        "Forfait : Plan A"};

TEST_F(PingBenchTest, ThreeHostsGiveTheWholeReport) {
    start({"hote-a", "hote-b", "hote-c"});
    EXPECT_EQ(report(), kOpening);
    EXPECT_EQ(program.pinger.size, 32);
    EXPECT_EQ(program.pinger.address, "hote-a");
    ticks(10, 20);
    EXPECT_EQ(program.pinger.address, "hote-b");
    ticks(10, 30);
    ticks(9, 40);
    EXPECT_FALSE(app().Result.window.visible);
    tick(40);

    // The final figures are the captions of the tick before the last reply:
    // 29 replies, the last 40 ms one left out.
    const std::string certificate = ComputeCertificate("20ms29,64ms40ms0s884 PingZelk");
    Lines expected = kOpening;
    for (const Lines& block :
         {hostBlock("hote-a", "20", "20", "20"), hostBlock("hote-b", "30", "30", "30"),
          hostBlock("hote-c", "40", "40", "40")}) {
        expected.insert(expected.end(), block.begin(), block.end());
    }
    expected.insert(expected.end(), {"", " ", " Résultats finaux :", "       Minimum : 20ms",
                                     "       Moyenne : 29,64ms", "       Maximum : 40ms",
                                     "       Coupures : 0s", "", "  Score : 884 PingZelk", "",
                                     "Certificat d'authenticité : " + certificate});
    EXPECT_EQ(report(), expected);
    EXPECT_EQ(app().Result.GetScoreText(), "884 PingZelk");
    EXPECT_TRUE(app().Result.window.visible);
    EXPECT_TRUE(form().window.enabled);

    // Back to idle, on the first host.
    EXPECT_EQ(form().Button2.caption, "Démarrer PingZelk");
    EXPECT_TRUE(form().Button1.enabled);
    EXPECT_TRUE(form().host.enabled);
    EXPECT_TRUE(form().gpDebit.enabled);
    EXPECT_FALSE(form().PingCollect.enabled);
    EXPECT_FALSE(form().tmGraph.enabled);
    EXPECT_EQ(form().host.itemIndex, 0);
    EXPECT_EQ(program.pinger.address, "hote-a");
    // The same tick's window scan still ran after the report was written.
    EXPECT_EQ(form().lbMax.caption, "40ms");
}

// The report as its reader checks it: its final figures and score retyped
// into the verification window, with the certificate it printed. For replies
// of 5, 11 and 60 ms the certificate depends on the order of its parts: 111
// of the 120 orders of the five figures give 289555. For the hosts at 20, 30
// and 40 ms above, every order gives the same certificate.
TEST_F(PingBenchTest, ReportCertificateIsTheOneTheVerificationWindowComputes) {
    start({"hote-a", "hote-b", "hote-c"});
    ticks(10, 5);
    ticks(10, 11);
    ticks(10, 60);
    ASSERT_TRUE(app().Result.window.visible);

    // The figure after `label` in the last line that holds it, without `unit`.
    const auto figure = [this](const std::string& label, const std::string& unit) {
        for (auto line = report().rbegin(); line != report().rend(); ++line) {
            const std::size_t at = line->find(label);
            if (at == std::string::npos) continue;
            std::string value = line->substr(at + label.size());
            EXPECT_TRUE(value.ends_with(unit)) << *line;
            value.resize(value.size() - unit.size());
            return value;
        }
        ADD_FAILURE() << "no line with " << label;
        return std::string();
    };
    AuthForm& auth = app().Auth;
    form().Vrfierauthenticit1Click();
    auth.min.text = figure("Minimum : ", "ms");
    auth.moy.text = figure("Moyenne : ", "ms");
    auth.max.text = figure("Maximum : ", "ms");
    auth.coup.text = figure("Coupures : ", "s");
    auth.score.text = figure("Score : ", " PingZelk");
    auth.certif.text = figure("Certificat d'authenticité : ", "");
    EXPECT_EQ(auth.certif.text, "289556");
    auth.Button1Click();
    EXPECT_EQ(program.messages.messages, std::vector<std::string>{kCertifiedMessage});
}

TEST_F(PingBenchTest, WhileRunningTheOtherControlsAreOutOfUse) {
    start({"hote-a"});
    EXPECT_EQ(form().Button2.caption, "Arrêter");
    EXPECT_FALSE(form().Button1.enabled);
    EXPECT_FALSE(form().host.enabled);
    EXPECT_FALSE(form().gpDebit.enabled);
    EXPECT_TRUE(form().PingCollect.enabled);
    EXPECT_TRUE(form().tmGraph.enabled);
}

struct HostMeanCase {
    std::vector<std::uint32_t> replies;
    const char *min, *moy, *max;
};

class PingBenchHostLinesTest : public PingBenchTest,
                               public ::testing::WithParamInterface<HostMeanCase> {};

TEST_P(PingBenchHostLinesTest, HostLinesUseThePingersTimes) {
    start({"hote-a"});
    for (const auto rtt : GetParam().replies) tick(rtt);
    const Lines block = hostBlock("hote-a", GetParam().min, GetParam().moy, GetParam().max);
    ASSERT_GE(report().size(), kOpening.size() + block.size());
    EXPECT_EQ(Lines(report().begin() + static_cast<long>(kOpening.size()),
                    report().begin() + static_cast<long>(kOpening.size() + block.size())),
              block);
}

INSTANTIATE_TEST_SUITE_P(
    Means, PingBenchHostLinesTest,
    ::testing::Values(
        HostMeanCase{{20, 20, 20, 20, 20, 20, 20, 20, 20, 25}, "20", "20,5", "25"},
        // 203 ms in all: the single-precision mean 20.2999992 is cut, not rounded.
        HostMeanCase{{20, 20, 20, 20, 20, 20, 20, 20, 20, 23}, "20", "20,29", "23"},
        // A silent host: the pinger's times, not the sample value 1000 (and
        // 950.6 in single precision is 950.59998).
        HostMeanCase{{950, 951, 950, 950, 950, 950, 950, 950, 950, 955}, "950", "950,59", "955"},
        HostMeanCase{{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "0", "0,1", "1"}));

TEST_F(PingBenchTest, StopByTheUserLeavesTheReportUnfinished) {
    start({"hote-a", "hote-b"});
    ticks(12, 20);
    const Lines unfinished = report();
    form().Button2Click();
    EXPECT_EQ(form().Button2.caption, "Démarrer PingZelk");
    EXPECT_FALSE(form().ping.benchActive);
    EXPECT_FALSE(app().Result.window.visible);
    EXPECT_EQ(report(), unfinished);
    // A reply still out when the user stopped changes nothing.
    form().Button2Click();
    form().PingCollectTimer();
    form().Button2Click();
    program.pinger.reply(77);
    EXPECT_EQ(form().ping.pingCount, 0);
    // The next start clears the report.
    form().Button2Click();
    EXPECT_EQ(report(), kOpening);
}

TEST_F(PingBenchTest, UnresolvableHostHoldsTheRunUntilTheUserStopsIt) {
    start({"hote-a", "nulle-part.invalid"});
    ticks(10, 20);
    ASSERT_EQ(program.pinger.address, "nulle-part.invalid");
    for (int i = 0; i < 30; ++i) {
        form().PingCollectTimer();
        program.pinger.noReply();
    }
    EXPECT_EQ(form().host.itemIndex, 1);
    EXPECT_EQ(form().Button2.caption, "Arrêter");
    EXPECT_FALSE(app().Result.window.visible);
    form().Button2Click();
    EXPECT_EQ(form().Button2.caption, "Démarrer PingZelk");
    EXPECT_TRUE(form().Button1.enabled);
    EXPECT_TRUE(form().gpDebit.enabled);
    EXPECT_FALSE(form().PingCollect.enabled);
    EXPECT_FALSE(app().Result.window.visible);
}

// Requests the system refuses to send (no ICMP permission) give no reply:
// the run gives up after ten in a row, its report unfinished, the reason
// shown once. A reply between them starts the count again.
struct RefusalCase {
    const char* name;
    int refusedBefore;  // refused requests, then one reply, when replyBetween
    bool replyBetween;
    int refusedAfter;
    bool stops;
};

class PingBenchRefusalTest : public PingBenchTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PingBenchRefusalTest, RefusedRequestsEndTheRun) {
    const RefusalCase& c = GetParam();
    const std::string why = "Impossible d'envoyer un ping : permission refusée.";
    const auto refused = [&](int n) {
        for (int i = 0; i < n; ++i) {
            form().PingCollectTimer();
            program.pinger.answer({std::nullopt, why, {}});
        }
    };
    start({"hote-a", "hote-b"});
    refused(c.refusedBefore);
    if (c.replyBetween) tick(20);
    refused(c.refusedAfter);
    EXPECT_EQ(form().Button2.caption, c.stops ? "Démarrer PingZelk" : "Arrêter");
    EXPECT_EQ(form().PingCollect.enabled, !c.stops);
    EXPECT_EQ(form().ping.benchActive, !c.stops);
    EXPECT_EQ(form().Button1.enabled, c.stops);
    EXPECT_EQ(form().gpDebit.enabled, c.stops);
    EXPECT_FALSE(app().Result.window.visible);
    EXPECT_EQ(report().size(), kOpening.size());
    EXPECT_EQ(program.messages.errors, std::vector<std::string>{why});
}

INSTANTIATE_TEST_SUITE_P(Refusals, PingBenchRefusalTest,
                         ::testing::Values(RefusalCase{"NineGoOn", 9, false, 0, false},
                                           RefusalCase{"TenStop", 10, false, 0, true},
                                           RefusalCase{"AReplyCountsAgain", 9, true, 9, false},
                                           RefusalCase{"TenAfterAReplyStop", 5, true, 10, true}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return info.param.name;
                         });

TEST_F(PingBenchTest, EmptyHostListEndsAfterOneBlockOnTheTypedHost) {
    form().host.text = "hote-tapee";
    start({});
    EXPECT_EQ(program.pinger.address, "hote-tapee");
    ticks(10, 15);
    ASSERT_GE(report().size(), kOpening.size() + 3);
    EXPECT_EQ(report()[kOpening.size() + 2], " Test de ping sur hote-tapee :");
    EXPECT_TRUE(app().Result.window.visible);
    EXPECT_EQ(form().Button2.caption, "Démarrer PingZelk");
}

TEST_F(PingBenchTest, StartClearsOnlyTheFirst400Samples) {
    form().ping.pingSamples.fill(7);
    start({"hote-a"});
    EXPECT_EQ(form().ping.pingSamples[399], 0);
    EXPECT_EQ(form().ping.pingSamples[400], 7);
}

}  // namespace
}  // namespace ulz
