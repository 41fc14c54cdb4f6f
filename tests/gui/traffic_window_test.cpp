// The connection analysis in the real main window on the offscreen platform:
// the user's clicks, the timers and what the labels and the graph show.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "gui_fixture.h"
#include "ui/main_window.h"

using namespace ulz::test;

// Each slot starts a program with three interfaces and drives the analysis by hand through its
// timers, reading captions and the graph pixmap.
class TrafficWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GuiProgram> program;

    QTimer* timer(const char* name) { return widget<QTimer>(name); }
    ulz::MainForm& form() { return program->app->Form1; }
    // The third interface, the one selected when perso.ini holds no choice.
    ulz::InterfaceRow& chosen() { return program->interfaces.rows[2]; }
    // Octets on the chosen interface, then one collector tick.
    void collect(std::uint32_t in, std::uint32_t out) {
        // Grows the counters the program reads, so the next tick sees exactly these octets as new
        // traffic.
        chosen().inOctets += in;
        chosen().outOctets += out;
        fire("tmTraffCollect");
    }

private Q_SLOTS:
    void init() {
        program = std::make_unique<GuiProgram>();
        // perso.ini has no choice yet: the third line is selected.
        program->interfaces.rows = ulz::test::threeInterfaces();
        program->start();
    }
    void cleanup() { program.reset(); }

    void listShowsTheInterfaces() {
        auto* cbIf = widget<QComboBox>("cbIf");
        QCOMPARE(cbIf->count(), 3);
        QCOMPARE(cbIf->itemText(1), QStringLiteral("eth0 (Ethernet, 52:54:00:12:34:56)"));
        QCOMPARE(cbIf->currentIndex(), 2);
        QCOMPARE(widget<QPushButton>("Button3")->text(), QStringLiteral("Analyser la connection"));
        // Before any analysis the average shows zero in ko/s.
        QCOMPARE(caption("lbMoyd"), QStringLiteral("0ko/s"));
    }

    void analysisStartsShowsFiguresAndStops() {
        // Button3 toggles the analysis: the first click starts both timers and locks the interface
        // list.
        click("Button3");
        QCOMPARE(widget<QPushButton>("Button3")->text(), QStringLiteral("Stopper analyse"));
        QVERIFY(!widget<QComboBox>("cbIf")->isEnabled());
        QVERIFY(timer("tmTraffCollect")->isActive());
        QVERIFY(timer("tmTGraph")->isActive());
        QCOMPARE(timer("tmTraffCollect")->interval(), 1000);
        // No transfer is running, so the transfer rate has no value.
        QCOMPARE(caption("lbFtp"), QStringLiteral("N/A"));

        for (int i = 0; i < 3; ++i) collect(5120, 2048);  // samples of 500 and 200
        QCOMPARE(caption("lbMoyd"), QStringLiteral("3,24ko/s"));
        QCOMPARE(caption("lbMoyu"), QStringLiteral("1,29ko/s"));
        QCOMPARE(caption("lbStabd"), QStringLiteral("0,06"));
        QCOMPARE(caption("lbPerfd"), QStringLiteral("N/A"));
        // lbCoupT is compared as it stands after these three ticks.
        QCOMPARE(caption("lbCoupT"), QStringLiteral("2"));
        QCOMPARE(caption("Label23"), QStringLiteral("5ko/s"));

        fire("tmTGraph");
        // The rate line uses decimal commas and gives a percentage next to each rate.
        QCOMPARE(caption("lbTraffic"), QStringLiteral("DL : 5ko/s (8%)  UL : 2ko/s (12,8%)"));
        const QImage graph = widget<QLabel>("trafgraph")->pixmap().toImage();
        QCOMPARE(graph.size(), QSize(375, 119));
        // The bottom-right pixel belongs to the newest column, drawn in download green.
        QCOMPARE(graph.pixelColor(374, 118), QColor(0, 206, 0));  // the newest download bar
        // The top-left pixel stays white because the bars are far below the top.
        QCOMPARE(graph.pixelColor(0, 0), QColor(255, 255, 255));

        // Stopping keeps the last figures on screen and unlocks the interface list.
        click("Button3");
        QCOMPARE(widget<QPushButton>("Button3")->text(), QStringLiteral("Analyser la connection"));
        QVERIFY(widget<QComboBox>("cbIf")->isEnabled());
        QVERIFY(!timer("tmTraffCollect")->isActive());
        QVERIFY(!timer("tmTGraph")->isActive());
        QCOMPARE(caption("lbMoyd"), QStringLiteral("3,24ko/s"));
    }

    void resetClearsTheHistory() {
        click("Button3");
        for (int i = 0; i < 3; ++i) collect(5120, 2048);
        // Button4 clears the history and the sample count but leaves the collector running.
        click("Button4");
        QCOMPARE(form().traffic.trafCount, 0);
        QCOMPARE(form().traffic.trafHist[ulz::kDownloadSeries][0], 0);
        QVERIFY(timer("tmTraffCollect")->isActive());
        collect(5120, 2048);
        // One sample over n = 1: the Reset skips nothing.
        QCOMPARE(caption("lbMoyd"), QStringLiteral("4,83ko/s"));
    }

    void burstBoxSetsTheCollectorInterval() {
        click("Button3");
        click("burst");
        QVERIFY(form().burst.checked);
        // The burst box shortens only the collector's interval. The graph tick stays at one
        // second.
        QCOMPARE(timer("tmTraffCollect")->interval(), 100);
        QVERIFY(timer("tmTraffCollect")->isActive());
        QCOMPARE(timer("tmTGraph")->interval(), 1000);
        collect(5120, 2048);
        QCOMPARE(caption("lbPerfd"), QStringLiteral("0"));
        // After a single burst sample, lbPerfd and lbMaxd still show zero.
        QCOMPARE(caption("lbMaxd"), QStringLiteral("0ko/s"));
        // The same octets in a tenth of a second: ten times the rate of 1 s ticks.
        fire("tmTGraph");
        QCOMPARE(caption("lbTraffic"), QStringLiteral("DL : 50ko/s (80%)  UL : 20ko/s (128%)"));
        click("burst");
        // Unchecking restores the one-second collector interval.
        QCOMPARE(timer("tmTraffCollect")->interval(), 1000);
        // Checked by the program: the box shows it and its click handler runs.
        program->windows->run([this] { form().setBurstChecked(true); });
        QVERIFY(widget<QCheckBox>("burst")->isChecked());
        QCOMPARE(timer("tmTraffCollect")->interval(), 100);
    }

    void unitButtonsChangeTheNextCaptions() {
        click("Button3");
        for (int i = 0; i < 3; ++i) collect(5120, 2048);
        // RadioButton2 switches the unit to kbps. rbKos and the model's flags must flip together.
        click("RadioButton2");
        QVERIFY(widget<QRadioButton>("RadioButton2")->isChecked());
        QVERIFY(!widget<QRadioButton>("rbKos")->isChecked());
        QVERIFY(form().RadioButton2.checked && !form().rbKos.checked);
        QCOMPARE(form().traffic.unitText, std::string("kbps"));
        QCOMPARE(caption("lbMoyd"), QStringLiteral("3,24ko/s"));  // not until the next tick
        // The next tick rewrites the average and the scale label in the new unit.
        collect(5120, 2048);
        QCOMPARE(caption("lbMoyd"), QStringLiteral("29,22kbps"));
        QCOMPARE(caption("Label23"), QStringLiteral("40kbps"));
        click("rbKos");
        QVERIFY(form().rbKos.checked && !form().RadioButton2.checked);
        // Going back to ko/s sets the factor to 1.
        QCOMPARE(form().traffic.unitFactor, 1);
        collect(5120, 2048);
        QCOMPARE(caption("lbMoyd"), QStringLiteral("3,89ko/s"));
    }

    void choosingAnotherInterfaceSkipsASample() {
        auto* cbIf = widget<QComboBox>("cbIf");
        cbIf->setFocus();
        // Key_Up moves the selection from index 2 to 1, as a user's keyboard would.
        QTest::keyClick(cbIf, Qt::Key_Up);
        QCOMPARE(form().cbIf.itemIndex, 1);
        // Changing the interface sets skipSample, the sample the test name refers to.
        QVERIFY(form().traffic.skipSample);
    }

    void verticalScaleTrackBarRelabelsAndRedraws() {
        // Sets the newest download sample directly, so the redraw depends on the scale alone.
        form().traffic.trafHist[ulz::kDownloadSeries][0] = 25;
        // Moving the trackbar must both relabel the scale and redraw the graph.
        widget<QSlider>("tbEchT")->setValue(5);
        QCOMPARE(form().tbEchT.position, 5);
        QCOMPARE(caption("Label23"), QStringLiteral("0,5ko/s"));
        const QImage graph = widget<QLabel>("trafgraph")->pixmap().toImage();
        QCOMPARE(graph.pixelColor(374, 118), QColor(0, 206, 0));
        // With value 25 at position 5, the newest bar reaches row 60 but not row 58.
        QCOMPARE(graph.pixelColor(374, 58), QColor(255, 255, 255));
        QCOMPARE(graph.pixelColor(374, 60), QColor(0, 206, 0));
    }
};

QTEST_MAIN(TrafficWindowTest)
#include "traffic_window_test.moc"
