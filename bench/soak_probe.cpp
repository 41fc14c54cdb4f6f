// Runs three tests of the program at once for a long time, in its real
// windows on whatever display Qt is given (Xvfb in soak.sh), by clicking the
// real buttons: the ping statistics test against HOST, the connection
// analysis in burst mode on IFNAME, and the throughput benchmark against an
// FTP server, started again each time it ends (results window closed, the
// analysis restarted in burst mode, then the benchmark's button).
//   ulz_soak_probe IFNAME HOST SERVER PORT MINUTES
// Every minute it prints one line: the resident memory, the heap in use,
// the open descriptors and the threads of the process, the benchmarks
// finished, and the mean and worst period of the statistics tick (nominal
// 1000 ms) and of the analysis tick (nominal 100 ms) over that minute.
#include <malloc.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "offscreen_program.h"
#include "ui/main_window.h"
#include "ui/opts_window.h"
#include "ui/result_window.h"

namespace {

using ulz::bench::Clock;

// One field of /proc/self/status ("VmRSS", "Threads"), as its number.
long statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
    }
    return -1;
}

// What the program holds on the heap, in kB: unlike the resident set, it
// does not move with the pages the allocator keeps or the kernel reclaims.
long heapInUseKb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

long entriesIn(const char* folder) {
    long n = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++n;
    }
    return n;
}

// The periods of one timer within a minute, against its nominal interval.
// A tick after the timer was stopped and started again opens a new series:
// the time in between is not a period.
struct TickLog {
    int nominalMs = 0;
    Clock::time_point last{};
    bool haveLast = false;
    std::vector<double> periods;

    void tick(Clock::time_point now) {
        if (haveLast)
            periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        haveLast = true;
    }
    void restarted() { haveLast = false; }

    // "mean M ms worst W ms (n N)", worst being the period farthest from nominal.
    std::string minuteText() {
        char text[96];
        if (periods.empty()) {
            std::snprintf(text, sizeof text, "mean - worst - (n 0)");
        } else {
            double sum = 0, worst = periods.front();
            for (double p : periods) {
                sum += p;
                if (std::fabs(p - nominalMs) > std::fabs(worst - nominalMs)) worst = p;
            }
            std::snprintf(text, sizeof text, "mean %8.3f worst %8.3f (n %zu)",
                          sum / static_cast<double>(periods.size()), worst, periods.size());
        }
        periods.clear();
        return text;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s IFNAME HOST SERVER PORT MINUTES\n", argv[0]);
        return 2;
    }
    // A real X server: the windows are mapped and painted as on a desktop.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    const std::string ifname = argv[1];
    const QString host = QString::fromLocal8Bit(argv[2]);
    const std::string server = argv[3];
    const std::string port = argv[4];
    const int minutes = std::atoi(argv[5]);
    if (minutes < 1) {
        std::fprintf(stderr, "MINUTES must be at least 1\n");
        return 2;
    }

    ulz::bench::OffscreenProgram program([&](ulz::IniFile& config) {
        ulz::bench::writeThroughputSettings(config, server, port, "Ligne soak", "8192000",
                                            "2048000");
    });
    long messages = 0;
    ulz::ui::setMessageHook([&messages](ulz::ui::MessageKind, const QString& text) {
        ++messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });

    QWidget* form = ulz::ui::Form1;
    auto button = [form](const char* name) {
        return form->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    auto combo = [](QWidget* window, const char* name) {
        return window->findChild<QComboBox*>(QString::fromLatin1(name));
    };
    // A choice in a list as the user makes it: the selection, then its event.
    auto choose = [](QComboBox* box, int index) {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    };

    QComboBox* cbIf = combo(form, "cbIf");
    const int position = cbIf->findText(QString::fromStdString(ifname + " ("), Qt::MatchStartsWith);
    if (position < 0) {
        std::fprintf(stderr, "%s is not listed\n", ifname.c_str());
        return 1;
    }
    choose(cbIf, position);
    choose(combo(ulz::ui::Opts, "cbForfait"), 0);
    combo(form, "host")->setEditText(host);

    auto* burst = form->findChild<QCheckBox*>(QStringLiteral("burst"));
    auto* pingTimer = form->findChild<QTimer*>(QStringLiteral("PingCollect"));
    auto* collector = form->findChild<QTimer*>(QStringLiteral("tmTraffCollect"));
    auto* memo = ulz::ui::Result->findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
    const QString benchIdle = QString::fromUtf8(ulz::kBenchStartCaption);

    TickLog stats, analysis;
    stats.nominalMs = 1000;
    analysis.nominalMs = 100;
    // Connected after the window's own handlers: these run right after each tick.
    QObject::connect(pingTimer, &QTimer::timeout, [&] { stats.tick(Clock::now()); });
    QObject::connect(collector, &QTimer::timeout, [&] {
        // Only the burst rhythm counts; a tick at another interval starts anew.
        if (collector->interval() != analysis.nominalMs) {
            analysis.restarted();
            return;
        }
        analysis.tick(Clock::now());
    });

    // The analysis in burst mode, then the benchmark, as a user starts them.
    auto startAnalysisAndBenchmark = [&] {
        if (button("Button3")->text() != QString::fromUtf8(ulz::kAnalyseCaption)) {
            button("Button3")->click();  // the analysis is still marked running: stop it first
        }
        if (!burst->isChecked()) burst->click();
        analysis.restarted();
        button("Button3")->click();
        button("Button6")->click();
    };

    button("Button1")->click();  // the statistics test
    startAnalysisAndBenchmark();

    long benchmarks = 0, certificates = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // A finished benchmark leaves its report shown and the main window disabled.
        if (!ulz::ui::Result->isVisible() || button("Button6")->text() != benchIdle) return;
        ++benchmarks;
        if (memo->toPlainText().contains(QStringLiteral("Certificat"))) ++certificates;
        ulz::ui::Result->close();
        startAnalysisAndBenchmark();
    });
    watch.start(50);

    const auto start = Clock::now();
    int minute = 0;
    auto report = [&](const char* when) {
        std::printf(
            "%s minute %3d  rss_kb %6ld  heap_kb %6ld  fds %3ld  threads %2ld  benchmarks %4ld "
            "(certificates %4ld, messages %ld)  stats_tick %s  analysis_tick %s\n",
            when, minute, statusField("VmRSS"), heapInUseKb(), entriesIn("/proc/self/fd"),
            entriesIn("/proc/self/task"), benchmarks, certificates, messages,
            stats.minuteText().c_str(), analysis.minuteText().c_str());
        std::fflush(stdout);
    };
    report("start ");
    QTimer everyMinute;
    everyMinute.setTimerType(Qt::PreciseTimer);
    QObject::connect(&everyMinute, &QTimer::timeout, [&] {
        ++minute;
        if (minute < minutes) {
            report("      ");
            return;
        }
        report("end   ");
        QApplication::quit();
    });
    everyMinute.start(60000);
    QApplication::exec();

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    auto caption = [form](const char* name) {
        return form->findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    std::printf("ping figures lbEch=%s lbCoup=%s lbMin=%s lbMoy=%s lbMax=%s lbPingZ=%s\n",
                qPrintable(caption("lbEch")), qPrintable(caption("lbCoup")),
                qPrintable(caption("lbMin")), qPrintable(caption("lbMoy")),
                qPrintable(caption("lbMax")), qPrintable(caption("lbPingZ")));
    std::printf("run_s %.1f cpu_s %.2f peak_rss_kb %ld\n", seconds, ulz::bench::cpuSeconds(),
                ulz::bench::peakRssKb());
    return 0;
}
