// Runs the whole throughput benchmark in the real windows (offscreen) with the
// real platform layers against an FTP server, and prints the FTP averages of
// the report, the bytes the interface carried meanwhile (read apart from the
// program, in /proc), the scores, and the CPU time and peak memory.
//   ulz_throughput_probe IFNAME SERVER PORT [DOWN_BPS UP_BPS FOURTH_FILE]
// SERVER is a host (FTP on PORT) or a URL; the environment's ULZ_CA_BUNDLE,
// when set, goes to [ftpserv] 30.
// config.ini lists four test files; the benchmark downloads the fourth
// ("fic4M", or FOURTH_FILE) and uploads 1024000 bytes. The plan is
// 2048000/256000 bit/s, or DOWN_BPS/UP_BPS. The environment's ULZ_PING_HOST,
// when set, is the ping test's host (the target of the latency probes); the
// run then also prints when each phase ran, as the client's byte counters
// show it (epoch milliseconds, the clock of ping -D), for comparing with
// tools run alongside. ULZ_LATENCY_PROBES=0 clears the options' "Latence
// sous charge": the benchmark without its probes.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel_counters.h"
#include "offscreen_program.h"
#include "ui/main_window.h"
#include "ui/result_window.h"

int main(int argc, char* argv[]) {
    if (argc != 4 && argc != 7) {
        std::fprintf(stderr, "usage: %s IFNAME SERVER PORT [DOWN_BPS UP_BPS FOURTH_FILE]\n",
                     argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::string ifname = argv[1];
    const std::string server = argv[2];
    const std::string port = argv[3];
    const char* caBundle = std::getenv("ULZ_CA_BUNDLE");

    const bool planGiven = argc == 7;
    ulz::bench::OffscreenProgram program([&](ulz::IniFile& config) {
        if (planGiven) {
            ulz::bench::writeThroughputSettings(config, server, port, "Ligne du banc", argv[4],
                                                argv[5], argv[6]);
        } else {
            ulz::bench::writeThroughputSettings(config, server, port, "Ligne 2048/256", "2048000",
                                                "256000");
        }
        if (caBundle) config.writeString("ftpserv", "30", caBundle);
    });
    ulz::ui::ProgramWindows& windows = program.windows;
    ulz::App& app = program.app;

    int position = -1;
    for (std::size_t i = 0; i < app.Form1.cbIf.items.size(); ++i) {
        if (app.Form1.cbIf.items[i].rfind(ifname + " (", 0) == 0) position = static_cast<int>(i);
    }
    if (position < 0) {
        std::fprintf(stderr, "%s is not listed\n", ifname.c_str());
        return 1;
    }
    windows.run([&] {
        app.Form1.cbIf.select(position);
        app.Opts.cbForfait.select(0);
        app.Opts.cbForfaitChange();
    });

    const char* probes = std::getenv("ULZ_LATENCY_PROBES");
    if (probes && std::string(probes) == "0") {
        windows.run([&] { app.Opts.cbLatence.checked = false; });
    }
    const char* pingHost = std::getenv("ULZ_PING_HOST");
    if (pingHost) {
        windows.run([&] {
            app.Form1.host.text = pingHost;
            app.Form1.hostChange();
        });
    }
    // First and last growth of the download's and the upload's byte counts.
    const auto epochMs = [] {
        using namespace std::chrono;
        return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
    };
    double downFirst = 0, downLast = 0, upFirst = 0, upLast = 0;
    std::int32_t received = 0, sent = 0;
    QTimer phases;
    QObject::connect(&phases, &QTimer::timeout, [&] {
        const double now = epochMs();
        const std::int32_t r = program.platform.ftp.bytesReceived();
        const std::int32_t s = program.platform.ftp.bytesSent();
        if (r > received) {
            if (downFirst == 0) downFirst = now;
            downLast = now;
        }
        if (s > sent && downFirst != 0) {
            if (upFirst == 0) upFirst = now;
            upLast = now;
        }
        received = r;
        sent = s;
    });
    if (pingHost) phases.start(10);
    const double clickMs = epochMs();

    const auto first = ulz::test::kernelCounters(ifname).value_or(ulz::test::KernelCounters{});
    const double cpuBefore = ulz::bench::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    windows.run([&] { app.Form1.Button6Click(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!app.Form1.tbench.tBenchActive) QApplication::quit();
    });
    poll.start(50);
    QApplication::exec();
    const double cpuRun = ulz::bench::cpuSeconds() - cpuBefore;
    const auto last = ulz::test::kernelCounters(ifname).value_or(ulz::test::KernelCounters{});

    const QString report =
        ulz::ui::Result->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText();
    std::printf("%s\n\n", qPrintable(report));
    const QRegularExpression average(QStringLiteral(
        "Test de débit (descendant|remontant) sur .*\\n     Débit FTP moyen : ([0-9,]+)ko/s"));
    for (auto it = average.globalMatch(report); it.hasNext();) {
        const auto m = it.next();
        std::printf("ftp_average %s %s ko/s\n", qPrintable(m.captured(1)),
                    qPrintable(m.captured(2)));
    }
    std::printf("interface_bytes rx %llu tx %llu\n",
                static_cast<unsigned long long>(last.rx - first.rx),
                static_cast<unsigned long long>(last.tx - first.tx));
    if (pingHost) {
        std::printf("phase idle %.3f %.3f\n", clickMs, clickMs + 5000);
        std::printf("phase download %.3f %.3f\n", downFirst, downLast);
        std::printf("phase upload %.3f %.3f\n", upFirst, upLast);
    }
    std::printf("benchmark_seconds %.1f cpu_run_s %.3f peak_rss_kb %ld\n", clock.elapsed() / 1000.0,
                cpuRun, ulz::bench::peakRssKb());
    return 0;
}
