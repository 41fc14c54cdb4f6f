// Test transfers and the throughput benchmark in the real windows on the
// offscreen platform, over a fake FTP client whose events the test delivers
// through the program's event path.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "gui_fixture.h"
#include "ui/main_window.h"
#include "ui/result_window.h"

using namespace ulz::test;

// Each slot starts a program with four test files and one interface, then drives transfers by
// delivering the fake client's events.
class TransferWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GuiProgram> program;

    ulz::test::FakeFtpClient& ftp() { return program->ftp; }
    // A client event, delivered the way the real client's are: posted to the
    // GUI thread and run through the program's one event path.
    void deliver(const std::function<void()>& event) {
        // Set by the posted lambda. The wait below returns only once the event has gone through
        // the program's event path.
        bool ran = false;
        ulz::ui::ProgramWindows::post([&] {
            event();
            ran = true;
        });
        QTRY_VERIFY(ran);
    }

private Q_SLOTS:
    void init() {
        program = std::make_unique<GuiProgram>();
        // The ftp section lists a count of 4, then the files fic1M to fic4M under keys 1 to 4.
        program->config.writeString("ftp", "0", "4");
        for (int i = 1; i <= 4; ++i) {
            program->config.writeString("ftp", std::to_string(i), "fic" + std::to_string(i) + "M");
        }
        program->interfaces.rows = {{"eth0 (Ethernet)", 0, 0, 2, "eth0"}};
        // The saved interface choice is index 0, the only interface.
        program->perso.writeString("perso", "interface", "0");
        program->start();
    }
    void cleanup() { program.reset(); }

    void downloadFromTheKeyboardRunsAndEnds() {
        auto* cbFic = widget<QComboBox>("cbFic");
        QCOMPARE(cbFic->count(), 4);
        cbFic->setFocus();
        // Key_Down selects the second file, which sets the test size to 500000.
        QTest::keyClick(cbFic, Qt::Key_Down);
        QCOMPARE(program->app->Form1.cbFic.itemIndex, 1);
        QCOMPARE(program->app->Form1.transfer.testFileSize, 500000);

        auto* download = widget<QPushButton>("Button5");
        download->setFocus();
        // Space on the focused button starts the download the way a keyboard user would.
        QTest::keyClick(download, Qt::Key_Space);
        QCOMPARE(ftp().transfers.size(), std::size_t{1});
        QCOMPARE(ftp().transfers[0].remoteName, std::string("fic2M"));
        QCOMPARE(caption("lbTest"), QStringLiteral("Stop :"));
        QVERIFY(!cbFic->isEnabled());
        // Starting a transfer also starts the analysis, as the Button3 text shows.
        QCOMPARE(widget<QPushButton>("Button3")->text(), QStringLiteral("Stopper analyse"));

        deliver([this] { ftp().startData(); });
        // 51200 received octets in a one-second tick show as 50ko/s. The interface count grows a
        // little more than the transfer's.
        ftp().received = 51200;
        program->interfaces.rows[0].inOctets += 53000;
        QMetaObject::invokeMethod(widget<QTimer>("tmTraffCollect"), "timeout");
        QCOMPARE(caption("lbFtp"), QStringLiteral("50ko/s"));
        // The transfer's share of the graph's newest column is drawn in red.
        program->app->Form1.traffic.trafScale = 0.01f;
        QMetaObject::invokeMethod(widget<QTimer>("tmTGraph"), "timeout");
        const QImage graph = widget<QLabel>("trafgraph")->pixmap().toImage();
        QCOMPARE(graph.pixelColor(374, 117), QColor(255, 0, 0));

        // A success unlocks the file list, shows no message and restores the "Test :" caption.
        deliver([this] { ftp().succeed(); });
        QCOMPARE(caption("lbTest"), QStringLiteral("Test :"));
        QVERIFY(cbFic->isEnabled());
        QVERIFY(program->messagesShown.empty());
    }

    void failedTransferShowsTheClientsMessage() {
        // Button7 starts a transfer with download false.
        click("Button7");
        QCOMPARE(ftp().transfers.size(), std::size_t{1});
        QVERIFY(!ftp().transfers[0].download);
        deliver(
            [this] { ftp().fail("Échec de l'envoi de upload vers localhost:21 : 553 Refusé"); });
        QCOMPARE(caption("lbTest"), QStringLiteral("Test :"));
        QCOMPARE(program->messagesShown.size(), std::size_t{1});
        QCOMPARE(program->messagesShown[0].kind, ulz::ui::MessageKind::Error);
        // The client's failure text is shown as it stands, as an error.
        QCOMPARE(program->messagesShown[0].text,
                 QStringLiteral("Échec de l'envoi de upload vers localhost:21 : 553 Refusé"));
    }

    void benchmarkRunsToTheResultsWindow() {
        click("Button6");
        QCOMPARE(widget<QPushButton>("Button6")->text(), QStringLiteral("Arrêt"));
        // The benchmark checks the burst box and disables every control except its own stop
        // button.
        QVERIFY(widget<QCheckBox>("burst")->isChecked());
        for (const char* name : {"burst", "rbKos", "RadioButton2", "Button5", "Button7", "Button3",
                                 "cbFic", "cbIf", "gpPing"}) {
            QVERIFY2(!widget(name)->isEnabled(), name);
        }
        QVERIFY(widget<QPushButton>("Button6")->isEnabled());
        // The benchmark picks the last file in the list.
        QCOMPARE(widget<QComboBox>("cbFic")->currentIndex(), 3);

        // The download starts five seconds later, from the window's own timer.
        QTRY_COMPARE_WITH_TIMEOUT(ftp().transfers.size(), std::size_t{1}, 8000);
        QCOMPARE(ftp().transfers[0].remoteName, std::string("fic4M"));
        deliver([this] { ftp().startData(); });
        deliver([this] { ftp().succeed(); });
        // Finishing the first transfer starts a second one, which the report names as the upload
        // test.
        QCOMPARE(ftp().transfers.size(), std::size_t{2});
        deliver([this] { ftp().startData(); });
        deliver([this] { ftp().succeed(); });

        QVERIFY(ulz::ui::Result->isVisible());
        // The main window stays disabled while the results window is open.
        QVERIFY(!ulz::ui::Form1->isEnabled());
        const QString report = childOf<QPlainTextEdit>(ulz::ui::Result, "Memo")->toPlainText();
        QVERIFY2(report.contains(QStringLiteral(" Test de débit remontant sur ")),
                 qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("Certificat d'authenticité : ")));
        QCOMPARE(widget<QPushButton>("Button6")->text(), QStringLiteral("Démarrer TrafficZelk"));

        ulz::ui::Result->close();
        QVERIFY(ulz::ui::Form1->isEnabled());
        // Closing the results window enables the main window and its controls again.
        QVERIFY(widget("burst")->isEnabled());
    }
};

QTEST_MAIN(TransferWindowTest)
#include "transfer_window_test.moc"
