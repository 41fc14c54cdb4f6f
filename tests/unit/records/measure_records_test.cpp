// What the statistics test and the analysis record, and the two files the
// user saves: the measurements as CSV from the main window's menu, the
// report as text from the results window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

namespace ulz {
namespace {

using test::FakeProgram;

// Every expected export starts with these three bytes, followed by the header line.
constexpr const char* kBom = "\xEF\xBB\xBF";
// Eight columns separated by semicolons, each line ending in CR LF. Rows leave the columns of
// other kinds empty: a ping row "ping;t;h;20;;;;" has its down, up, family and address fields
// empty.
constexpr const char* kHeader =
    "Mesure;Horodatage;Hôte;Aller-retour (ms);Descendant (ko/s);Montant (ko/s);Famille IP;Adresse "
    "IP\r\n";

using test::octetsFor;

// Builds a program with two network interfaces and starts it; the tests then drive the main
// window's handlers and timers by hand against the fake clock.
class RecordsTest : public ::testing::Test {
protected:
    RecordsTest() {
        // The saved "interface" value 1 picks the second row, which is the one trafficTick moves
        // forward.
        program.interfaces.rows = {{"lo (loopback)", 900, 900, 1, "lo"},
                                   {"eth0 (Ethernet, 52:54:00:12:34:56)", 5000, 7000, 2, "eth0"}};
        program.perso.set("perso", "interface", "1");
        // The pointer leads into program, which is declared before it, so it stays valid for the
        // whole test.
        form = &program.start().Form1;
    }

    // One collection tick a second, answered at once (no value: no reply event).
    void pingTick(std::optional<std::uint32_t> rtt) {
        // The request goes out at the current clock time and the reply comes a second later. Rows
        // carry the send time: the tick started at 17:04:05 writes a row timed 17:04:05.000.
        form->PingCollectTimer();
        program.clock.advance(1000);
        if (rtt) {
            program.pinger.reply(*rtt);
        } else {
            program.pinger.noReply();
        }
    }
    // Counters grow before the timer reads them. The clock advances by the timer's own interval,
    // read after the call, so a tick right after burst mode is switched on advances 100 ms.
    void trafficTick(std::uint32_t dlSample, std::uint32_t ulSample) {
        program.interfaces.rows[1].inOctets += octetsFor(dlSample);
        program.interfaces.rows[1].outOctets += octetsFor(ulSample);
        form->tmTraffCollectTimer();
        program.clock.advance(form->tmTraffCollect.intervalMs);
    }
    // The fake dialog returns savePath, and the text is read back from the fake writer under that
    // same path.
    std::string exported() {
        program.messages.savePath = "/home/u/mesures.csv";
        form->Exporterlesmesures1Click();
        return program.writer.files["/home/u/mesures.csv"];
    }

    FakeProgram program;
    MainForm* form = nullptr;
};

TEST_F(RecordsTest, StatisticsTestRowsHoldHostTimeAndRoundTripWithTimeOutsEmpty) {
    // In the CSV this field is wrapped in double quotes and each inner quote is doubled: h;"x"
    // becomes "h;""x""".
    form->host.text = "h;\"x\"";  // a host text a spreadsheet would split
    form->hostChange();
    form->Button1Click();
    pingTick(20);
    // The 950 ms row gets an empty round-trip cell while 949 ms keeps its value, so 950 is where a
    // reply is taken as a time-out.
    pingTick(950);  // a time-out
    // No reply at 17:04:07, so no row is written: the next row jumps from 06 to 08.
    pingTick({});   // no request went out: nothing was measured
    pingTick(949);
    form->Button1Click();
    EXPECT_EQ(exported(), std::string(kBom) + kHeader +
                              "ping;2026-12-12T17:04:05.000+01:00;\"h;\"\"x\"\"\";20;;;;\r\n"
                              "ping;2026-12-12T17:04:06.000+01:00;\"h;\"\"x\"\"\";;;;;\r\n"
                              "ping;2026-12-12T17:04:08.000+01:00;\"h;\"\"x\"\"\";949;;;;\r\n");
    EXPECT_EQ(form->lbEch.caption, "3");  // one row per counted reply
    ASSERT_EQ(program.messages.saveRequests.size(), 1u);
    EXPECT_EQ(program.messages.saveRequests[0].title, "Exporter les mesures");
    // The proposed name carries the export clock's date, then its hour and minute with no
    // separator.
    EXPECT_EQ(program.messages.saveRequests[0].proposedName, "mesures-2026-12-12-1704.csv");
    EXPECT_EQ(program.messages.saveRequests[0].filter, "Tableur CSV (*.csv)");
    EXPECT_TRUE(program.messages.errors.empty());
}

// A restarted statistics test drops its earlier rows (30 is gone, 40 stays), and the ping
// benchmark's 50 is never written to the CSV.
TEST_F(RecordsTest, ANewStatisticsTestStartsAFreshRecordAndTheBenchmarkRecordsNothing) {
    form->Button1Click();
    pingTick(30);
    form->Button1Click();
    form->Button1Click();
    pingTick(40);
    form->Button1Click();
    form->Button2Click();  // the ping benchmark: its samples go into its report
    pingTick(50);
    form->Button2Click();
    const std::string csv = exported();
    EXPECT_EQ(csv.find(";30;"), std::string::npos);
    EXPECT_NE(csv.find("ping;2026-12-12T17:04:06.000+01:00;localhost;40;;;;\r\n"),
              std::string::npos);
    EXPECT_EQ(csv.find(";50;"), std::string::npos);
}

TEST_F(RecordsTest, AnalysisRowsAreTheStoredSamplesInKoPerSecond) {
    form->Button3Click();
    trafficTick(500, 200);  // the first tick of a run stores no sample: no row
    trafficTick(500, 200);
    trafficTick(1250, 0);
    form->setBurstChecked(true);  // ten ticks a second from here
    trafficTick(30, 7);
    // Timeline: the first tick at 05 stores nothing, then rows at 06 and 07, and after burst mode
    // a row at 08, after which the clock moves only 100 ms. A burst sample of 30 shows as 3 and
    // one of 7 as 0,7, with a decimal comma.
    form->Button3Click();
    EXPECT_EQ(exported(), std::string(kBom) + kHeader +
                              "débit;2026-12-12T17:04:06.000+01:00;;;5;2;;\r\n"
                              "débit;2026-12-12T17:04:07.000+01:00;;;12,5;0;;\r\n"
                              "débit;2026-12-12T17:04:08.000+01:00;;;3;0,7;;\r\n");
    // A new analysis forgets the last one.
    form->Button3Click();
    // This analysis starts at 17:04:08.100, so its first tick stores nothing and the second, 100
    // ms later, gives the single row at 08.200.
    trafficTick(100, 100);
    trafficTick(100, 100);
    EXPECT_EQ(exported(),
              std::string(kBom) + kHeader + "débit;2026-12-12T17:04:08.200+01:00;;;10;10;;\r\n");
}

TEST_F(RecordsTest, PingRowsComeBeforeAnalysisRows) {
    form->Button3Click();
    form->Button1Click();
    trafficTick(100, 100);
    pingTick(25);
    trafficTick(100, 100);
    const std::string csv = exported();
    // Only the order of the two blocks is checked: all ping rows are written before any analysis
    // row, whatever their times.
    EXPECT_LT(csv.find("ping;"), csv.find("débit;"));
}

// Each row names the IP version and the address it went to: those of a
// host's name change when the options' choice does, or when the name moves.
TEST_F(RecordsTest, PingRowsNameTheVersionAndTheAddressOfEachRequest) {
    form->host.text = "double.example";
    form->hostChange();
    form->Button1Click();
    // The clock is not advanced, so all three rows share one timestamp. The time-out row still
    // names IPv6 and the address it was sent to.
    form->PingCollectTimer();
    program.pinger.reply(20, "192.0.2.7");
    form->PingCollectTimer();
    program.pinger.reply(950, "2001:db8::7");
    form->PingCollectTimer();
    program.pinger.reply(21, "192.0.2.7");
    form->Button1Click();
    EXPECT_EQ(exported(),
              std::string(kBom) + kHeader +
                  "ping;2026-12-12T17:04:05.000+01:00;double.example;20;;;IPv4;192.0.2.7\r\n"
                  "ping;2026-12-12T17:04:05.000+01:00;double.example;;;;IPv6;2001:db8::7\r\n"
                  "ping;2026-12-12T17:04:05.000+01:00;double.example;21;;;IPv4;192.0.2.7\r\n");
}

// One row per transfer whose data phase began, after the analysis ticks; a
// transfer that never got that far has none. A new analysis forgets them.
TEST_F(RecordsTest, TransferRowsNameTheServerItsVersionAndItsAddress) {
    // Button5 (the download) uses the server under key 1 and Button7 (the upload) the one under
    // key 0, as the two rows show.
    program.config.set("ftpserv", "1", "[2001:db8::21]");
    program.config.set("ftpserv", "0", "ftp.example");
    form->StartStopTransfer("Button5");
    program.ftp.peer = "2001:db8::21";
    program.ftp.startData();
    program.clock.advance(1000);
    // The download row is timed 17:04:05 though the transfer ended a second later, so the row time
    // is not the end time.
    program.ftp.succeed();
    form->StartStopTransfer("Button7");
    program.ftp.peer = "";
    program.ftp.fail("refusé");  // never connected: no row
    form->StartStopTransfer("Button7");
    program.ftp.peer = "198.51.100.21";
    program.ftp.startData();
    program.ftp.succeed();
    EXPECT_EQ(exported(), std::string(kBom) + kHeader +
                              "download;2026-12-12T17:04:05.000+01:00;[2001:db8::21];;;;IPv6;"
                              "2001:db8::21\r\n"
                              "upload;2026-12-12T17:04:06.000+01:00;ftp.example;;;;IPv4;"
                              "198.51.100.21\r\n");
    form->Button3Click();  // stops the analysis
    form->Button3Click();  // a new one
    // Restarting the analysis also empties the transfer rows.
    EXPECT_TRUE(form->records.transfers().empty());
}

TEST(MeasureRecords, KeepOnlyTheNewestRows) {
    MeasureRecords records(3);
    // With room for 3, the five rows with round trips 1 to 5 leave 3, 4 and 5, the oldest first.
    for (std::uint32_t i = 1; i <= 5; ++i) records.addPing({i * 1000, 0}, "h", i);
    ASSERT_EQ(records.ping().size(), 3u);
    EXPECT_EQ(records.ping()[0].rttMs, 3);
    EXPECT_EQ(records.ping()[2].rttMs, 5);
    // A default-built MeasureRecords reserves kMaxRecordedRows rows up front.
    EXPECT_EQ(MeasureRecords().ping().capacity(), kMaxRecordedRows);
}

// With no row of any kind, the export says so and opens no save dialog.
TEST_F(RecordsTest, NothingRecordedIsSaidAndNoDialogOpens) {
    form->Exporterlesmesures1Click();
    EXPECT_EQ(program.messages.messages,
              std::vector<std::string>{"Aucune mesure à exporter : lancez le test statistique ou "
                                       "l'analyse de la connexion."});
    EXPECT_TRUE(program.messages.saveRequests.empty());
    EXPECT_TRUE(program.writer.files.empty());
}

TEST_F(RecordsTest, CancelledDialogWritesNothing) {
    form->Button1Click();
    pingTick(20);
    // An empty savePath makes the fake dialog answer as cancelled: the request is counted, but
    // nothing is written and no error is shown.
    program.messages.savePath.reset();
    form->Exporterlesmesures1Click();
    EXPECT_EQ(program.messages.saveRequests.size(), 1u);
    EXPECT_TRUE(program.writer.files.empty());
    EXPECT_TRUE(program.messages.errors.empty());
}

struct FailureCase {
    WriteFailure failure;
    const char* reason;
};

TEST_F(RecordsTest, RefusedWriteIsShownInFrenchWithThePathAndTheReason) {
    form->Button1Click();
    pingTick(20);
    const FailureCase cases[] = {
        {WriteFailure::Refused, "accès refusé."},
        {WriteFailure::Link, "lien symbolique refusé."},
        {WriteFailure::NotAFile, "ce n'est pas un fichier ordinaire."},
        {WriteFailure::NoFolder, "dossier introuvable."},
        {WriteFailure::Full, "plus de place sur le disque."},
        {WriteFailure::ReadOnly, "système de fichiers en lecture seule."},
        {WriteFailure::Other, "erreur d'écriture."},
    };
    // Errors are cleared each round, so each check sees only that round's message: the path, " :",
    // CR LF, then the reason for that failure kind.
    for (const FailureCase& c : cases) {
        program.messages.errors.clear();
        program.writer.failure = c.failure;
        program.messages.savePath = "/srv/partage/mesures.csv";
        form->Exporterlesmesures1Click();
        EXPECT_EQ(
            program.messages.errors,
            std::vector<std::string>{
                std::string("Impossible d'enregistrer /srv/partage/mesures.csv :\r\n") + c.reason});
    }
}

// ---- the report of the results window ----

TEST_F(RecordsTest, ReportIsSavedLineByLineAsItStoodAtTheClick) {
    ResultForm& result = program.app->Result;
    EXPECT_FALSE(result.Button1.enabled);  // nothing to save yet
    // Each line is saved followed by "\n", with its CR LF turned into "\n". So "\r\nRégion :
    // Bas-Rhin" becomes "\nRégion : Bas-Rhin\n" and leaves one blank line after the line before
    // it.
    result.AddReportLine("BenchMark Ping démarré.");
    result.AddReportLine("\r\nRégion : Bas-Rhin");
    result.AddReportLine("\r\nCertificat d'authenticité : 289858");
    EXPECT_TRUE(result.Button1.enabled);
    EXPECT_EQ(result.Button1.caption, "Enregistrer…");

    program.messages.savePath = "/home/u/rapport.txt";
    // The report text is taken at the click, as the lines stood then.
    result.Button1Click();
    EXPECT_EQ(program.writer.files["/home/u/rapport.txt"],
              "BenchMark Ping démarré.\n\nRégion : Bas-Rhin\n\nCertificat d'authenticité : "
              "289858\n");
    ASSERT_EQ(program.messages.saveRequests.size(), 1u);
    EXPECT_EQ(program.messages.saveRequests[0].title, "Enregistrer le rapport");
    EXPECT_EQ(program.messages.saveRequests[0].proposedName, "rapport-2026-12-12-1704.txt");
    EXPECT_EQ(program.messages.saveRequests[0].filter, "Texte (*.txt)");

    // Clearing the report disables the save button again.
    result.ClearReport();
    EXPECT_FALSE(result.Button1.enabled);
}

TEST_F(RecordsTest, ReportThatCannotBeWrittenIsShown) {
    ResultForm& result = program.app->Result;
    result.AddReportLine("x");
    program.writer.failure = WriteFailure::Refused;
    program.messages.savePath = "/root/rapport.txt";
    result.Button1Click();
    // A report that fails to save gets the same error text as a failed CSV export.
    EXPECT_EQ(
        program.messages.errors,
        std::vector<std::string>{"Impossible d'enregistrer /root/rapport.txt :\r\naccès refusé."});
}

}  // namespace
}  // namespace ulz
