// Saving what was measured, through the real windows: the results window's
// report as a text file whose certificate still verifies, and the menu's
// export of the measurements as CSV that Python's csv module reads back.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "gui_fixture.h"
#include "ui/auth_window.h"
#include "ui/main_window.h"
#include "ui/result_window.h"

using ulz::test::GuiProgram;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file makes the later
// comparisons fail instead of throwing.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Reads the CSV with Python's csv module as a French spreadsheet would be
// told to (";" between fields, UTF-8 with its byte order mark) and answers
// each row as JSON, with the timestamp read back by datetime.
constexpr const char* kReadCsv = R"PY(
import csv, datetime, json, sys
rows = []
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    for row in csv.reader(f, delimiter=';'):
        when = None
        if row and row[0] != 'Mesure':
            t = datetime.datetime.fromisoformat(row[1])
            when = [round(t.timestamp() * 1000), int(t.utcoffset().total_seconds())]
        rows.append({'fields': row, 'when': when})
print(json.dumps(rows))
)PY";

}  // namespace

// Each test slot gets a freshly started GuiProgram from init() and loses it in cleanup(), so
// windows, scripts and the test folder never carry over from one test to the next.
class SaveExportTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GuiProgram> program;
    // Filled by the save hook with the path the program proposed, which lets a test check the
    // default file name apart from the path it answers with.
    QString proposedPath;

    template <class W = QWidget>
    W* form(const char* name) {
        return ulz::test::widget<W>(name);
    }
    template <class W = QWidget>
    W* in(QWidget* window, const char* name) {
        return ulz::test::childOf<W>(window, name);
    }
    // Answers the next save dialog with `name` in the test's folder.
    QString answerSaveDialog(const QString& name) {
        // The answer lies in the fixture's own folder, so every saved or exported file ends up
        // where the test can read it back.
        const QString path = program->dir.filePath(name);
        // The hook replaces the dialog: it records the proposal and answers the fixed path. It
        // captures `path` by value because the hook is called after this method has returned.
        ulz::ui::setSavePathHook([this, path](const QString& proposed) {
            proposedPath = proposed;
            return path;
        });
        return path;
    }
    void fire(const char* timer) {
        auto* t = form<QTimer>(timer);
        // Checking that the timer runs keeps a test from driving a collection the program has
        // stopped.
        QVERIFY(t->isActive());
        // Emits timeout at once, so the test needs no wait for the interval.
        QMetaObject::invokeMethod(t, "timeout");
    }
    // One tick of the ping collection and the reply it waits for.
    void collectTick() {
        fire("PingCollect");
        // Polls the event loop until the scripted reply has been handled, so the captions read
        // next already show it.
        QTRY_VERIFY(!program->app->Form1.pingPending());
    }
    // The texts of every message box shown, in order. They are compared as a list or joined into a
    // failure message.
    QStringList shownTexts() const {
        QStringList texts;
        for (const auto& m : program->messagesShown) texts << m.text;
        return texts;
    }

private Q_SLOTS:
    void init() {
        program = std::make_unique<GuiProgram>();
        // The interfaces must be set before start() so the main window lists them when it is
        // built.
        program->interfaces.rows = ulz::test::threeInterfaces();
        program->start();
    }
    void cleanup() { program.reset(); }

    void savedReportReadsBackAndItsCertificateVerifies() {
        auto* save = in<QPushButton>(ulz::ui::Result, "Button1");
        QCOMPARE(save->text(), QStringLiteral("Enregistrer…"));
        // Nothing can be saved until a benchmark has filled the report.
        QVERIFY(!save->isEnabled());  // no report yet

        // The ping benchmark over the four hosts of the default list.
        for (int i = 0; i < 40; ++i) program->pinger.script.push_back(20 + (i * 7) % 31);
        // Button2 starts the ping benchmark, which takes the 40 scripted times, each 20 plus (i*7)
        // mod 31. For i = 5 that is 20 + 35 mod 31 = 24 ms.
        QTest::mouseClick(form<QPushButton>("Button2"), Qt::LeftButton);
        // The loop stops at 40 ticks, so a results window that never opens fails the next check
        // instead of hanging.
        for (int i = 0; i < 40 && !ulz::ui::Result->isVisible(); ++i) collectTick();
        QVERIFY(ulz::ui::Result->isVisible());
        QVERIFY(save->isEnabled());
        // The report is taken before saving so the file can be compared to exactly what the window
        // showed.
        const QString memo = in<QPlainTextEdit>(ulz::ui::Result, "Memo")->toPlainText();

        const QString path = answerSaveDialog(QStringLiteral("rapport.txt"));
        QTest::mouseClick(save, Qt::LeftButton);
        // Only the file name of the proposal is checked: it carries the stamp of the fixture's
        // clock.
        QCOMPARE(QFileInfo(proposedPath).fileName(), QStringLiteral("rapport-2026-12-12-1704.txt"));
        // No message box means the save went through.
        QVERIFY(program->messagesShown.empty());
        const QString saved = QString::fromUtf8(readAll(path));
        // The file holds the memo's text followed by one final newline.
        QCOMPARE(saved, memo + QLatin1Char('\n'));

        // Retype the final figures and the certificate as the saved file prints them.
        const QStringList lines = saved.split(QLatin1Char('\n'));
        // indexOf gives -1 when the heading is missing, so > 0 also requires some lines before it.
        const qsizetype finals = lines.indexOf(QStringLiteral(" Résultats finaux :"));
        QVERIFY(finals > 0);
        // Matches an indented label, " : ", then a number with a decimal comma and a unit. For " x
        // : 12,5ms" it captures "12,5", which is then typed back as printed.
        const QRegularExpression figure(QStringLiteral("^ +\\S+ : ([0-9,]+)(ms|s| PingZelk)$"));
        QStringList figures;
        // Collection stops at five figures. Their order must match the edits min, moy, max, coup,
        // score used below.
        for (qsizetype i = finals + 1; i < lines.size() && figures.size() < 5; ++i) {
            const QRegularExpressionMatch m = figure.match(lines[i]);
            if (m.hasMatch()) figures << m.captured(1);
        }
        QCOMPARE(figures.size(), 5);
        // value(0) gives an empty string when no line matches, so the startsWith check fails
        // cleanly instead of indexing past the end.
        const QString certificateLine = lines.filter(QStringLiteral("Certificat")).value(0);
        QVERIFY(certificateLine.startsWith(QStringLiteral("Certificat d'authenticité : ")));
        // Takes the field after the first " : ", which is the certificate text.
        const QString certificate = certificateLine.section(QStringLiteral(" : "), 1);

        ulz::ui::Result->close();
        // Opens the verification window through the same menu action a user would pick.
        ulz::ui::Form1->findChild<QAction*>(QStringLiteral("Vrfierauthenticit1"))->trigger();
        const char* edits[] = {"min", "moy", "max", "coup", "score"};
        for (int i = 0; i < 5; ++i)
            QTest::keyClicks(in<QLineEdit>(ulz::ui::Auth, edits[i]), figures[i]);
        QTest::keyClicks(in<QLineEdit>(ulz::ui::Auth, "certif"), certificate);
        // The first check uses the figures exactly as saved and is expected to succeed.
        QTest::mouseClick(in<QPushButton>(ulz::ui::Auth, "Button1"), Qt::LeftButton);
        // One figure changed no longer matches.
        QTest::keyClicks(in<QLineEdit>(ulz::ui::Auth, "max"), QStringLiteral("1"));
        // The appended "1" turns the max figure into another number, so the second check must be
        // refused.
        QTest::mouseClick(in<QPushButton>(ulz::ui::Auth, "Button1"), Qt::LeftButton);
        // Both outcomes are read from the message list in the order shown.
        QCOMPARE(shownTexts(), (QStringList{QStringLiteral("Résultats certifiés"),
                                            QStringLiteral("Erreur : Résultats non certifiés")}));
    }

    void cancelledOrRefusedSaveOfTheReport() {
        // The report line is added through the program's window runner, so there is something to
        // save.
        program->windows->run([&] { program->app->Result.AddReportLine("x"); });
        auto* save = in<QPushButton>(ulz::ui::Result, "Button1");
        // An empty path from the hook is how a cancelled dialog reaches the program: no message
        // and no file are expected.
        ulz::ui::setSavePathHook([](const QString&) { return QString(); });
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(program->messagesShown.empty());
        QCOMPARE(QDir(program->dir.path()).entryList(QDir::Files), (QStringList{}));

        // The subfolder does not exist, so the write fails and the error path runs.
        const QString path = answerSaveDialog(QStringLiteral("absent/rapport.txt"));
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(program->messagesShown.size(), std::size_t{1});
        QCOMPARE(program->messagesShown[0].kind, ulz::ui::MessageKind::Error);
        // The error names the full path and puts a CR LF before the second line.
        QCOMPARE(program->messagesShown[0].text,
                 QStringLiteral("Impossible d'enregistrer %1 :\r\ndossier introuvable.").arg(path));
    }

    void exportedCsvMatchesTheCaptionsShownAtTheTime() {
        // A host text a spreadsheet would split into cells.
        auto* host = form<QComboBox>("host");
        // Selecting all first makes the typed text replace the host instead of extending it.
        host->lineEdit()->selectAll();
        QTest::keyClicks(host->lineEdit(), QStringLiteral("h;\"x\""));
        // The semicolon and the quotes reach the pinger unchanged. Only the CSV writer has to
        // quote them.
        QCOMPARE(program->pinger.address, std::string("h;\"x\""));

        // One scripted round-trip time for each of the five collection ticks below.
        program->pinger.script = {20, 35, 950, 950, 41};
        // Button1 and Button3 start the ping run and the connection analysis. The same clicks
        // after the loop stop them before exporting.
        QTest::mouseClick(form<QPushButton>("Button1"), Qt::LeftButton);
        QTest::mouseClick(form<QPushButton>("Button3"), Qt::LeftButton);
        // What the window showed at each tick: the clock time and the two captions the export must
        // agree with.
        struct Shown {
            qint64 ms;
            QString pingCaption, rateLine;
        };
        std::vector<Shown> shown;
        // Index 2 is the interface selected at start, so its counters feed the analysis.
        ulz::InterfaceRow& wlan0 = program->interfaces.rows[2];
        for (int second = 0; second < 5; ++second) {
            // The time is read before the tick because the rows are stamped with the time of their
            // collection.
            const qint64 ms = program->clock.time.unixMs;
            collectTick();
            // The download grows by 1024 more octets each second (5120, 6144, …), so each rate row
            // differs from the others.
            wlan0.inOctets += 5120 + 1024 * second;
            wlan0.outOctets += 2048;
            fire("tmTraffCollect");
            // The graph tick rewrites lbTraffic from the sample the collector just took.
            fire("tmTGraph");
            shown.push_back({ms, ulz::test::caption("lbAct"), ulz::test::caption("lbTraffic")});
            // A one-second step puts consecutive rows 1000 ms apart.
            program->clock.advance(1000);
        }
        QTest::mouseClick(form<QPushButton>("Button1"), Qt::LeftButton);
        QTest::mouseClick(form<QPushButton>("Button3"), Qt::LeftButton);

        const QString path = answerSaveDialog(QStringLiteral("mesures.csv"));
        ulz::ui::Form1->findChild<QAction*>(QStringLiteral("Exporterlesmesures1"))->trigger();
        // On failure, the texts of any boxes shown are printed, joined by '|'.
        QVERIFY2(program->messagesShown.empty(), qPrintable(shownTexts().join(QLatin1Char('|'))));
        QCOMPARE(QFileInfo(proposedPath).fileName(), QStringLiteral("mesures-2026-12-12-1704.csv"));

        const QByteArray bytes = readAll(path);
        // The file starts with the UTF-8 byte order mark that the reader's utf-8-sig encoding
        // strips.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        // With as many LF as CR LF, every line ends in CR LF, the last line included.
        QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));

        QProcess python;
        // The file's path is passed as argv[1] to the script given with -c.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromUtf8(kReadCsv), path});
        // Gives the interpreter up to 30 s. A timeout or a non-zero exit fails the test.
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        // Returns the fields of row i as strings, to compare with QStringList literals.
        const auto fields = [&rows](qsizetype i) {
            QStringList out;
            for (const auto& v : rows[i].toObject()[QStringLiteral("fields")].toArray())
                out << v.toString();
            return out;
        };
        // The header row comes first, and the script gives it no timestamp.
        QCOMPARE(fields(0),
                 (QStringList{QStringLiteral("Mesure"), QStringLiteral("Horodatage"),
                              QStringLiteral("Hôte"), QStringLiteral("Aller-retour (ms)"),
                              QStringLiteral("Descendant (ko/s)"), QStringLiteral("Montant (ko/s)"),
                              QStringLiteral("Famille IP"), QStringLiteral("Adresse IP")}));

        // One ping row per reply counted, its round-trip time the one shown then.
        const int pings = ulz::test::caption("lbEch").toInt();
        // lbEch counts the five replies, so there is exactly one ping row per scripted time.
        QCOMPARE(pings, 5);
        for (int i = 0; i < pings; ++i) {
            // Ping rows follow the header, one per tick, in tick order.
            const QStringList row = fields(1 + i);
            // The scripted pinger names no address.
            QCOMPARE(row, (QStringList{row[0], row[1], row[2], row[3], {}, {}, {}, {}}));
            QCOMPARE(row[0], QStringLiteral("ping"));
            QCOMPARE(row[2], QStringLiteral("h;\"x\""));
            QString expected = shown[i].pingCaption;  // "20ms", or "Timeout" / "COUPURE"
            // A caption such as "20ms" becomes "20". Any other caption must leave the column
            // empty.
            expected = expected.endsWith(QStringLiteral("ms")) ? expected.chopped(2) : QString();
            QCOMPARE(row[3], expected);
            const QJsonArray when = rows[1 + i].toObject()[QStringLiteral("when")].toArray();
            // The timestamp as read by datetime, in ms, must equal the clock time noted before
            // that tick.
            QCOMPARE(when[0].toInteger(), shown[i].ms);
            // The offset from UTC, in seconds, that every timestamp must carry.
            QCOMPARE(when[1].toInt(), 3600);
        }
        // The analysis: no row for the first tick of the run, which stores no
        // sample; then each tick's rates as the rate line showed them.
        const QRegularExpression rates(QStringLiteral("^DL : ([0-9,]+)ko/s .*UL : ([0-9,]+)ko/s"));
        // Header, five ping rows and four rate rows: ticks 2 to 5 only, because the first tick
        // stores no sample.
        QCOMPARE(rows.size(), 1 + pings + 4);
        // Starts at 1 because shown[0], the first tick, has no rate row.
        for (int i = 1; i < 5; ++i) {
            const QStringList row = fields(pings + i);
            QCOMPARE(row[0], QStringLiteral("débit"));
            const QRegularExpressionMatch m = rates.match(shown[i].rateLine);
            QVERIFY2(m.hasMatch(), qPrintable(shown[i].rateLine));
            // The exported rate keeps the decimal comma the caption showed.
            QCOMPARE(row[4], m.captured(1));
            QCOMPARE(row[5], m.captured(2));
            QCOMPARE(rows[pings + i].toObject()[QStringLiteral("when")].toArray()[0].toInteger(),
                     shown[i].ms);
        }
    }
};

QTEST_MAIN(SaveExportTest)
#include "save_export_test.moc"
