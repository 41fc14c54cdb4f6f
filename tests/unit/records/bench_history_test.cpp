// What each benchmark leaves in the history when it ends, and a history that
// cannot be written: said once, and the benchmark's report stands. The
// warning of throughput benchmarks under the plan, read back from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fakes.h"

namespace ulz {
namespace {

class FakeHistory : public HistoryStore {
public:
    bool add(const BenchRecord& r) override {
        if (refuse) return false;
        benches.push_back(r);
        return true;
    }
    bool add(const MonitorRecord&) override { return !refuse; }
    std::string lastError() const override { return refuse ? "disque plein" : ""; }
    std::vector<BenchRecord> lastBenches(BenchKind kind, int count) override {
        std::vector<BenchRecord> found;
        for (const BenchRecord& r : benches) {
            if (r.kind == kind) found.push_back(r);
        }
        if (found.size() > static_cast<std::size_t>(count))
            found.erase(found.begin(), found.end() - count);
        return found;
    }

    std::vector<BenchRecord> benches;
    bool refuse = false;
};

// A throughput benchmark at 40000 octets a second each way (39 ko/s).
void runDebitBench(test::FakeProgram& program) {
    MainForm& form = program.app->Form1;
    form.Button6Click();
    program.clock.advance(5000);
    form.tmStartBenchTimer();
    for (bool download : {true, false}) {
        program.ftp.startData();
        for (int i = 0; i < 20; ++i) {
            (download ? program.ftp.received : program.ftp.sent) += 4000;
            (download ? program.interfaces.rows[0].inOctets
                      : program.interfaces.rows[0].outOctets) += 4200;
            form.tmTraffCollectTimer();
            program.clock.advance(100);
        }
        program.ftp.succeed();
    }
}

class FakeNotifier : public Notifier {
public:
    void notify(const std::string& title, const std::string& body) override {
        shown.push_back(title + " | " + body);
    }
    std::vector<std::string> shown;
};

class BenchHistoryTest : public ::testing::Test {
protected:
    BenchHistoryTest() {
        program.config.set("ftp", "0", "4");
        for (int i = 1; i <= 4; ++i)
            program.config.set("ftp", std::to_string(i), "fic" + std::to_string(i));
        program.config.set("ftpserv", "1", "down.example");
        program.config.set("ftpserv", "11", "2121");
        program.interfaces.rows = {{"eth0", 0, 0, 2, "eth0"}};
        program.perso.set("perso", "interface", "0");
        App& app = program.start();
        // The program keeps its history behind the services it was built with.
        app.services.history = &history;
        form = &app.Form1;
    }
    std::string report() const {
        std::string text;
        for (const std::string& line : program.app->Result.Memo.lines) text += line + '\n';
        return text;
    }
    void pingBench() {
        form->host.items = {"hote-a", "hote-b"};
        form->host.select(0);
        form->Button2Click();
        for (int i = 0; i < 20; ++i) {
            form->PingCollectTimer();
            program.clock.advance(1000);
            program.pinger.reply(20 + i / 10 * 10);
        }
    }
    void debitBench() { runDebitBench(program); }

    test::FakeProgram program;
    FakeHistory history;
    MainForm* form = nullptr;
};

TEST_F(BenchHistoryTest, EachBenchmarkIsRecordedWithItsReportAndFigures) {
    const WallTime start = program.clock.now();
    pingBench();
    ASSERT_EQ(history.benches.size(), 1u);
    const BenchRecord& ping = history.benches[0];
    EXPECT_EQ(ping.kind, BenchKind::Ping);
    EXPECT_EQ(ping.started, start);
    EXPECT_EQ(ping.ended.unixMs, start.unixMs + 20000);
    EXPECT_EQ(ping.hosts, (std::vector<std::string>{"hote-a", "hote-b"}));
    EXPECT_EQ(ping.report, report());
    EXPECT_EQ(ping.scorePing, form->ping.pingScore);
    EXPECT_EQ("Certificat d'authenticité : " + ping.certificate,
              program.app->Result.Memo.lines.back());
    EXPECT_FALSE(ping.scoreLine);
    // Each host's figures as its lines printed them, then the final ones.
    const std::vector<std::pair<std::string, std::string>> figures = {
        {"host1.min", "20ms"},           {"host1.avg", "20ms"},        {"host1.max", "20ms"},
        {"host2.min", "30ms"},           {"host2.avg", "30ms"},        {"host2.max", "30ms"},
        {"min", form->lbMin.caption},    {"avg", form->lbMoy.caption}, {"max", form->lbMax.caption},
        {"outage", form->lbCoup.caption}};
    EXPECT_EQ(ping.figures, figures);
    EXPECT_NE(ping.report.find(" Test de ping sur hote-b :\n     Minimum : 30ms\n"
                               "     Moyenne : 30ms\n     Maximum : 30ms\n"),
              std::string::npos);
    EXPECT_EQ(ping.failure, "");

    debitBench();
    ASSERT_EQ(history.benches.size(), 2u);
    const BenchRecord& debit = history.benches[1];
    EXPECT_EQ(debit.kind, BenchKind::Debit);
    EXPECT_EQ(debit.server, "down.example:2121");
    EXPECT_EQ(debit.file, "fic4");
    EXPECT_EQ(debit.interfaceName, "eth0");
    EXPECT_EQ(debit.planDown, 512000);
    EXPECT_EQ(debit.report, report());
    EXPECT_EQ(debit.scoreLine, std::stoi(program.app->Result.Label2.caption));
    EXPECT_EQ("Certificat d'authenticité : " + debit.certificate,
              program.app->Result.Memo.lines.back());
    // Every figure of both directions, as the report printed it.
    ASSERT_EQ(debit.figures.size(), 14u);
    EXPECT_EQ(debit.figures[0].first, "down.ftp");
    EXPECT_NE(debit.report.find("Débit FTP moyen : " + debit.figures[0].second), std::string::npos);
    EXPECT_EQ(debit.figures[7].first, "up.ftp");
    EXPECT_NE(debit.report.find("Débit FTP moyen : " + debit.figures[7].second), std::string::npos);
    EXPECT_TRUE(program.messages.errors.empty());
    EXPECT_EQ(debit.failure, "");
}

// How one direction of a throughput benchmark goes: measured over ticks,
// over before the first tick saw it (a fast line), its bytes all come after
// the last tick that saw it running (a small file on a busy machine), or
// failed after some ticks that moved bytes (a refused certificate after a
// redirect, a server gone halfway).
struct Way {
    enum { Measured, TooShort, Unseen, Failed } end;
    int ticks;  // ticks before the end, which moved bytes unless Unseen
};

struct UnmeasuredCase {
    const char* name;
    Way down, up;
    // The record's failure; the figures of the directions that gave none
    // read N/A, and the errors the user was shown.
    const char* failure;
    bool downNA, upNA;
    std::vector<std::string> errors;
};

const std::string kTooShortDown =
    "débit descendant non mesuré sur down.example:2121 : le transfert s'est terminé avant la "
    "première mesure de "
    "l'analyse (toutes les 100 ms) ; un fichier de test plus gros la permet.";
const std::string kUnseenDown =
    "débit descendant non mesuré sur down.example:2121 : aucune mesure de l'analyse n'a compté "
    "d'octet du transfert (toutes les 100 ms) ; un fichier de test plus gros la permet.";
const std::string kDownFailed = "Échec du téléchargement de fic4 : certificat du serveur refusé";
const std::string kUpFailed = "Échec de l'envoi de upload : connexion perdue";

TEST_F(BenchHistoryTest, ADirectionWithoutAFigureFailsTheBenchmark) {
    const UnmeasuredCase cases[] = {
        {"both measured", {Way::Measured, 20}, {Way::Measured, 20}, "", false, false, {}},
        {"download over before a tick",
         {Way::TooShort, 0},
         {Way::Measured, 20},
         kTooShortDown.c_str(),
         true,
         false,
         {"Benchmark de débit incomplet :\r\n" + kTooShortDown}},
        {"download's bytes after its only tick",
         {Way::Unseen, 1},
         {Way::Measured, 20},
         kUnseenDown.c_str(),
         true,
         false,
         {"Benchmark de débit incomplet :\r\n" + kUnseenDown}},
        // Whatever the failed transfer's ticks counted, its direction reads
        // N/A: the same in every run.
        {"upload failed at once",
         {Way::Measured, 20},
         {Way::Failed, 0},
         "débit remontant non mesuré : Échec de l'envoi de upload : connexion perdue",
         false,
         true,
         {kUpFailed}},
        {"upload failed after a tick",
         {Way::Measured, 20},
         {Way::Failed, 1},
         "débit remontant non mesuré : Échec de l'envoi de upload : connexion perdue",
         false,
         true,
         {kUpFailed}},
        {"upload failed after seven ticks",
         {Way::Measured, 20},
         {Way::Failed, 7},
         "débit remontant non mesuré : Échec de l'envoi de upload : connexion perdue",
         false,
         true,
         {kUpFailed}},
        {"both failed",
         {Way::Failed, 5},
         {Way::Failed, 3},
         "débit descendant non mesuré : Échec du téléchargement de fic4 : certificat du serveur "
         "refusé ; débit remontant non mesuré : Échec de l'envoi de upload : connexion perdue",
         true,
         true,
         {kDownFailed, kUpFailed}},
    };
    for (const UnmeasuredCase& c : cases) {
        SCOPED_TRACE(c.name);
        history.benches.clear();
        program.messages.errors.clear();
        form->Button6Click();
        program.clock.advance(5000);
        form->tmStartBenchTimer();
        for (const bool download : {true, false}) {
            const Way& way = download ? c.down : c.up;
            program.ftp.startData();
            const int perTick = way.end == Way::Unseen ? 0 : 4000;
            for (int i = 0; i < way.ticks; ++i) {
                (download ? program.ftp.received : program.ftp.sent) += perTick;
                (download ? program.interfaces.rows[0].inOctets
                          : program.interfaces.rows[0].outOctets) += 4200;
                form->tmTraffCollectTimer();
                program.clock.advance(100);
            }
            if (way.end == Way::Unseen) (download ? program.ftp.received : program.ftp.sent) += 100;
            if (way.end == Way::Failed) {
                program.ftp.fail(download ? kDownFailed : kUpFailed);
            } else {
                program.ftp.succeed();
            }
        }
        ASSERT_TRUE(program.app->Result.window.visible);
        ASSERT_EQ(history.benches.size(), 1u);
        const BenchRecord& r = history.benches[0];
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(program.messages.errors, c.errors);
        for (const auto& [way, na] : {std::pair{std::string("down."), c.downNA}, {"up.", c.upNA}}) {
            for (const char* name : {"ftp", "plan_share", "loss"}) {
                const std::string key = way + name;
                const auto figure = std::find_if(r.figures.begin(), r.figures.end(),
                                                 [&key](const auto& f) { return f.first == key; });
                ASSERT_NE(figure, r.figures.end()) << key;
                if (na) {
                    EXPECT_EQ(figure->second, "N/A") << key;
                } else {
                    EXPECT_NE(figure->second, "N/A") << key;
                }
            }
        }
        const std::string naLine = "     Débit FTP moyen : N/A (N/A du forfait)\n";
        std::size_t naLines = 0;
        for (std::size_t at = 0; (at = r.report.find(naLine, at)) != std::string::npos; ++at) {
            ++naLines;
        }
        EXPECT_EQ(naLines, (c.downNA ? 1u : 0u) + (c.upNA ? 1u : 0u));
        program.app->Result.FormClose();
    }
}

// The server as config.ini names it: a bare host with the port of its key, a
// URL as written (its port is its own), never a user name or password, in
// the record as in the measurements' export.
TEST_F(BenchHistoryTest, TheServerIsRecordedAsWrittenLessItsCredentials) {
    const struct {
        const char* entry;
        const char* recorded;
        const char* exported;  // the download's row of the measurements' export
    } cases[] = {
        {"down.example", "down.example:2121", ";down.example;"},
        {"http://127.0.0.1:8080/ok/", "http://127.0.0.1:8080/ok/", ";http://127.0.0.1:8080/ok/;"},
        {"http://u:secret@host:8080/path/", "http://host:8080/path/", ";http://host:8080/path/;"},
        {"https://secret@[::1]/f/", "https://[::1]/f/", ";https://[::1]/f/;"},
        {"ftp://u:secret@10.0.0.2/", "ftp://10.0.0.2/", ";ftp://10.0.0.2/;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        program.config.set("ftpserv", "1", c.entry);
        history.benches.clear();
        form->records.clearTraffic();
        debitBench();
        ASSERT_EQ(history.benches.size(), 1u);
        const BenchRecord& debit = history.benches[0];
        EXPECT_EQ(debit.server, c.recorded);
        const std::string exported = form->records.csv();
        EXPECT_NE(exported.find(c.exported), std::string::npos) << exported;
        for (const std::string& kept : {debit.report, exported})
            EXPECT_EQ(kept.find("secret"), std::string::npos) << kept;
    }
}

TEST_F(BenchHistoryTest, AHistoryThatRefusesIsSaidOnceAndTheReportStands) {
    history.refuse = true;
    pingBench();
    debitBench();
    EXPECT_TRUE(program.app->Result.window.visible);
    EXPECT_NE(report().find("Certificat d'authenticité : "), std::string::npos);
    EXPECT_EQ(program.messages.errors, std::vector<std::string>{"disque plein"});
}

struct WarningCase {
    const char* name;
    bool on;
    const char* percent;
    const char* count;
    int storedLow;  // earlier throughput benchmarks under the share, in the history
    enum { Kept, Refused, None } history;
    std::vector<bool> warned;  // after each benchmark run
};

// Each benchmark here gets 39 ko/s of a plan of 62,5 ko/s: 62 % of it.
TEST_F(BenchHistoryTest, ThroughputBenchmarksUnderTheShareInARowWarn) {
    const WarningCase cases[] = {
        {"off", false, "80", "1", 3, WarningCase::Kept, {false, false}},
        {"62 % is not under 50 %", true, "50", "1", 3, WarningCase::Kept, {false, false}},
        {"once asked, once under", true, "80", "1", 0, WarningCase::Kept, {true, true}},
        {"the third in a row", true, "80", "3", 0, WarningCase::Kept, {false, false, true}},
        {"two before in the history", true, "80", "3", 2, WarningCase::Kept, {true, true}},
        {"an unusable count is 3", true, "80", "trois", 1, WarningCase::Kept, {false, true}},
        {"a history that cannot write still reads",
         true,
         "80",
         "3",
         2,
         WarningCase::Refused,
         {true, true}},
        {"without a history, once", true, "80", "1", 0, WarningCase::None, {true}},
        {"without a history, never more", true, "80", "2", 0, WarningCase::None, {false, false}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeProgram p;
        p.config.set("ftp", "0", "4");
        for (int i = 1; i <= 4; ++i) p.config.set("ftp", std::to_string(i), "fic");
        p.interfaces.rows = {{"eth0", 0, 0, 2, "eth0"}};
        p.perso.set("perso", "interface", "0");
        p.perso.set("perso", "alerte", c.on ? "1" : "0");
        p.perso.set("perso", "alerte_seuil", c.percent);
        p.perso.set("perso", "alerte_fois", c.count);
        FakeHistory h;
        for (int i = 0; i < c.storedLow; ++i) {
            BenchRecord low;
            low.kind = BenchKind::Debit;
            low.planDown = 512000;
            low.figures = {{"down.ftp", "1ko/s"}};
            h.benches.push_back(low);
        }
        h.refuse = c.history == WarningCase::Refused;
        FakeNotifier n;
        App& app = p.start();
        app.services.history = c.history == WarningCase::None ? nullptr : &h;
        app.services.notifier = &n;
        for (std::size_t run = 0; run < c.warned.size(); ++run) {
            SCOPED_TRACE(run);
            const std::size_t before = n.shown.size();
            runDebitBench(p);
            ASSERT_TRUE(app.Result.window.visible);
            EXPECT_EQ(n.shown.size(), before + (c.warned[run] ? 1 : 0));
        }
        if (!n.shown.empty()) {
            EXPECT_EQ(n.shown.back().rfind("Débit descendant sous le forfait | ", 0), 0u);
            EXPECT_NE(n.shown.back().find(" sous 80 % du forfait"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace ulz
