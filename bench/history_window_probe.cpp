// The history window's cost with a year of history: 3 hosts probed every
// 5 minutes for the last 30 days and folded into hours for the 335 before,
// a throughput and a ping benchmark every day. It writes that database in a
// scratch data folder, then times reading it, opening the window from the
// menu until it is drawn, and drawing each span.
//   ulz_history_window_probe [--keep FOLDER]
// --keep writes the database under FOLDER (as XDG_DATA_HOME) and keeps it,
// for a picture of the window (tools/ulz_screenshots --history-only).
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QXYSeries>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "offscreen_program.h"
#include "platform/sqlite_history.h"
#include "ui/history_window.h"

namespace {

// Time stamps here are milliseconds since the epoch, so every span is built from milliseconds.
constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
const char* const kHosts[] = {"ping1.fai.example", "ping2.fai.example", "dns.example.net"};
// Mean round trip in ms of each host in kHosts, by the same index, outside the evening.
constexpr float kBase[] = {18, 26, 41};

// The points the window's charts hold, the round trips thinned to the plot's width.
std::size_t drawnPoints(QWidget* window) {
    std::size_t n = 0;
    for (QChartView* view : window->findChildren<QChartView*>()) {
        for (QAbstractSeries* s : view->chart()->series()) {
            if (auto* xy = qobject_cast<QXYSeries*>(s)) n += static_cast<std::size_t>(xy->count());
            // An area series holds its points in two bounding lines, and both are counted.
            if (auto* area = qobject_cast<QAreaSeries*>(s)) {
                n += static_cast<std::size_t>(area->upperSeries()->count() +
                                              area->lowerSeries()->count());
            }
        }
    }
    return n;
}

double msSince(ulz::bench::Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(ulz::bench::Clock::now() - start).count();
}

// A line with an evening peak: slower and a little less steady from 19 h to 23 h.
class Line {
public:
    ulz::MonitorRecord interval(std::int64_t at, int host) {
        // Hours since the epoch plus one, modulo 24: a time stamp 18 hours after a UTC midnight
        // gives 19, so it falls in the evening.
        const int hourOfDay = static_cast<int>((at / kHour + 1) % 24);
        const bool evening = hourOfDay >= 19 && hourOfDay < 23;
        // The evening adds 9 ms to the mean and doubles the spread, so host 1 goes from 26 ± 2.5
        // ms to 35 ± 5 ms.
        std::normal_distribution<float> rtt(kBase[host] + (evening ? 9.0f : 0.0f),
                                            evening ? 5.0f : 2.5f);
        std::vector<float> rtts;
        for (int k = 0; k < 20; ++k) {
            // Each of the 20 echoes is lost with a chance of 1 in 150 in the evening and 1 in 600
            // otherwise. Lost echoes are left out, so rtts may hold fewer than 20 values, each
            // clamped to at least 1 ms.
            if (random_() % (evening ? 150 : 600) != 0)
                rtts.push_back(std::max(1.0f, rtt(random_)));
        }
        return ulz::monitorRecord({at, 60}, kHosts[host], 300, 20, rtts);
    }

    ulz::BenchRecord debit(std::int64_t at) {
        std::normal_distribution<double> down(228, 9), up(55, 3);
        // Truncated to two decimals: 228.4567 becomes 228.45.
        const double d = std::floor(down(random_) * 100) / 100;
        const double u = std::floor(up(random_) * 100) / 100;
        ulz::BenchRecord b;
        b.kind = ulz::BenchKind::Debit;
        b.started = {at, 60};
        b.ended = {at + 40000, 60};
        b.server = "ftp.fai.example:21";
        b.file = "fic4M";
        b.planDown = 2048000;
        b.planUp = 512000;
        b.figures = {{"down.ftp", text(d) + "ko/s"}, {"up.ftp", text(u) + "ko/s"}};
        // The arithmetic is done in double before the cast, so the large products cannot overflow.
        // For d = 228 and u = 55 this gives 2280 + 2200 = 4480, and scoreDebit gives 5700 + 1375 =
        // 7075.
        b.scoreLine =
            static_cast<std::int32_t>(8192 * d * 2500 / 2048000 + 8192 * u * 2500 / 512000);
        b.scoreDebit = static_cast<std::int32_t>(25 * d + 25 * u);
        b.report =
            "BenchMark Débits démarré.\n\n Test de débit descendant :\n     Débit FTP moyen : " +
            text(d) + "ko/s\n";
        return b;
    }

    ulz::BenchRecord ping(std::int64_t at) {
        std::normal_distribution<double> score(4100, 180);
        ulz::BenchRecord b;
        b.kind = ulz::BenchKind::Ping;
        b.started = {at, 60};
        b.ended = {at + 35000, 60};
        b.hosts = {kHosts[0], kHosts[1], kHosts[2]};
        b.scorePing = static_cast<std::int32_t>(score(random_));
        b.report = "BenchMark Ping démarré.\n";
        return b;
    }

private:
    // Formats with %g and then swaps the decimal point for a comma, so 228.45 becomes "228,45".
    static std::string text(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        for (char* c = buf; *c; ++c) {
            if (*c == '.') *c = ',';
        }
        return buf;
    }
    // The seed is fixed, so every run writes the same year and timings can be compared between
    // runs.
    std::mt19937 random_{2026};
};

// Writes the year; returns how many monitor records it holds.
std::size_t writeYear(const std::string& path, std::int64_t now) {
    ulz::SqliteHistory db(path);
    if (db.mode() != ulz::SqliteHistory::Mode::ReadWrite) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), db.message().c_str());
        std::exit(1);
    }
    Line line;
    std::vector<ulz::MonitorRecord> records;
    const std::int64_t monthStart = now - 30 * kDay;
    // Each hour of the 335 older days folds twelve 5-minute intervals per host into one record,
    // which makes 335 × 24 × 3 = 24120 records.
    for (std::int64_t at = now - 365 * kDay; at < monthStart; at += kHour) {
        for (int h = 0; h < 3; ++h) {
            std::vector<ulz::MonitorRecord> twelve;
            for (int i = 0; i < 12; ++i) twelve.push_back(line.interval(at + i * 5 * kMinute, h));
            records.push_back(ulz::foldHour({at, 60}, twelve));
            records.back().host = kHosts[h];
        }
    }
    // The last 30 days keep every 5-minute interval: 30 × 288 × 3 = 25920 records, for a total of
    // 50040.
    for (std::int64_t at = monthStart; at < now; at += 5 * kMinute) {
        for (int h = 0; h < 3; ++h) records.push_back(line.interval(at, h));
    }
    // All monitor records go in through one call, and a failure ends the program with the
    // database's error.
    if (!db.add(records)) {
        std::fprintf(stderr, "%s\n", db.lastError().c_str());
        std::exit(1);
    }
    // One ping benchmark at 9 h and one throughput benchmark at 21 h on each of the 365 days make
    // the 730 printed below. The return values of these calls are not checked.
    for (std::int64_t day = now - 365 * kDay; day < now; day += kDay) {
        db.add(line.ping(day + 9 * kHour));
        db.add(line.debit(day + 21 * kHour));
    }
    return records.size();
}

}  // namespace

int main(int argc, char* argv[]) {
    QString keep;
    // Any argument other than "--keep FOLDER", including a --keep with no folder after it, is a
    // usage error.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
            keep = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--keep FOLDER]\n", argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    // XDG_DATA_HOME is set before defaultPath is taken, so the database lands in the scratch
    // folder, which is removed on exit, or in the kept folder.
    qputenv("XDG_DATA_HOME", (keep.isEmpty() ? scratch.path() : keep).toLocal8Bit());
    const std::string path = ulz::SqliteHistory::defaultPath();
    // Any earlier file at that path is removed so the year is always written fresh.
    std::remove(path.c_str());

    // Whole 5 minutes, as the monitor's rounds fall.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch() / (5 * kMinute) * (5 * kMinute);
    auto start = ulz::bench::Clock::now();
    const std::size_t monitor = writeYear(path, now);
    std::printf("wrote %zu monitor records and 730 benchmarks in %.0f ms\n", monitor,
                msSince(start));
    // With --keep the run stops before any Qt application is built.
    if (!keep.isEmpty()) {
        std::printf("kept %s\n", path.c_str());
        return 0;
    }

    QApplication application(argc, argv);
    start = ulz::bench::Clock::now();
    // Reading is timed on its own first, before any window adds its own cost.
    const ulz::HistoryRead read = ulz::readHistoryFile(path);
    std::printf("read: %.0f ms (%zu benchmarks, %zu monitor records)\n", msSince(start),
                read.view.benches.size(), read.view.monitor.size());

    ulz::bench::OffscreenProgram program;
    // The window's reader is pointed at this file, so opening the window reads the year just
    // written.
    program.app.services.readHistory = [path] { return ulz::readHistoryFile(path); };
    // Open from the menu until the window is drawn: its first span, 7 days.
    start = ulz::bench::Clock::now();
    program.windows.showHistory();
    ulz::ui::THistory* window = program.windows.history.get();
    if (!QTest::qWaitForWindowExposed(window)) return 1;
    (void)window->grab();
    std::printf("open (read + 7 jours drawn): %.0f ms\n", msSince(start));

    auto* span = window->findChild<QComboBox*>(QStringLiteral("cbPeriode"));
    std::printf("| span | benchmarks | monitor records | points | drawn | draw (ms) |\n");
    std::printf("|------|------------|-----------------|--------|-------|-----------|\n");
    // Each span is timed from its selection in the list through a forced paint. The points column
    // is what the page plots, while drawn is what the charts actually hold after thinning.
    for (int i = 0; i < span->count(); ++i) {
        start = ulz::bench::Clock::now();
        span->setCurrentIndex(i);
        (void)window->grab();
        const double ms = msSince(start);
        const ulz::HistoryPage& page = window->page();
        std::printf("| %s | %zu | %zu | %zu | %zu | %.0f |\n", qPrintable(span->itemText(i)),
                    page.shown().benches.size(), page.shown().monitor.size(),
                    page.plots().pointCount(), drawnPoints(window), ms);
    }
    start = ulz::bench::Clock::now();
    // The refresh runs on the last span selected by the loop above and is timed through a forced
    // paint.
    window->refresh();
    (void)window->grab();
    std::printf("refresh on \"Tout\" (read + drawn): %.0f ms\n", msSince(start));
    // getrusage reports the peak in kB, and the integer division truncates it to whole MiB.
    std::printf("peak memory: %ld MiB\n", ulz::bench::peakRssKb() / 1024);
    return 0;
}
