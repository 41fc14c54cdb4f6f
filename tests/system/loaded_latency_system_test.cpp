// The latency under load of the real program's throughput benchmark, in its
// real windows (offscreen) with its real ICMP and FTP layers, on the deep and
// the shallow line of run_loaded_system.sh, with the system's ping sending
// beside it all the while: the grades the queues call for, the medians of
// both tools phase by phase, the transfer's own round trip against the
// queue's wait, and the benchmark's own figures left alone by the probes.
#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/common/number_text.h"
#include "platform/linux_ini_file.h"
#include "platform/linux_services.h"
#include "ui/auth_window.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/opts_window.h"
#include "ui/program_windows.h"
#include "ui/result_window.h"

namespace {

QString env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// Milliseconds since the epoch, the clock of ping's -D stamps.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

double numberOf(const QString& text) {
    return ulz::strToFloat(text.toStdString()).value_or(-1e9);
}

std::optional<double> medianOf(std::vector<double> v) {
    if (v.empty()) return std::nullopt;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One line of run_loaded_system.sh.
struct Line {
    QString name, clientInterface, server;
    double fullQueueDownMs = 0, fullQueueUpMs = 0;
};

std::vector<Line> lines() {
    std::vector<Line> all;
    for (const QString& word :
         env("ULZ_LOADED_LINES").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList f = word.split(QLatin1Char(','));
        if (f.size() != 5) qFatal("bad ULZ_LOADED_LINES entry %s", qPrintable(word));
        all.push_back({f[0], f[1], f[2], f[3].toDouble(), f[4].toDouble()});
    }
    return all;
}

std::optional<Line> lineNamed(const QString& name) {
    for (const Line& l : lines()) {
        if (l.name == name) return l;
    }
    return std::nullopt;
}

// iputils' ping, every 0.2 s, each reply stamped with the time it arrived.
class PingAlongside {
public:
    struct Sample {
        double sentMs;  // epoch
        double rttMs;
    };

    void start(const QString& host) {
        process_.start(QStringLiteral("ping"), {QStringLiteral("-n"), QStringLiteral("-D"),
                                                QStringLiteral("-i"), QStringLiteral("0.2"), host});
    }
    bool started() { return process_.waitForStarted(5000); }
    // Ends ping as Ctrl+C does (it then writes out all it has) and reads its replies.
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
        if (!process_.waitForFinished(5000)) process_.kill();
        static const QRegularExpression reply(
            QStringLiteral("^\\[(\\d+\\.\\d+)\\] .* time=([0-9.]+) ms$"),
            QRegularExpression::MultilineOption);
        const QString out = QString::fromLocal8Bit(process_.readAllStandardOutput());
        for (auto it = reply.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            const double rtt = m.captured(2).toDouble();
            samples_.push_back({m.captured(1).toDouble() * 1000 - rtt, rtt});
        }
    }
    ~PingAlongside() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Median of the replies to the requests sent in [fromMs, toMs).
    std::optional<double> median(double fromMs, double toMs, int* count = nullptr) const {
        std::vector<double> rtts;
        for (const Sample& s : samples_) {
            if (s.sentMs >= fromMs && s.sentMs < toMs) rtts.push_back(s.rttMs);
        }
        if (count) *count = static_cast<int>(rtts.size());
        return medianOf(rtts);
    }

private:
    QProcess process_;
    std::vector<Sample> samples_;
};

// The congestion control of the connection that has sent the most, as `ss`
// shows it in a namespace (or in this one): which algorithm filled the queue.
class SenderAlgorithm {
public:
    void look(const QString& ns) {
        if (process_.state() != QProcess::NotRunning || !seen_.isEmpty()) return;
        QStringList args = {QStringLiteral("-tin"), QStringLiteral("state"),
                            QStringLiteral("established")};
        if (ns.isEmpty()) {
            process_.start(QStringLiteral("ss"), args);
        } else {
            process_.start(QStringLiteral("ip"),
                           QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                       QStringLiteral("ss")} +
                               args);
        }
        QObject::connect(&process_, &QProcess::finished, [this] {
            static const QRegularExpression info(
                QStringLiteral("^\\s+.*?(\\w+) wscale:.* bytes_acked:(\\d+)"),
                QRegularExpression::MultilineOption);
            qint64 most = -1;
            const QString out = QString::fromLocal8Bit(process_.readAllStandardOutput());
            for (auto it = info.globalMatch(out); it.hasNext();) {
                const auto m = it.next();
                if (m.captured(2).toLongLong() > most) {
                    most = m.captured(2).toLongLong();
                    seen_ = m.captured(1);
                }
            }
            if (seen_.isEmpty()) seen_ = QStringLiteral("?");
        });
    }
    QString seen() {
        process_.waitForFinished(5000);
        return seen_;
    }

private:
    QProcess process_;
    QString seen_;
};

// What one benchmark gave: its report, when each phase ran (epoch ms) and
// the replies ping had meanwhile.
struct Run {
    QString report;
    double clickMs = 0;
    double downFirstMs = 0, downLastMs = 0, upFirstMs = 0, upLastMs = 0;
    std::shared_ptr<PingAlongside> ping;
    QString downAlgorithm, upAlgorithm;
    // The probes the program sent in each loaded phase, and how many of
    // them never got an outcome.
    std::map<ulz::LoadPhase, int> sent;
    int withoutOutcome = 0;
};

// The figures of a report that the probes must leave alone.
struct DefinedFigures {
    std::vector<double> ftpAverages, ethernetAverages, losses;
};

DefinedFigures definedFigures(const QString& report) {
    static const QRegularExpression block(
        QStringLiteral(" Test de débit (?:descendant|remontant) sur \\S+ :\\n"
                       "     Débit FTP moyen : ([0-9,]+)ko/s \\([0-9,]+% du forfait\\)\\n"
                       "     Débit Ethernet moyen : ([0-9,]+)ko/s \\(Pertes: (-?[0-9,]+)%\\)\\n"));
    DefinedFigures f;
    for (auto it = block.globalMatch(report); it.hasNext();) {
        const auto m = it.next();
        f.ftpAverages.push_back(numberOf(m.captured(1)));
        f.ethernetAverages.push_back(numberOf(m.captured(2)));
        f.losses.push_back(numberOf(m.captured(3)));
    }
    return f;
}

// The latency block after the certificate line.
struct Block {
    bool found = false;
    double idleMedian = 0;
    struct Direction {
        double median = 0, p90 = 0, losses = 0, increase = 0;
        int probes = 0;
        QString grade;
        std::optional<double> connectionRtt;
    };
    std::map<QString, Direction> directions;  // "Download", "Upload"
};

Block latencyBlock(const QString& report) {
    Block b;
    const QString title = QStringLiteral("Latence sous charge (hors certificat) :");
    const qsizetype at = report.indexOf(title);
    if (at < 0) return b;
    const QString tail = report.mid(at);
    static const QRegularExpression idle(
        QStringLiteral("^Au repos : médiane ([0-9,]+) ms \\(\\d+ sondes?, pertes [0-9,]+ %\\)$"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression loaded(
        QStringLiteral("^(Download|Upload) : médiane ([0-9,]+) ms, 90e centile ([0-9,]+) ms "
                       "\\((\\d+) sondes?, pertes ([0-9,]+) %\\), hausse (-?[0-9,]+) ms, "
                       "note (A\\+|A|B|C|D|F)(?:, RTT TCP ([0-9,]+) ms)?$"),
        QRegularExpression::MultilineOption);
    const auto i = idle.match(tail);
    if (!i.hasMatch()) return b;
    b.idleMedian = numberOf(i.captured(1));
    for (auto it = loaded.globalMatch(tail); it.hasNext();) {
        const auto m = it.next();
        Block::Direction d{numberOf(m.captured(2)),
                           numberOf(m.captured(3)),
                           numberOf(m.captured(5)),
                           numberOf(m.captured(6)),
                           m.captured(4).toInt(),
                           m.captured(7),
                           std::nullopt};
        if (!m.captured(8).isEmpty()) d.connectionRtt = numberOf(m.captured(8));
        b.directions[m.captured(1)] = d;
    }
    b.found = b.directions.size() == 2;
    return b;
}

// The report's lines with every number masked: its form without its figures.
QStringList formOf(const QString& report) {
    static const QRegularExpression number(QStringLiteral("-?[0-9][0-9,E+-]*"));
    QString masked = report;
    masked.replace(number, QStringLiteral("#"));
    return masked.split(QLatin1Char('\n'));
}

// Within 5 ms or 10 % of the reference, the larger.
bool closeTo(double value, double reference) {
    return std::abs(value - reference) <= std::max(5.0, 0.1 * reference);
}

}  // namespace

class LoadedLatencySystemTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir workDir;  // the current directory, where testdown.tmp goes
    std::unique_ptr<QTemporaryDir> settingsDir;
    std::unique_ptr<ulz::LinuxServices> services;
    std::unique_ptr<ulz::ui::QtMessages> boxes;
    std::optional<ulz::App> app;
    std::unique_ptr<ulz::ui::ProgramWindows> windows;
    QStringList messages;
    // The deep line's benchmark with the probes on, kept for the comparison
    // with the probes off.
    std::optional<Run> deepWithProbes;

    ulz::MainForm& form() { return app->Form1; }

    // The program on `line`: its server in config.ini, its plan the line's
    // rates, the analysis on the client's end of the line, the ping host the
    // line's server.
    void open(const Line& line) {
        close();
        messages.clear();
        settingsDir = std::make_unique<QTemporaryDir>();
        {
            ulz::LinuxIniFile config(
                settingsDir->filePath(QStringLiteral("config.ini")).toStdString());
            const std::string server = line.server.toStdString();
            config.writeString("ping", "1", "2");
            config.writeString("ping", "2", server);
            config.writeString("ping", "3", server);
            const char* files[] = {"fic1M", "fic1M", "fic1M", "fic2M"};
            config.writeString("ftp", "0", "4");
            for (int i = 0; i < 4; ++i) config.writeString("ftp", ulz::intToStr(i + 1), files[i]);
            for (const char* key : {"0", "1"}) config.writeString("ftpserv", key, server);
            for (const char* key : {"10", "11"}) config.writeString("ftpserv", key, "2121");
            config.writeString("forfait", "0", "1");
            config.writeString("forfait", "1", "Ligne chargée");
            config.writeString("vdown", "1", env("ULZ_LOADED_DOWN_BPS").toStdString());
            config.writeString("vup", "1", env("ULZ_LOADED_UP_BPS").toStdString());
        }
        services = std::make_unique<ulz::LinuxServices>(settingsDir->path().toStdString() + "/",
                                                        &ulz::ui::ProgramWindows::post);
        boxes = std::make_unique<ulz::ui::QtMessages>();
        app.emplace(services->services(*boxes));
        windows = std::make_unique<ulz::ui::ProgramWindows>(*app);

        int position = -1;
        const std::string start = line.clientInterface.toStdString() + " (";
        for (std::size_t i = 0; i < form().cbIf.items.size(); ++i) {
            if (form().cbIf.items[i].rfind(start, 0) == 0) position = static_cast<int>(i);
        }
        QVERIFY2(position >= 0, qPrintable(line.clientInterface));
        windows->run([this, position, server = line.server.toStdString()] {
            form().cbIf.select(position);
            form().cbIfChange();
            form().host.text = server;
            form().hostChange();
            app->Opts.cbForfait.select(0);
            app->Opts.cbForfaitChange();
        });
        QCOMPARE(QString::fromStdString(app->Opts.down.text), env("ULZ_LOADED_DOWN_BPS"));
    }
    void close() {
        windows.reset();
        app.reset();
        services.reset();
        settingsDir.reset();
    }

    // Ticks or clears the options window's "Latence sous charge", as the user does.
    void setProbes(bool on) {
        auto* box = ulz::ui::Opts->findChild<QCheckBox*>(QStringLiteral("cbLatence"));
        QVERIFY2(box, "no check box cbLatence in the options window");
        if (box->isChecked() != on) box->click();
        QCOMPARE(box->isChecked(), on);
    }

    // One whole benchmark on `line`, ping sending to the line's server beside it.
    void runBenchmark(const Line& line, bool probes, Run& run) {
        open(line);
        if (QTest::currentTestFailed()) return;
        setProbes(probes);
        if (QTest::currentTestFailed()) return;

        run.ping = std::make_shared<PingAlongside>();
        run.ping->start(line.server);
        QVERIFY(run.ping->started());
        QTest::qWait(500);

        // The phases as the client's byte counters show them, every 10 ms;
        // halfway through each transfer, the sender's congestion control.
        std::int32_t received = 0, sent = 0;
        SenderAlgorithm down, up;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            const double now = nowMs();
            const std::int32_t r = services->ftp.bytesReceived();
            const std::int32_t s = services->ftp.bytesSent();
            if (r > received) {
                if (run.downFirstMs == 0) run.downFirstMs = now;
                run.downLastMs = now;
                if (r > 1048576) down.look(env("ULZ_LOADED_SERVER_NS"));
            }
            if (s > sent && run.downFirstMs != 0) {
                if (run.upFirstMs == 0) run.upFirstMs = now;
                run.upLastMs = now;
                if (s > 600000) up.look(QString());
            }
            received = r;
            sent = s;
        });
        poll.start(10);
        run.clickMs = nowMs();
        QTest::mouseClick(ulz::ui::Form1->findChild<QPushButton*>(QStringLiteral("Button6")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ulz::ui::Result->isVisible(), 120000);
        poll.stop();
        run.ping->stop();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        run.report =
            ulz::ui::Result->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText();
        for (const auto& p : form().loaded.probes) {
            ++run.sent[p.phase];
            if (!p.answered) ++run.withoutOutcome;
        }
        run.downAlgorithm = down.seen();
        run.upAlgorithm = up.seen();
        qInfo("%s line, probes %s:\n%s", qPrintable(line.name), probes ? "on" : "off",
              qPrintable(run.report));
        QVERIFY(run.downFirstMs > run.clickMs && run.upFirstMs > run.downLastMs);
    }

    // Retypes the report's figures in the verification window: it must believe them.
    void verifyCertificate(const QString& report) {
        static const QRegularExpression download(QStringLiteral(
            " Test de débit descendant sur .*\\n.*\\n.*\\n     Instabilité : ([0-9,]+)\\n"));
        static const QRegularExpression upload(
            QStringLiteral(" Test de débit remontant sur .*\\n"
                           "     Débit FTP moyen : ([0-9,]+ko/s) .*\\n"
                           ".*\\(Pertes: (-?[0-9,]+)%\\)\\n"
                           ".*\\n"
                           "     Performances burst : ([0-9,]+)\\n"));
        static const QRegularExpression score(QStringLiteral("^  Score : (-?[0-9]+) LineZelk$"),
                                              QRegularExpression::MultilineOption);
        static const QRegularExpression certificate(
            QStringLiteral("^Certificat d'authenticité : ([0-9E,+-]+)$"),
            QRegularExpression::MultilineOption);
        const auto d = download.match(report);
        const auto u = upload.match(report);
        const auto s = score.match(report);
        const auto c = certificate.match(report);
        QVERIFY2(d.hasMatch() && u.hasMatch() && s.hasMatch() && c.hasMatch(), qPrintable(report));
        ulz::ui::Result->close();
        messages.clear();
        windows->run([this] { form().Vrfierauthenticit1Click(); });
        const std::pair<const char*, QString> typed[] = {
            {"deb", u.captured(1)},   {"perte", u.captured(2)}, {"inst", d.captured(1)},
            {"burst", u.captured(3)}, {"scor", s.captured(1)},  {"certi", c.captured(1)}};
        for (const auto& [name, text] : typed) {
            auto* edit = ulz::ui::Auth->findChild<QLineEdit*>(QString::fromLatin1(name));
            QVERIFY(edit);
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(ulz::ui::Auth->findChild<QPushButton*>(QStringLiteral("Button2")),
                          Qt::LeftButton);
        QCOMPARE(messages, QStringList{QStringLiteral("Résultats certifiés")});
        ulz::ui::Auth->close();
    }

private Q_SLOTS:
    void initTestCase() {
        if (env("ULZ_LOADED_LINES").isEmpty()) QSKIP("run through run_loaded_system.sh");
        QVERIFY(QDir::setCurrent(workDir.path()));
        ulz::ui::setMessageHook([this](ulz::ui::MessageKind, const QString& text) {
            messages << text;
            qInfo("message: %s", qPrintable(text));
        });
    }

    void cleanup() { close(); }

    // A queue that a transfer fills makes the loaded round trip long: the
    // deep line grades C or worse both ways, the shallow one A+ to B. The
    // program's medians are those of ping, sending at the same time.
    void gradesFollowTheQueue_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("grades");
        // Whether the queue's wait is most of the data connection's round
        // trip, as on a deep queue; on a shallow one TCP's own delays weigh.
        QTest::addColumn<bool>("queueDominates");
        QTest::newRow("deep queue")
            << QStringLiteral("deep")
            << QStringList{QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("F")} << true;
        QTest::newRow("shallow queue")
            << QStringLiteral("shallow")
            << QStringList{QStringLiteral("A+"), QStringLiteral("A"), QStringLiteral("B")} << false;
    }
    void gradesFollowTheQueue() {
        QFETCH(QString, line);
        QFETCH(QStringList, grades);
        QFETCH(bool, queueDominates);
        const std::optional<Line> l = lineNamed(line);
        QVERIFY(l);
        Run run;
        runBenchmark(*l, true, run);
        if (QTest::currentTestFailed()) return;
        if (line == QStringLiteral("deep")) deepWithProbes = run;

        const QString congctl = env("ULZ_LOADED_CONGCTL");
        qInfo("senders' congestion control: download %s, upload %s (the line's routes: %s)",
              qPrintable(run.downAlgorithm), qPrintable(run.upAlgorithm), qPrintable(congctl));
        QCOMPARE(run.downAlgorithm, congctl);
        QCOMPARE(run.upAlgorithm, congctl);

        const double delay = env("ULZ_RESPONDER_DELAY_MS").toDouble();
        const std::optional<double> pingIdle = run.ping->median(run.clickMs, run.clickMs + 5000);
        QVERIFY(pingIdle);
        qInfo("ping: idle %.1f ms, download %.1f ms over %.1f s, upload %.1f ms over %.1f s",
              *pingIdle, run.ping->median(run.downFirstMs, run.downLastMs).value_or(-1),
              (run.downLastMs - run.downFirstMs) / 1000,
              run.ping->median(run.upFirstMs, run.upLastMs).value_or(-1),
              (run.upLastMs - run.upFirstMs) / 1000);
        // Every probe has its outcome: the report waited for the last.
        QCOMPARE(run.withoutOutcome, 0);
        const Block block = latencyBlock(run.report);
        QVERIFY2(block.found, qPrintable(run.report));
        qInfo("idle: program %.1f ms, ping %.1f ms, responder %.0f ms", block.idleMedian, *pingIdle,
              delay);
        QVERIFY2(std::abs(block.idleMedian - delay) <= 1, "idle median is not the responder's");
        QVERIFY2(closeTo(block.idleMedian, *pingIdle), "idle median is not ping's");

        struct Phase {
            const char* name;
            double from, to, fullQueueMs;
        };
        const Phase phases[] = {{"Download", run.downFirstMs, run.downLastMs, l->fullQueueDownMs},
                                {"Upload", run.upFirstMs, run.upLastMs, l->fullQueueUpMs}};
        for (const Phase& p : phases) {
            const Block::Direction& d = block.directions.at(QString::fromLatin1(p.name));
            int count = 0;
            const std::optional<double> pingMedian = run.ping->median(p.from, p.to, &count);
            QVERIFY(pingMedian);
            qInfo(
                "%s over %.1f s: program median %.1f ms (90e centile %.1f, pertes %.1f %%, hausse "
                "%.1f ms, note %s, RTT TCP %s); ping median %.1f ms (%d replies); physics: "
                "%.0f ms with a full queue (responder %.0f + queue %.0f)",
                p.name, (p.to - p.from) / 1000, d.median, d.p90, d.losses, d.increase,
                qPrintable(d.grade),
                d.connectionRtt ? qPrintable(QString::number(*d.connectionRtt)) : "-", *pingMedian,
                count, delay + p.fullQueueMs, delay, p.fullQueueMs);
            QVERIFY2(closeTo(d.median, *pingMedian), p.name);
            // Every probe sent in the phase counts in it, those that met the
            // upload's fullest queue and came back after its end included.
            const ulz::LoadPhase phase = p.name == std::string_view("Download")
                                             ? ulz::LoadPhase::Download
                                             : ulz::LoadPhase::Upload;
            QCOMPARE(d.probes, run.sent[phase]);
            QVERIFY2(grades.contains(d.grade), qPrintable(d.grade));
            // No queue holds more than it can.
            QVERIFY2(d.median <= delay + p.fullQueueMs + 10, p.name);
            // The transfer's own packets wait in the same queue as the
            // probes, without the responder's delay. The kernel smooths its
            // estimate (an eighth of each new sample), so on the deep queue,
            // still rising through the download, it lags a little.
            QVERIFY2(d.connectionRtt, p.name);
            QVERIFY2(*d.connectionRtt <= p.fullQueueMs + 10, p.name);
            if (queueDominates) {
                const double queued = *pingMedian - delay;
                QVERIFY2(std::abs(*d.connectionRtt - queued) <= 0.25 * queued, p.name);
            }
        }
    }

    // With "Latence sous charge" off, the report is the benchmark's defined
    // one, without the block; with it on, the same lines with the block
    // after the certificate, figures within 1 % of those without probes, and
    // a certificate that the verification window believes.
    void probesLeaveTheDefinedFiguresAlone() {
        const std::optional<Line> deep = lineNamed(QStringLiteral("deep"));
        QVERIFY(deep);
        if (!deepWithProbes) {
            Run on;
            runBenchmark(*deep, true, on);
            if (QTest::currentTestFailed()) return;
            deepWithProbes = on;
        }
        Run off;
        runBenchmark(*deep, false, off);
        if (QTest::currentTestFailed()) return;

        QVERIFY2(!off.report.contains(QStringLiteral("Latence")), qPrintable(off.report));
        QVERIFY2(off.report.section(QLatin1Char('\n'), -1)
                     .startsWith(QStringLiteral("Certificat d'authenticité : ")),
                 qPrintable(off.report));
        // The probes' report: the same form up to the certificate, then the block.
        const QStringList formOff = formOf(off.report);
        const QStringList formOn = formOf(deepWithProbes->report);
        QVERIFY(formOn.size() > formOff.size());
        QCOMPARE(formOn.mid(0, formOff.size()), formOff);
        QStringList added = formOn.mid(formOff.size());
        added.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
        QCOMPARE(added.size(), 4);
        QCOMPARE(added[0], QStringLiteral("Latence sous charge (hors certificat) :"));

        const DefinedFigures withProbes = definedFigures(deepWithProbes->report);
        const DefinedFigures without = definedFigures(off.report);
        QCOMPARE(withProbes.ethernetAverages.size(), std::size_t{2});
        QCOMPARE(without.ethernetAverages.size(), std::size_t{2});
        // Beside the probes' 1 %, the figures' own resolution: an average
        // over 100 ms ticks gains or loses up to a tick at either end of the
        // transfer, whichever run it is.
        const double seconds[] = {(off.downLastMs - off.downFirstMs) / 1000,
                                  (off.upLastMs - off.upFirstMs) / 1000};
        for (std::size_t i = 0; i < 2; ++i) {
            const char* way = i == 0 ? "download" : "upload";
            const double quantum = 0.2 / seconds[i];
            const double ethernet =
                withProbes.ethernetAverages[i] / without.ethernetAverages[i] - 1;
            const double losses = withProbes.losses[i] - without.losses[i];
            qInfo(
                "%s: FTP average %.2f ko/s with probes, %.2f without; Ethernet %.2f, %.2f "
                "(%+.2f %%); losses %.1f %%, %.1f %% (%+.1f); ticks' resolution %.1f %%",
                way, withProbes.ftpAverages[i], without.ftpAverages[i],
                withProbes.ethernetAverages[i], without.ethernetAverages[i], 100 * ethernet,
                withProbes.losses[i], without.losses[i], losses, 100 * quantum);
            QVERIFY2(std::abs(ethernet) <= 0.01 + quantum, way);
            QVERIFY2(std::abs(losses) <= 1 + 100 * quantum, way);
        }

        verifyCertificate(off.report);
        verifyCertificate(deepWithProbes->report);
    }
};

QTEST_MAIN(LoadedLatencySystemTest)
#include "loaded_latency_system_test.moc"
