// The history window over a real database in a temporary data folder: opened
// from the menu, it draws the span's records (each series holds the points
// its records give), lists the span's benchmarks, shows one's report in the
// results window, saves what it shows, and never makes a database itself.
#include <QAbstractSeries>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QValueAxis>
#include <QXYSeries>

#include "gui_fixture.h"
#include "platform/sqlite_history.h"
#include "ui/history_window.h"
#include "ui/result_window.h"

using namespace ulz::test;

namespace {

// Milliseconds: kHour is 3,600,000 and kDay is 86,400,000, matching the fake clock's unixMs.
constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kDay = 24 * kHour;

// Builds a finished debit benchmark starting at `at` that ends 25 s later, with the given FTP
// download figure and line score. The debit score is half the line score (3920 gives 1960, 3100
// gives 1550), so the list rows can be predicted. The report ends with the score so each row's
// report can be told apart.
ulz::BenchRecord debit(std::int64_t at, const char* down, std::int32_t line) {
    ulz::BenchRecord b;
    b.kind = ulz::BenchKind::Debit;
    b.started = {at, 60};
    b.ended = {at + 25000, 60};
    b.planDown = 2048000;
    b.planUp = 512000;
    b.figures = {{"down.ftp", down}, {"up.ftp", "50ko/s"}};
    b.scoreLine = line;
    b.scoreDebit = line / 2;
    b.report =
        "BenchMark Débits démarré.\n\nCertificat d'authenticité : " + std::to_string(line) + "\n";
    return b;
}

// The points of the chart's series of that name; -1 when there is none.
int pointsOf(QChartView* view, const QString& name) {
    for (QAbstractSeries* s : view->chart()->series()) {
        if (s->name() != name) continue;
        // Line and scatter series count their own points.
        if (auto* xy = qobject_cast<QXYSeries*>(s)) return static_cast<int>(xy->count());
        if (auto* area = qobject_cast<QAreaSeries*>(s)) {
            const int upper = static_cast<int>(area->upperSeries()->count());
            // An area series counts as its upper edge's points only when the lower edge has as
            // many. Otherwise it returns -2, which no expected count matches.
            return upper == area->lowerSeries()->count() ? upper : -2;
        }
    }
    return -1;
}

// Each top-level row as its first three columns joined by '|', so a whole list compares in one
// QCOMPARE.
QStringList rowsOf(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
    }
    return rows;
}

}  // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT

private:
    // One temporary folder serves every test of the object, so init removes the database left by
    // the previous test.
    QTemporaryDir data;
    std::unique_ptr<GuiProgram> program;
    std::string path;

    // The history window exists only once the menu has made it, so `w` may be null. A window that
    // never gets exposed also yields null, and the caller's QVERIFY fails on it.
    ulz::ui::THistory* openFromTheMenu() {
        menu("Historique1");
        auto* w = program->windows->history.get();
        if (w && !QTest::qWaitForWindowExposed(w)) return nullptr;
        return w;
    }
    template <class W>
    W* in(const char* name) {
        return childOf<W>(program->windows->history.get(), name);
    }

    // Now (the fake clock) minus `ms`.
    std::int64_t ago(std::int64_t ms) const { return program->clock.time.unixMs - ms; }

    // Fills the database relative to the fake clock. Within the default week it holds two debits
    // (2 h and 1 h ago), one ping (3 days ago) and 24 monitor records. Outside the week it holds a
    // debit 20 days ago and a folded hour 40 days ago. The expected counts in the tests below all
    // follow from this layout.
    void writeHistory() {
        ulz::SqliteHistory db(path);
        // The history must open writable. Otherwise the adds below test nothing.
        QVERIFY(db.mode() == ulz::SqliteHistory::Mode::ReadWrite);
        QVERIFY(db.add(debit(ago(2 * kHour), "230,5ko/s", 3920)));
        QVERIFY(db.add(debit(ago(kHour), "1844kbps", 3100)));
        ulz::BenchRecord ping;
        ping.kind = ulz::BenchKind::Ping;
        ping.started = {ago(3 * kDay), 60};
        ping.scorePing = 1234;
        ping.report = "BenchMark Ping démarré.\n";
        QVERIFY(db.add(ping));
        QVERIFY(db.add(debit(ago(20 * kDay), "N/A", -40)));
        std::vector<ulz::MonitorRecord> records;
        for (int i = 0; i < 12; ++i) {
            // Twelve 5-minute steps (300,000 ms) from one hour ago cover exactly the last hour.
            const std::int64_t at = ago(kHour) + i * 300000;
            records.push_back(ulz::monitorRecord({at, 60}, "h1", 300, 4, {20, 22, 25, 30}));
            // h2 answers nothing in one interval, and loses one probe in another.
            std::vector<float> rtts{40, 41, 43, 50};
            // Interval 3 has no reply, so h2 gets no median point there. Intervals 3 and 5 give
            // its two loss points.
            if (i == 3) rtts.clear();
            if (i == 5) rtts.pop_back();
            records.push_back(ulz::monitorRecord({at, 60}, "h2", 300, 4, rtts));
        }
        std::vector<ulz::MonitorRecord> hour;
        for (int i = 0; i < 12; ++i) {
            hour.push_back(
                ulz::monitorRecord({ago(40 * kDay) + i * 300000, 60}, "h1", 300, 2, {18, 19}));
        }
        // Twelve 5-minute h1 records 40 days ago are folded into one hour record. That record is
        // the 13th h1 point in "Tout".
        records.push_back(ulz::foldHour({ago(40 * kDay), 60}, hour));
        QVERIFY(db.add(records));
    }

private Q_SLOTS:
    void init() {
        QVERIFY(data.isValid());
        // Pointing the data home at the temporary folder makes defaultPath resolve inside it. The
        // next check proves this with a prefix test (rfind at 0).
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        path = ulz::SqliteHistory::defaultPath();
        QVERIFY(path.rfind(data.path().toStdString(), 0) == 0);
        QFile::remove(QString::fromStdString(path));
        program = std::make_unique<GuiProgram>();
        program->start();
        // As the program reads it.
        program->app->services.readHistory = [p = path] { return ulz::readHistoryFile(p); };
    }
    void cleanup() {
        program.reset();
        // Clears the save hook, whose lambdas capture locals of the test that set them.
        ulz::ui::setSavePathHook(nullptr);
    }

    void withoutAHistoryItSaysSoAndMakesNoFile() {
        auto* w = openFromTheMenu();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Historique"));
        QCOMPARE(in<QLabel>("lbEtat")->text(), QString::fromUtf8(ulz::kNoHistoryYet));
        QCOMPARE(in<QTreeWidget>("lvBenchs")->topLevelItemCount(), 0);
        QCOMPARE(pointsOf(in<QChartView>("chDebit"), QStringLiteral("FTP descendant")), 0);
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        // Refreshed: still nothing made.
        QTest::mouseClick(in<QPushButton>("btActualiser"), Qt::LeftButton);
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        // Opening and refreshing must not create the data folder either, not just the database
        // file.
        QVERIFY(!QDir(data.path() + QStringLiteral("/UlvekLineZelk")).exists());
    }

    // Pages overwritten in the middle of the file: the window draws what it
    // could read and its state line says the history is damaged, and how much
    // of it was read.
    void aDamagedHistoryIsSaidWithWhatWasRead() {
        // 1728 five-minute records span exactly 6 days (1728 × 300,000 ms), each with 20 probes,
        // so the file is many pages long.
        constexpr int kRecords = 1728;
        {
            ulz::SqliteHistory db(path);
            QVERIFY(db.add(debit(ago(2 * kHour), "230,5ko/s", 3920)));
            std::vector<ulz::MonitorRecord> records;
            for (int i = 0; i < kRecords; ++i) {
                records.push_back(ulz::monitorRecord({ago(6 * kDay) + i * 300000LL, 60}, "h1", 300,
                                                     20, std::vector<float>(20, 24.5f)));
            }
            QVERIFY(db.add(records));
        }
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Rounds half the file size down to a 4096-byte boundary. The next line overwrites 32,768
        // bytes (8 × 4096) from there with a fixed byte.
        QVERIFY(file.seek(file.size() / 2 / 4096 * 4096));
        QVERIFY(file.write(QByteArray(8 * 4096, '\xA5')) == 8 * 4096);
        file.close();

        auto* w = openFromTheMenu();
        QVERIFY(w);
        const QString state = in<QLabel>("lbEtat")->text();
        QVERIFY2(state.startsWith(
                     QStringLiteral("L'historique est endommagé : seuls 1 benchmark(s) et ")),
                 qPrintable(state));
        QVERIFY2(state.contains(QStringLiteral("malformed")), qPrintable(state));
        QCOMPARE(in<QTreeWidget>("lvBenchs")->topLevelItemCount(), 1);
        // The damage is reported only in the state line; no message box is shown.
        QVERIFY(program->messagesShown.empty());
    }

    void itDrawsAndListsTheSpansRecords() {
        writeHistory();
        auto* w = openFromTheMenu();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        auto* debitView = in<QChartView>("chDebit");
        auto* scores = in<QChartView>("chScores");
        auto* ping = in<QChartView>("chPing");
        auto* span = in<QComboBox>("cbPeriode");
        QCOMPARE(itemsOf(span), (QStringList{QStringLiteral("24 h"), QStringLiteral("7 jours"),
                                             QStringLiteral("30 jours"), QStringLiteral("Tout")}));
        // The default span is the week, so the counts compare against the `week` column first.
        QCOMPARE(span->currentText(), QStringLiteral("7 jours"));
        QCOMPARE(in<QLabel>("lbEtat")->text(),
                 QStringLiteral("3 benchmark(s), 24 relevé(s) de surveillance sur la période."));

        // Expected points per series: `week` for the default span, `all` for "Tout". The FTP
        // download stays at 2 because the 20-day debit's "N/A" gives no point.
        struct Count {
            QChartView* view;
            const char* series;
            int week, all;
        };
        const Count counts[] = {
            {debitView, "FTP descendant", 2, 2},  // "N/A" gives no point
            {debitView, "FTP remontant", 2, 3},
            {debitView, "Forfait descendant", 2, 3},
            {debitView, "Forfait remontant", 2, 3},
            {scores, "LineZelk", 2, 3},
            {scores, "DébitZelk", 2, 3},
            {scores, "PingZelk", 1, 1},
            {ping, "h1 (médiane)", 12, 13},  // and the folded hour
            {ping, "h1 (10 à 90 %)", 12, 13},
            {ping, "Pertes h1", 0, 0},
            {ping, "h2 (médiane)", 11, 11},  // one interval without a reply
            {ping, "h2 (10 à 90 %)", 11, 11},
            {ping, "Pertes h2", 2, 2},
        };
        for (const Count& c : counts) {
            QCOMPARE(pointsOf(c.view, QString::fromUtf8(c.series)), c.week);
        }
        // The axes, their units and the dates in French.
        auto* y = qobject_cast<QValueAxis*>(debitView->chart()->axes(Qt::Vertical).value(0));
        QVERIFY(y);
        QCOMPARE(y->titleText(), QStringLiteral("Débit (ko/s)"));
        // The plan line, 2048000 bit/s, is exactly 250 in 1024-byte units, so the axis must reach
        // it.
        QVERIFY(y->max() >= 250.0);  // the plan: 2048000 bit/s
        auto* x = qobject_cast<QDateTimeAxis*>(ping->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(x);
        QCOMPARE(x->format(), QStringLiteral("dd/MM HH:mm"));
        QCOMPARE(x->max().toMSecsSinceEpoch(), program->clock.time.unixMs);
        // The time axis spans exactly the chosen week and ends at the fake clock's now.
        QCOMPARE(x->min().toMSecsSinceEpoch(), program->clock.time.unixMs - 7 * kDay);
        QCOMPARE(qobject_cast<QValueAxis*>(ping->chart()->axes(Qt::Vertical).value(0))->titleText(),
                 QStringLiteral("Aller-retour (ms)"));

        auto* list = in<QTreeWidget>("lvBenchs");
        QCOMPARE(
            rowsOf(list),
            (QStringList{QStringLiteral("09/12/2026 17:04|Ping|1234 PingZelk"),
                         QStringLiteral("12/12/2026 15:04|Débit|3920 LineZelk / 1960 DébitZelk"),
                         QStringLiteral("12/12/2026 16:04|Débit|3100 LineZelk / 1550 DébitZelk")}));

        // Index 3 is "Tout": the 20-day debit joins, giving 4 rows and the `all` counts.
        chooseWithKeys(span, 3);
        for (const Count& c : counts) {
            QCOMPARE(pointsOf(c.view, QString::fromUtf8(c.series)), c.all);
        }
        QCOMPARE(list->topLevelItemCount(), 4);
        // Index 0 is "24 h": the 3-day-old ping drops out, leaving the two debits and no PingZelk
        // point.
        chooseWithKeys(span, 0);
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(pointsOf(scores, QStringLiteral("PingZelk")), 0);

        // A record written while the window is open shows at the refresh.
        {
            ulz::SqliteHistory db(path);
            QVERIFY(db.add(debit(ago(60000), "100ko/s", 2000)));
        }
        // A record added one minute ago is not picked up until the refresh button reloads.
        QCOMPARE(list->topLevelItemCount(), 2);
        QTest::mouseClick(in<QPushButton>("btActualiser"), Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(pointsOf(debitView, QStringLiteral("FTP descendant")), 3);
    }

    // A week of 5-minute records is more than the plot has pixel columns:
    // they are thinned to its width as laid out when the window opens, and
    // again when the window is made narrower.
    void aLongSpanIsDrawnAtThePlotsWidth() {
        {
            ulz::SqliteHistory db(path);
            std::vector<ulz::MonitorRecord> records;
            // From one minute short of 7 days ago to now, in 5-minute steps: 604,740,000 ms /
            // 300,000 gives 2015.8, so 2016 records.
            for (std::int64_t at = ago(7 * kDay - 60000); at < ago(0); at += 300000) {
                records.push_back(ulz::monitorRecord({at, 60}, "h3", 300, 2, {20, 30}));
            }
            QCOMPARE(records.size(), std::size_t{2016});
            QVERIFY(db.add(records));
        }
        auto* w = openFromTheMenu();
        QVERIFY(w);
        auto* ping = in<QChartView>("chPing");
        const int wide = pointsOf(ping, QStringLiteral("h3 (médiane)"));
        // Thinned to roughly one point per pixel column; any count between half and twice the
        // plot's width passes.
        QVERIFY2(wide > ping->width() / 2 && wide <= 2 * ping->width(),
                 qPrintable(QStringLiteral("%1 points, %2 px").arg(wide).arg(ping->width())));
        QCOMPARE(pointsOf(ping, QStringLiteral("h3 (10 à 90 %)")), wide);
        w->resize(w->width() - 200, w->height());
        // Polled, since the thinning is redone only after the resize has been laid out.
        QTRY_VERIFY(pointsOf(ping, QStringLiteral("h3 (médiane)")) < wide);
        QVERIFY(pointsOf(ping, QStringLiteral("h3 (médiane)")) <= 2 * ping->width());
    }

    void aRowShowsItsReport() {
        writeHistory();
        QVERIFY(openFromTheMenu());
        auto* list = in<QTreeWidget>("lvBenchs");
        list->setFocus();
        // Row 1 is the 3920 debit, because the week's rows run oldest first and the ping comes
        // first.
        list->setCurrentItem(list->topLevelItem(1));
        QTest::keyClick(list->viewport(), Qt::Key_Return);
        QTRY_VERIFY(ulz::ui::Result->isVisible());
        auto* memo = childOf<QPlainTextEdit>(ulz::ui::Result, "Memo");
        // The report shows without its trailing newline.
        QCOMPARE(memo->toPlainText(), QStringLiteral("BenchMark Débits démarré.\n\n"
                                                     "Certificat d'authenticité : 3920"));
        QCOMPARE(childOf<QLabel>(ulz::ui::Result, "Label2")->text(),
                 QStringLiteral("3920 LineZelk"));
    }

    void theExportsSaveTheSpansRecords() {
        writeHistory();
        QVERIFY(openFromTheMenu());
        const QString csv = program->dir.filePath(QStringLiteral("h.csv"));
        QString proposed;
        // Stands in for the save dialog: it records the proposed name and answers with a path in
        // the program's folder.
        ulz::ui::setSavePathHook([&](const QString& p) {
            proposed = p;
            return csv;
        });
        QTest::mouseClick(in<QPushButton>("btCsv"), Qt::LeftButton);
        // The proposed name is built from the fake clock's time.
        QVERIFY2(proposed.endsWith(QStringLiteral("historique-2026-12-12-1704.csv")),
                 qPrintable(proposed));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // A header and the week's 3 benchmarks and 24 monitor records.
        QCOMPARE(text.count("\r\n"), 1 + 3 + 24);
        const QString json = program->dir.filePath(QStringLiteral("h.json"));
        ulz::ui::setSavePathHook([&](const QString&) { return json; });
        QTest::mouseClick(in<QPushButton>("btJson"), Qt::LeftButton);
        QFile j(json);
        QVERIFY(j.open(QIODevice::ReadOnly));
        QVERIFY(j.readAll().startsWith("{\"benchmarks\": ["));
        // Neither export raised an error message.
        QVERIFY(program->messagesShown.empty());
    }
};

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
