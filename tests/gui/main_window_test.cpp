// The real windows on the offscreen platform, driven by object name.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "gui_fixture.h"
#include "ui/auth_window.h"
#include "ui/main_window.h"
#include "ui/opts_window.h"
#include "ui/result_window.h"

using namespace ulz::test;

// Each test slot gets a freshly started program from init and drops it in cleanup, so
// messagesShown, the pinger's counters and any perso.ini never carry over from one test to the
// next.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Recreated for every test; the windows themselves are reached through the ulz::ui globals
    // such as Form1, not through this pointer.
    std::unique_ptr<GuiProgram> program;

    // One tick of the collection timer, and the reply it waits for.
    void collectTick() {
        // Counting sends around the fire proves the tick issued exactly one ping; QTRY_VERIFY then
        // spins the event loop until Form1 no longer waits, so the next tick or assertion sees
        // that reply's effect.
        const int sentBefore = program->pinger.sent;
        fire("PingCollect");
        QCOMPARE(program->pinger.sent, sentBefore + 1);
        QTRY_VERIFY(!program->app->Form1.pingPending());
    }

private Q_SLOTS:
    void init() {
        program = std::make_unique<GuiProgram>();
        program->start();
    }
    void cleanup() { program.reset(); }

    void windowOpensWithItsCaptions() {
        auto* form = ulz::ui::Form1;
        QVERIFY(form->isVisible());
        QCOMPARE(form->windowTitle(), QStringLiteral("UlvekLineZelk 2002"));
        // Object name paired with the caption expected before any ping is taken; the literals are
        // read with fromUtf8 so the accented captions compare correctly.
        const std::pair<const char*, const char*> captions[] = {
            {"lbMin", "0ms"},
            {"lbMoy", "0ms"},
            {"lbMax", "0ms"},
            {"lbAct", "0ms"},
            {"lbEch", "0"},
            {"lbCoup", "0s"},
            {"lbPingZ", "0pts"},
            {"Label8", "PingZelk : "},
            {"Label1", "Hôte :"},
            {"lbTraffic", "DL : 0ko/s (0%) UL : 0ko/s (0%)"},
            {"Label23", "0ko/s"},
            {"lbFtp", "N/A"},
            {"lbFtpc", "0%"},
            {"lbLoss", "N/A"},
            {"Label9", "Ulvek"},
            {"Label35", "by Tovrin"},
            {"Label28", "Débit Max théorique (dl) :"}};
        for (const auto& [name, text] : captions) QCOMPARE(caption(name), QString::fromUtf8(text));
        QCOMPARE(widget<QPushButton>("Button1")->text(),
                 QStringLiteral("Démarrer Test Statistique"));
        QCOMPARE(widget<QPushButton>("Button6")->text(), QStringLiteral("Démarrer TrafficZelk"));
        QVERIFY(widget<QPushButton>("Button2")->font().bold());
        QVERIFY(widget<QCheckBox>("autoech")->isChecked());
        QVERIFY(!widget<QCheckBox>("burst")->isChecked());
        auto* tbHech = widget<QSlider>("tbHech");
        // The slider spans 375 to 3600 and starts at its minimum.
        QCOMPARE(tbHech->minimum(), 375);
        QCOMPARE(tbHech->maximum(), 3600);
        QCOMPARE(tbHech->value(), 375);
        // Without config.ini the host list holds the default host four times.
        auto* host = widget<QComboBox>("host");
        QCOMPARE(host->count(), 4);
        QCOMPARE(host->currentText(), QStringLiteral("localhost"));
        QCOMPARE(widget<QComboBox>("cbFic")->currentText(), QStringLiteral("Erreur"));
        // None of the five timers may run before the user starts a test.
        for (const char* timer :
             {"PingCollect", "tmGraph", "tmTraffCollect", "tmTGraph", "tmStartBench"}) {
            QVERIFY(!widget<QTimer>(timer)->isActive());
        }
    }

    void statisticsTestStartsShowsFiguresAndStops() {
        // Replies for the next four ticks in order: two at 50 ms, then two at 950 ms, which the
        // window reports first as Timeout and then as COUPURE.
        program->pinger.script = {50, 50, 950, 950};
        // Starting relabels the button to Arrêter and locks Button2 and the host list for the run;
        // the pinger is expected to be set to size 1 and aimed at the chosen host.
        QTest::mouseClick(widget<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(widget<QPushButton>("Button1")->text(), QStringLiteral("Arrêter"));
        QVERIFY(!widget<QPushButton>("Button2")->isEnabled());
        QVERIFY(!widget<QComboBox>("host")->isEnabled());
        QCOMPARE(program->pinger.size, 1);
        QCOMPARE(program->pinger.address, std::string("localhost"));

        collectTick();
        collectTick();
        // After two 50 ms replies the current and minimum figures read 50ms, two samples are
        // counted, and lbPingZ is expected in red.
        QCOMPARE(caption("lbAct"), QStringLiteral("50ms"));
        QCOMPARE(caption("lbMin"), QStringLiteral("50ms"));
        QCOMPARE(caption("lbMoy"), QStringLiteral("49,75ms"));
        QCOMPARE(caption("lbEch"), QStringLiteral("2"));
        QCOMPARE(widget<QLabel>("lbPingZ")->palette().color(QPalette::WindowText),
                 QColor(255, 0, 0));
        // The graph's tick draws the samples into the picture the window shows.
        QMetaObject::invokeMethod(widget<QTimer>("tmGraph"), "timeout");
        const QImage graph = widget<QLabel>("pingraph")->pixmap().toImage();
        // The 375 by 119 picture has the sample green at the bottom of its rightmost column, white
        // at the top of that column and white at the bottom of the leftmost one, so only the
        // newest column holds data.
        QCOMPARE(graph.size(), QSize(375, 119));
        QCOMPARE(QColor(graph.pixel(374, 118)), QColor(0, 128, 0));
        QCOMPARE(QColor(graph.pixel(374, 0)), QColor(Qt::white));
        QCOMPARE(QColor(graph.pixel(0, 118)), QColor(Qt::white));
        // The third scripted reply, 950 ms, shows as Timeout; the fourth turns it into COUPURE and
        // counts one second of outage.
        collectTick();
        QCOMPARE(caption("lbAct"), QStringLiteral("Timeout"));
        collectTick();
        QCOMPARE(caption("lbAct"), QStringLiteral("COUPURE"));
        QCOMPARE(caption("lbCoup"), QStringLiteral("1s"));

        // Stopping restores the start caption, re-enables Button2 and the host list and stops
        // PingCollect, while lbCoup keeps the outage measured during the run.
        QTest::mouseClick(widget<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(widget<QPushButton>("Button1")->text(),
                 QStringLiteral("Démarrer Test Statistique"));
        QVERIFY(widget<QPushButton>("Button2")->isEnabled());
        QVERIFY(widget<QComboBox>("host")->isEnabled());
        QVERIFY(!widget<QTimer>("PingCollect")->isActive());
        QCOMPARE(caption("lbCoup"), QStringLiteral("1s"));
    }

    void typingAHostAimsThePinger() {
        // Typing goes through the combo's line edit; the typed text must reach the pinger and the
        // model, and itemIndex -1 marks text that was not taken from the list.
        auto* host = widget<QComboBox>("host");
        host->lineEdit()->clear();
        QTest::keyClicks(host->lineEdit(), QStringLiteral("127.0.0.9"));
        QCOMPARE(program->pinger.address, std::string("127.0.0.9"));
        QCOMPARE(program->app->Form1.host.text, std::string("127.0.0.9"));
        QCOMPARE(program->app->Form1.host.itemIndex, -1);
    }

    // Without config.ini the list holds the default host four times: moving
    // between them keeps the text and moves the selection only.
    void choosingAnEntryOfTheSameTextMovesTheSelection() {
        auto* host = widget<QComboBox>("host");
        // The model records index 2 although its text equals the entry it replaces.
        chooseWithKeys(host, 2);
        QCOMPARE(program->app->Form1.host.itemIndex, 2);
        QCOMPARE(program->app->Form1.host.text, std::string("localhost"));
        // The next refresh leaves the user's choice alone.
        program->windows->syncAll();
        // syncAll must not move the combo back to another entry with the same text.
        QCOMPARE(host->currentIndex(), 2);
    }

    void helpButtonShowsItsOwnText() {
        // Each help button shows its own message, recorded in click order; the second is checked
        // by its start and by a sentence break written as \r\n.
        QTest::mouseClick(widget<QPushButton>("bitReset"), Qt::LeftButton);
        QTest::mouseClick(widget<QPushButton>("bitPing"), Qt::LeftButton);
        QCOMPARE(program->messagesShown.size(), std::size_t{2});
        QCOMPARE(program->messagesShown[0].text,
                 QStringLiteral("Remettre la prise de mesure à zéro."));
        QVERIFY(
            program->messagesShown[1].text.startsWith(QStringLiteral("Test destiné à recencer")));
        QVERIFY(
            program->messagesShown[1].text.contains(QStringLiteral("spécifique.\r\nLe premier")));
    }

    void menusDisableTheMainWindowUntilTheirWindowCloses() {
        // Each menu action paired with the window it opens; both windows must keep Form1 disabled
        // until they close.
        struct Case {
            const char* action;
            QWidget* window;
        };
        for (const Case& c :
             {Case{"Configurer1", ulz::ui::Opts}, Case{"Vrfierauthenticit1", ulz::ui::Auth}}) {
            menu(c.action);
            QVERIFY(c.window->isVisible());
            QVERIFY(!ulz::ui::Form1->isEnabled());
            // Accepts either a close() that succeeds or a window already hidden; the two checks
            // that follow decide the case.
            QVERIFY(c.window->close() || !c.window->isVisible());
            QVERIFY(!c.window->isVisible());
            QVERIFY(ulz::ui::Form1->isEnabled());
        }
    }

    void resultsWindowSplitsLinesAndEnablesTheMainWindowOnClose() {
        auto& result = program->app->Result;
        // The model calls run inside windows->run; the memo must then show each \r\n of the report
        // as a plain line break, read-only, with the score in Label2.
        program->windows->run([&] {
            result.AddReportLine("\r\nPingZelk\r\nMinimum : 20ms");
            result.SetScoreText("618 Zelk");
            result.ShowResults();
        });
        auto* memo = childOf<QPlainTextEdit>(ulz::ui::Result, "Memo");
        QCOMPARE(memo->toPlainText(), QStringLiteral("\nPingZelk\nMinimum : 20ms"));
        QVERIFY(memo->isReadOnly());
        QCOMPARE(childOf<QLabel>(ulz::ui::Result, "Label2")->text(), QStringLiteral("618 Zelk"));
        QVERIFY(ulz::ui::Result->isVisible());
        QVERIFY(ulz::ui::Form1->isEnabled());
        // Form1 is disabled through its model, so closing Result must enable it again; the score
        // text survives the close.
        program->windows->run([&] { program->app->Form1.window.enabled = false; });
        ulz::ui::Result->close();
        QVERIFY(!ulz::ui::Result->isVisible());
        QVERIFY(ulz::ui::Form1->isEnabled());
        QCOMPARE(result.GetScoreText(), std::string("618 Zelk"));
    }

    void aboutBoxNamesTheProgram() {
        // N1 shows a single message that opens with the program's title.
        menu("N1");
        QCOMPARE(program->messagesShown.size(), std::size_t{1});
        QVERIFY(program->messagesShown[0].text.startsWith(QStringLiteral("UlvekLineZelk 2002")));
    }

    void closingTheMainWindowSavesTheInterface() {
        // close() must succeed and leave perso.ini in the test directory with a [perso] section
        // holding interface=-1 for an untouched window.
        QVERIFY(ulz::ui::Form1->close());
        QFile perso(program->dir.filePath(QStringLiteral("perso.ini")));
        QVERIFY(perso.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(perso.readAll());
        QVERIFY2(text.contains(QStringLiteral("[perso]")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("interface=-1")), qPrintable(text));
    }

    void quitMenuGoesThroughTheClose() {
        // Quitter1 must save perso.ini and hide Form1 as closing the window does.
        menu("Quitter1");
        QVERIFY(QFile::exists(program->dir.filePath(QStringLiteral("perso.ini"))));
        QVERIFY(!ulz::ui::Form1->isVisible());
    }

    void refusedSaveIsShownOnceAndTheWindowCloses() {
        // A folder where the file should be: the write cannot succeed, even as root.
        const QString path = program->dir.filePath(QStringLiteral("perso.ini"));
        QVERIFY(QDir().mkdir(path));
        // The window still closes after the failed save, with exactly one error message naming the
        // path it could not write.
        QVERIFY(ulz::ui::Form1->close());
        QVERIFY(!ulz::ui::Form1->isVisible());
        QCOMPARE(program->messagesShown.size(), std::size_t{1});
        QCOMPARE(program->messagesShown[0].kind, ulz::ui::MessageKind::Error);
        QCOMPARE(program->messagesShown[0].text,
                 QStringLiteral("Impossible d'écrire dans ") + path);
    }
};

// QTEST_MAIN builds the application and runs every private slot; the .moc include supplies the
// meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
