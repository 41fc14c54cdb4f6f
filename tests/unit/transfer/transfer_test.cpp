// Test transfers over a fake FTP client: the start and stop paths, the
// direction from the button, the end of a transfer, the upload file's bytes.
#include <gtest/gtest.h>

#include <string>

#include "fakes.h"

namespace ulz {
namespace {

using test::FakeFtpClient;

class TransferTest : public ::testing::Test {
protected:
    TransferTest() {
        program.config.set("ftp", "0", "3");
        program.config.set("ftp", "1", "fic1M");
        program.config.set("ftp", "2", "fic2M");
        program.config.set("ftp", "3", "fic4M");
        program.config.set("ftpserv", "1", "down.example");
        program.config.set("ftpserv", "11", "2121");
        program.config.set("ftpserv", "0", "up.example");
        program.config.set("ftpserv", "10", "2100");
        program.interfaces.rows = {{"eth0", 0, 0, 2, "eth0"}};
        program.perso.set("perso", "interface", "0");
        form = &program.start().Form1;
    }

    FakeFtpClient& ftp() { return program.ftp; }
    bool fileExists() const { return program.files.exists("testdown.tmp"); }

    test::FakeProgram program;
    MainForm* form = nullptr;
};

// A URL entry reaches the client as written, with the CA bundle of key 30,
// both read afresh at each start.
TEST_F(TransferTest, UrlEntriesAndTheCaBundleGoToTheClientAsWritten) {
    program.config.set("ftpserv", "1", "https://speed.example/files/");
    program.config.set("ftpserv", "30", "/etc/ulz/test-ca.pem");
    form->Button5Click("Button5");
    ASSERT_EQ(ftp().transfers.size(), 1u);
    EXPECT_EQ(ftp().transfers[0].host, "https://speed.example/files/");
    EXPECT_EQ(ftp().caBundle, "/etc/ulz/test-ca.pem");
    ftp().succeed();

    program.config.set("ftpserv", "30", "");
    form->Button5Click("Button7");
    ASSERT_EQ(ftp().transfers.size(), 2u);
    EXPECT_EQ(ftp().transfers[1].host, "up.example");
    EXPECT_EQ(ftp().caBundle, "");
}

TEST_F(TransferTest, DownloadStartsTheAnalysisAndFetchesTheChosenFile) {
    form->cbFic.select(2);
    form->lbFtp.caption = "12ko/s";
    form->lbFMoy.caption = "11ko/s";
    form->lbFtpc.caption = "40%";
    form->lbLoss.caption = "3,5";
    form->traffic.avgFtp = 11;
    form->traffic.ftpCount = 7;

    form->Button5Click("Button5");

    ASSERT_EQ(ftp().transfers.size(), 1u);
    const FakeFtpClient::Transfer& t = ftp().transfers[0];
    EXPECT_TRUE(t.download);
    EXPECT_EQ(t.remoteName, "fic4M");
    EXPECT_EQ(t.localName, "testdown.tmp");
    EXPECT_EQ(t.host, "down.example");
    EXPECT_EQ(t.port, 2121);
    EXPECT_EQ(form->lbTest.caption, "Stop :");
    EXPECT_FALSE(form->cbFic.enabled);
    EXPECT_EQ(form->Button3.caption, "Stopper analyse");
    EXPECT_TRUE(form->tmTraffCollect.enabled);
    EXPECT_EQ(form->traffic.ftpCount, 0);
    // The last transfer's figures are not this one's.
    EXPECT_EQ(form->lbFtp.caption, "N/A");
    EXPECT_EQ(form->lbFMoy.caption, "N/A");
    EXPECT_EQ(form->lbFtpc.caption, "0%");
    EXPECT_EQ(form->lbLoss.caption, "N/A");
    EXPECT_EQ(form->traffic.avgFtp, 0.0f);
}

TEST_F(TransferTest, UploadSendsAFreshFileToTheUploadServer) {
    program.files.files["testdown.tmp"] = "left over";
    form->Button5Click("Button7");

    ASSERT_EQ(ftp().transfers.size(), 1u);
    const FakeFtpClient::Transfer& t = ftp().transfers[0];
    EXPECT_FALSE(t.download);
    EXPECT_EQ(form->transfer.localFile, "testdown.tmp");
    EXPECT_EQ(t.remoteName, "upload");
    EXPECT_EQ(t.host, "up.example");
    EXPECT_EQ(t.port, 2100);
    EXPECT_EQ(program.files.removals, std::vector<std::string>{"testdown.tmp"});
    EXPECT_EQ(program.files.files["testdown.tmp"].size(), 300000u);
    // The bytes sent are made as they go, the same records as the file's.
    EXPECT_EQ(t.generatedSize, 300000);
}

// Each transfer takes the mode the options window shows at its start.
TEST_F(TransferTest, EachTransferTakesTheModeOfTheOptionsAtItsStart) {
    OptsForm& opts = program.app->Opts;
    const struct {
        const char* button;
        bool passive;
    } steps[] = {{"Button5", false}, {"Button7", true}, {"Button5", true}, {"Button7", false}};
    for (const auto& step : steps) {
        opts.cbPassif.checked = step.passive;
        form->Button5Click(step.button);
        ASSERT_FALSE(ftp().transfers.empty());
        EXPECT_EQ(ftp().transfers.back().passive, step.passive) << step.button;
        // A change while it runs waits for the next transfer.
        opts.cbPassif.checked = !step.passive;
        ftp().succeed();
    }
    EXPECT_EQ(ftp().transfers.size(), 4u);
}

// An upload larger than the test-file list's sizes writes no file at all;
// a leftover in the current directory still goes.
TEST_F(TransferTest, ALargeUploadWritesNoFile) {
    program.files.files["testdown.tmp"] = "left over";
    form->transfer.testFileSize = 300'000'025;
    form->Button5Click("Button7");
    ASSERT_EQ(ftp().transfers.size(), 1u);
    EXPECT_EQ(ftp().transfers[0].generatedSize, 300'000'000);
    EXPECT_TRUE(program.files.files.empty());
    ftp().succeed();
    EXPECT_TRUE(program.files.files.empty());
    EXPECT_EQ(form->lbTest.caption, "Test :");
}

// The file is only a trace now: a folder that takes none does not stop the upload.
TEST_F(TransferTest, AnUploadGoesWhereNoFolderTakesTheFile) {
    program.files.refuseWrites = true;
    form->Button5Click("Button7");
    ASSERT_EQ(ftp().transfers.size(), 1u);
    EXPECT_EQ(ftp().transfers[0].generatedSize, 300000);
    EXPECT_TRUE(program.files.files.empty());
    EXPECT_TRUE(program.messages.errors.empty());
}

TEST_F(TransferTest, MissingServerKeysGiveTheDefaultServer) {
    program.config.values.clear();
    form->Button5Click("Button5");
    EXPECT_EQ(ftp().transfers.at(0).host, "localhost");
    EXPECT_EQ(ftp().transfers.at(0).port, 21);
}

TEST_F(TransferTest, EitherButtonStopsARunningTransferAndSetsTheDirection) {
    form->Button5Click("Button5");
    form->Button3Click();  // the user stops the analysis meanwhile
    form->Button5Click("Button7");

    EXPECT_EQ(ftp().transfers.size(), 1u);
    EXPECT_FALSE(form->traffic.ftpDownload);
    EXPECT_EQ(form->lbTest.caption, "Test :");
    EXPECT_TRUE(form->cbFic.enabled);
    EXPECT_GE(ftp().disconnects, 1);
    // The stop click starts the analysis too, as a start click would.
    EXPECT_EQ(form->Button3.caption, "Stopper analyse");
}

struct EndCase {
    const char* name;
    bool fails;
};

class TransferEndTest : public TransferTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TransferEndTest, EndsTheSameWayAndRemovesTheFile) {
    form->Button5Click("Button5");
    program.files.files["testdown.tmp"] = "downloaded";
    ftp().startData();
    const int disconnectsBefore = ftp().disconnects;
    if (GetParam().fails) {
        ftp().fail("Échec du téléchargement de fic1M depuis down.example:2121 : 550 Absent");
    } else {
        ftp().succeed();
    }

    EXPECT_EQ(form->lbTest.caption, "Test :");
    EXPECT_TRUE(form->cbFic.enabled);
    EXPECT_FALSE(fileExists());
    EXPECT_GT(ftp().disconnects, disconnectsBefore);
    EXPECT_EQ(ftp().transfers.size(), 1u);
    // The analysis goes on measuring.
    EXPECT_TRUE(form->tmTraffCollect.enabled);
    const std::vector<std::string> expectedErrors =
        GetParam().fails ? std::vector<std::string>{"Échec du téléchargement de fic1M depuis "
                                                    "down.example:2121 : 550 Absent"}
                         : std::vector<std::string>{};
    EXPECT_EQ(program.messages.errors, expectedErrors);
}

INSTANTIATE_TEST_SUITE_P(Ends, TransferEndTest,
                         ::testing::Values(EndCase{"Success", false}, EndCase{"Failure", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, ReportsOfAStoppedTransferAreIgnored) {
    form->Button5Click("Button5");
    FtpEvents stale = ftp().transfers[0].events;
    form->Button5Click("Button5");  // the user stops it
    EXPECT_FALSE(fileExists());

    stale.transactionStart();
    form->traffic.ftpCount = 9;
    stale.success();
    stale.failure("late");

    // Read literally, the late report would start a new transfer.
    EXPECT_EQ(ftp().transfers.size(), 1u);
    EXPECT_EQ(form->lbTest.caption, "Test :");
    EXPECT_EQ(form->traffic.ftpCount, 9);
    EXPECT_TRUE(program.messages.errors.empty());
}

TEST_F(TransferTest, TransactionStartRestartsTheTransferAverage) {
    form->Button5Click("Button5");
    form->traffic.ftpCount = 12;
    ftp().startData();
    EXPECT_EQ(form->traffic.ftpCount, 0);
}

TEST_F(TransferTest, WithoutASelectionTheDownloadAsksForAnEmptyName) {
    form->cbFic.select(-1);
    form->Button5Click("Button5");
    EXPECT_EQ(ftp().transfers.at(0).remoteName, "");
}

TEST_F(TransferTest, AStartThatThrowsEndsAsAFailure) {
    ftp().throwOnStart = "Impossible de démarrer le transfert";
    form->Button5Click("Button5");
    EXPECT_EQ(form->lbTest.caption, "Test :");
    EXPECT_TRUE(form->cbFic.enabled);
    EXPECT_EQ(program.messages.errors,
              std::vector<std::string>{"Impossible de démarrer le transfert"});
    // The next click starts a transfer.
    form->Button5Click("Button5");
    EXPECT_EQ(ftp().transfers.size(), 1u);
    EXPECT_EQ(form->lbTest.caption, "Stop :");
}

TEST_F(TransferTest, ClosingTheWindowEndsARunningTransfer) {
    form->Button5Click("Button5");
    program.files.files["testdown.tmp"] = "partial";
    form->FormClose();
    EXPECT_EQ(form->lbTest.caption, "Test :");
    EXPECT_FALSE(fileExists());
    EXPECT_FALSE(ftp().isConnected);
}

// A program started from a menu or from / may sit in a folder that takes no
// file: the transfer keeps its file in the user's runtime folder, and every
// way a transfer ends removes it from there.
struct RefusedFolderCase {
    const char* name;
    const char* button;
    void (*end)(MainForm& form, test::FakeFtpClient& ftp);
};

class RefusedFolderTest : public TransferTest,
                          public ::testing::WithParamInterface<RefusedFolderCase> {};

TEST_P(RefusedFolderTest, TheFileGoesToTheRuntimeFolderAndLeavesFromThere) {
    const std::string runtimeFile = "/run/user/1000/UlvekLineZelk/testdown.tmp";
    program.files.refusingFolders = {""};
    form->Button5Click(GetParam().button);

    ASSERT_EQ(ftp().transfers.size(), 1u);
    EXPECT_EQ(form->transfer.localFile, runtimeFile);
    if (ftp().transfers[0].download) {
        program.files.files[runtimeFile] = "partly downloaded";  // what the client made
    } else {
        EXPECT_EQ(program.files.files.at(runtimeFile).size(), 300000u);
    }
    GetParam().end(*form, ftp());
    EXPECT_EQ(form->lbTest.caption, "Test :");
    EXPECT_TRUE(program.files.files.empty());
    EXPECT_EQ(program.files.removals, std::vector<std::string>{runtimeFile});

    // The place is chosen anew: back in the current directory when it takes the file.
    program.files.refusingFolders.clear();
    form->Button5Click(GetParam().button);
    EXPECT_EQ(form->transfer.localFile, "testdown.tmp");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RefusedFolderTest,
    ::testing::Values(
        RefusedFolderCase{"DownloadSucceeds", "Button5",
                          [](MainForm&, test::FakeFtpClient& ftp) { ftp.succeed(); }},
        RefusedFolderCase{"UploadFails", "Button7",
                          [](MainForm&, test::FakeFtpClient& ftp) { ftp.fail("refus"); }},
        RefusedFolderCase{
            "DownloadStopped", "Button5",
            [](MainForm& form, test::FakeFtpClient&) { form.Button5Click("Button5"); }},
        RefusedFolderCase{"UploadSucceeds", "Button7",
                          [](MainForm&, test::FakeFtpClient& ftp) { ftp.succeed(); }},
        RefusedFolderCase{"UploadClosed", "Button7",
                          [](MainForm& form, test::FakeFtpClient&) { form.FormClose(); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    int position;  // in a list of eight files; -1: no selection
    std::int32_t size;
};

class UploadFileTest : public TransferTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(UploadFileTest, RecordsOfFiftyBytes) {
    form->cbFic.items.clear();
    for (int i = 1; i <= 8; ++i) form->cbFic.items.push_back("f" + std::to_string(i));
    form->transfer.testFileSize = 2048000;  // what an earlier choice left
    form->cbFic.select(GetParam().position);
    form->cbFicChange();
    EXPECT_EQ(form->transfer.testFileSize, GetParam().size);

    form->MakeUploadFile("testdown.tmp");
    const std::string& bytes = program.files.files.at("testdown.tmp");
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(GetParam().size));
    std::string record(46, 'A');
    record += "\r\n";
    record += '\0';
    for (std::size_t at = 0; at < bytes.size(); at += 50) {
        ASSERT_EQ(bytes.substr(at, 49), record) << "record at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, UploadFileTest,
                         ::testing::Values(SizeCase{0, 300000}, SizeCase{1, 500000},
                                           SizeCase{2, 1024000}, SizeCase{3, 2048000},
                                           SizeCase{4, 4096000}, SizeCase{5, 8192000},
                                           // The seventh entry and no selection keep the size.
                                           SizeCase{6, 2048000}, SizeCase{-1, 2048000}));

}  // namespace
}  // namespace ulz
