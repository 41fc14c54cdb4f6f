// Test transfers: the FTP download of the chosen test file or the upload of a
// generated one, measured by the connection analysis while they run.
#include <array>
#include <exception>

#include "core/app.h"
#include "core/common/number_text.h"
#include "core/main_form.h"
#include "core/settings/settings.h"
#include "core/transfer/server_entry.h"
#include "core/transfer/upload_records.h"

namespace ulz {
namespace {

// Upload file size by position in the test-file list; later positions keep
// the last size. 1024000 is 1000 x 1024, as the lists have always said.
constexpr std::array<std::int32_t, 6> kTestFileSizes = {300000,  500000,  1024000,
                                                        2048000, 4096000, 8192000};

}  // namespace

void MainForm::cbFicChange() {
    const int position = cbFic.itemIndex;
    if (position >= 0 && position < static_cast<int>(kTestFileSizes.size())) {
        transfer.testFileSize = kTestFileSizes[static_cast<std::size_t>(position)];
    }
}

bool MainForm::MakeUploadFile(const std::string& name) {
    LocalFiles& files = app_.services.files;
    if (files.exists(name)) files.remove(name);
    std::string bytes(static_cast<std::size_t>(uploadBytes(transfer.testFileSize)), '\0');
    fillUploadRecords(0, bytes.data(), bytes.size());
    return files.writeNew(name, bytes);
}

void MainForm::StartStopTransfer(std::string_view sender) {
    if (sender == "Button5" || sender == "Button7") {
        traffic.ftpDownload = sender == "Button5";
        if (Button3.caption == kAnalyseCaption && !tbench.tBenchActive) Button3Click();
    }
    if (lbTest.caption == kTransferIdleCaption) {
        startTransfer();
    } else {
        stopTransfer();
    }
}

void MainForm::startTransfer() {
    lbTest.caption = kTransferStopCaption;
    transfer.failure.clear();
    traffic.ftpCount = 0;
    cbFic.enabled = false;

    // The servers are read afresh at every start: download keys 1 and 11,
    // upload keys 0 and 10.
    const IniFile& config = app_.services.config;
    const int direction = traffic.ftpDownload ? 1 : 0;
    ftp_.setHost(config.readString("ftpserv", intToStr(direction), kDefaultFtpServer));
    ftp_.setPort(config.readInteger("ftpserv", intToStr(direction + 10), FtpClient::kDefaultPort));
    ftp_.setCaBundle(config.readString("ftpserv", "30", ""));
    ftp_.setFamily(app_.Opts.family());
    ftp_.setPassive(app_.Opts.cbPassif.checked);

    traffic.ftpLastBytes = 0;
    traffic.ftpTransferTicks = 0;
    traffic.trafCount = 0;
    // The FTP figures of the last transfer are not this one's: a transfer
    // that never connects must not be reported with them.
    lbFtp.caption = kNotAvailable;
    lbFMoy.caption = kNotAvailable;
    lbFtpc.caption = "0%";
    lbLoss.caption = kNotAvailable;
    traffic.avgFtp = 0.0f;

    const PendingCall::Ticket ticket = transferCall_.start();
    FtpEvents events{[this, ticket] {
                         if (transferCall_.current(ticket)) ftpTransactionStart();
                     },
                     [this, ticket] {
                         if (transferCall_.finish(ticket)) ftpSuccess();
                     },
                     [this, ticket](const std::string& message) {
                         if (transferCall_.finish(ticket)) ftpFailure(message);
                     }};
    try {
        // The current directory when it takes the file (a program started
        // from a menu or from / may sit in one that does not), else a
        // private folder of the user's. The upload file is made right there;
        // a download only tries, the client makes the file. Where nothing
        // takes it, the client fails naming the file and says why.
        LocalFiles& files = app_.services.files;
        if (traffic.ftpDownload) {
            transfer.localFile = placeTransferFile(
                files, [&files](const std::string& path) { return files.canCreate(path); });
            ftp_.download(cbFic.itemIndex >= 0 ? cbFic.text : std::string(), transfer.localFile,
                          std::move(events));
        } else {
            // The bytes sent are made as they go. The upload file of the
            // test-file list's sizes is still written where it always was,
            // for whoever looks there; a larger one never is, and a folder
            // that takes no file does not keep the upload from going.
            if (uploadBytes(transfer.testFileSize) <= kLargestTestFileSize) {
                transfer.localFile = placeTransferFile(
                    files, [this](const std::string& path) { return MakeUploadFile(path); });
            } else {
                transfer.localFile = kTransferFileName;
                if (files.exists(transfer.localFile)) files.remove(transfer.localFile);
            }
            ftp_.uploadGenerated(uploadBytes(transfer.testFileSize), kUploadRemoteName,
                                 std::move(events));
        }
    } catch (const std::exception& e) {
        // A transfer that cannot even start ends as a failed one.
        if (transferCall_.finish(ticket)) transferFailed(e.what());
    }
}

void MainForm::stopTransfer() {
    lbTest.caption = kTransferIdleCaption;
    cbFic.enabled = true;
    // Ends the data and the control connection; nothing of this transfer
    // reaches the window afterwards.
    ftp_.disconnect();
    transferCall_.drop();
    LocalFiles& files = app_.services.files;
    if (files.exists(transfer.localFile)) files.remove(transfer.localFile);
    if (tbench.tBenchActive) benchHandOver();
}

void MainForm::ftpTransactionStart() {
    traffic.ftpCount = 0;
    // The data phase begins: the server it goes to is known.
    // The export names the server as the report does: no password in it.
    records.addTransfer(app_.services.clock.now(), traffic.ftpDownload,
                        entryWithoutCredentials(ftp_.host()), ftp_.peerAddress());
}

void MainForm::EndTransfer() {
    ftp_.disconnect();
    LocalFiles& files = app_.services.files;
    if (files.exists(transfer.localFile)) files.remove(transfer.localFile);
    StartStopTransfer({});
}

void MainForm::ftpSuccess() {
    // A report when no transfer runs would take the start path.
    if (!transferRunning()) return;
    EndTransfer();
}

void MainForm::ftpFailure(const std::string& message) {
    if (!transferRunning()) return;
    transferFailed(message);
}

void MainForm::transferFailed(const std::string& message) {
    // Whatever its ticks counted, a failed transfer measured nothing: the
    // benchmark's hand-over reads this.
    transfer.failure = message;
    try {
        EndTransfer();
    } catch (...) {
        app_.services.messages.showError(message);
        throw;
    }
    app_.services.messages.showError(message);
}

}  // namespace ulz
