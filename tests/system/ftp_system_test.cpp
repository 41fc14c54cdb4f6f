// Test transfers and the throughput benchmark of the real program, in its real
// windows (offscreen) with its real platform layers, against a real FTP server
// and the tests' HTTP(S) server behind a shaped link; run through
// run_ftp_system.sh. The window must stay
// responsive throughout: a timer of the test keeps ticking during every transfer.
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "core/app.h"
#include "core/common/number_text.h"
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

// TCP payload of a full Ethernet frame as the shaper charges it (1514 bytes,
// timestamps on): what an application can move at most on the shaped link.
constexpr double kPayloadShare = 1448.0 / 1514.0;

// The server of a protocol, in the server namespace: FTP on port 2121, HTTP
// on 8080, HTTPS on 8443 (with the certificate the runner made).
class FtpServer {
public:
    explicit FtpServer(QString protocol = QStringLiteral("ftp")) : protocol_(std::move(protocol)) {}
    ~FtpServer() { stop(); }

    // The server entry of config.ini's [ftpserv] that reaches it.
    QString entry() const {
        const QString addr = env("ULZ_FTP_SERVER_ADDR");
        if (protocol_ == QStringLiteral("http"))
            return QStringLiteral("http://") + addr + QStringLiteral(":8080/");
        if (protocol_ == QStringLiteral("https"))
            return QStringLiteral("https://") + addr + QStringLiteral(":8443/");
        return addr;
    }
    // How a failure message names it.
    QString shown() const {
        return protocol_ == QStringLiteral("ftp")
                   ? env("ULZ_FTP_SERVER_ADDR") + QStringLiteral(":2121")
                   : entry();
    }

    // On the address of the main link, or of another one.
    bool start(const QString& address = env("ULZ_FTP_SERVER_ADDR")) {
        ready_ = dir_.filePath(QStringLiteral("ready"));
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        const bool ftp = protocol_ == QStringLiteral("ftp");
        const bool https = protocol_ == QStringLiteral("https");
        QStringList args = {QStringLiteral("netns"),
                            QStringLiteral("exec"),
                            env("ULZ_FTP_SERVER_NS"),
                            QStringLiteral("/usr/bin/python3"),
                            env(ftp ? "ULZ_FTP_SERVER" : "ULZ_HTTP_SERVER"),
                            QStringLiteral("--dir"),
                            env("ULZ_FTP_ROOT"),
                            QStringLiteral("--address"),
                            address,
                            QStringLiteral("--port"),
                            ftp     ? QStringLiteral("2121")
                            : https ? QStringLiteral("8443")
                                    : QStringLiteral("8080"),
                            QStringLiteral("--ready-file"),
                            ready_};
        if (https) {
            const QDir tls(env("ULZ_TLS_DIR"));
            args << QStringLiteral("--cert") << tls.filePath(QStringLiteral("server.pem"))
                 << QStringLiteral("--key") << tls.filePath(QStringLiteral("server.key"));
        }
        process_.start(QStringLiteral("ip"), args);
        if (!process_.waitForStarted(5000)) return false;
        for (int i = 0; i < 200 && !QFile::exists(ready_); ++i) QTest::qWait(25);
        return QFile::exists(ready_);
    }
    // `ip netns exec` runs the server in its own place: this is the server's pid.
    void signal(int sig) { ::kill(static_cast<pid_t>(process_.processId()), sig); }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        signal(SIGCONT);
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QString protocol_;
    QTemporaryDir dir_;
    QString ready_;
    QProcess process_;
};

// Counts the ticks of a 100 ms timer of the GUI thread: a frozen window stops it.
class Heartbeat {
public:
    Heartbeat() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
        timer_.start(100);
        clock_.start();
    }
    // At least half the ticks that the elapsed time should have given, but
    // for the first half second: a test process that shares the processors
    // with others may get its first ticks that late without being frozen.
    bool steady() const { return ticks_ * 200 >= clock_.elapsed() - 500; }
    QString describe() const {
        return QStringLiteral("%1 ticks in %2 ms").arg(ticks_).arg(clock_.elapsed());
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 ticks_ = 0;
};

// A rate caption ("233,5ko/s") in octets per second.
double rateOf(QString caption) {
    caption.remove(QStringLiteral("ko/s"));
    const std::optional<double> v = ulz::strToFloat(caption.toStdString());
    return v ? *v * 1024 : -1;
}

double numberOf(const QString& caption) {
    return ulz::strToFloat(caption.toStdString()).value_or(-1e9);
}

}  // namespace

class FtpSystemTest : public QObject {
    Q_OBJECT

private:
    // The current directory, where testdown.tmp goes; made by initTestCase,
    // as QTest's listing of the functions and rows ends the process without
    // destroying this object, which left the folder behind.
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<QTemporaryDir> settingsDir;
    std::unique_ptr<ulz::LinuxServices> services;
    std::unique_ptr<ulz::ui::QtMessages> boxes;
    std::optional<ulz::App> app;
    std::unique_ptr<ulz::ui::ProgramWindows> windows;
    std::unique_ptr<FtpServer> server;
    QStringList messages;
    // Behind the masquerading router of run_nat_system.sh.
    bool nat = false;

    ulz::MainForm& form() { return app->Form1; }
    template <class W = QWidget>
    W* widget(const char* name) {
        auto* w = ulz::ui::Form1->findChild<W*>(QString::fromLatin1(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    QString caption(const char* name) { return widget<QLabel>(name)->text(); }
    void click(const char* name) {
        QTest::mouseClick(widget<QAbstractButton>(name), Qt::LeftButton);
    }
    // Ticks or clears the options window's passive mode box, as the user does.
    void setPassive(bool passive) {
        auto* box = ulz::ui::Opts->findChild<QCheckBox*>(QStringLiteral("cbPassif"));
        if (!box) qFatal("no widget cbPassif");
        if (box->isChecked() != passive) box->click();
        QCOMPARE(app->Opts.cbPassif.checked, passive);
    }
    void chooseFile(int position) {
        windows->run([this, position] {
            form().cbFic.select(position);
            form().cbFicChange();
        });
    }
    // Points both directions of config.ini at the server of `protocol`, the
    // tests' CA with them, and makes that server the one the test starts.
    void useProtocol(const QString& protocol) {
        server = std::make_unique<FtpServer>(protocol);
        ulz::LinuxIniFile config(settingsDir->filePath(QStringLiteral("config.ini")).toStdString());
        for (const char* key : {"0", "1"})
            config.writeString("ftpserv", key, server->entry().toStdString());
        config.writeString(
            "ftpserv", "30",
            QDir(env("ULZ_TLS_DIR")).filePath(QStringLiteral("ca.pem")).toStdString());
    }
    // Selects the line of the interface whose name is `name`.
    bool chooseInterface(const QString& name) {
        const auto& items = form().cbIf.items;
        const std::string start = name.toStdString() + " (";
        int position = -1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].rfind(start, 0) == 0) position = static_cast<int>(i);
        }
        if (position < 0) return false;
        windows->run([this, position] {
            form().cbIf.select(position);
            form().cbIfChange();
        });
        return true;
    }
    bool transferFileLeft() const {
        return QFile::exists(workDir->filePath(QStringLiteral("testdown.tmp")));
    }
    // Waits until the transfer has ended, and says whether the window kept ticking.
    void waitForTheEnd(int timeoutMs) {
        Heartbeat heartbeat;
        QTRY_VERIFY_WITH_TIMEOUT(caption("lbTest") == QStringLiteral("Test :"), timeoutMs);
        QVERIFY2(heartbeat.steady(), qPrintable(heartbeat.describe()));
    }
    // The octets per second of the newest transfer, from the client's own
    // counter sampled every 10 ms: bytes between the first and the last change.
    struct Progress {
        QElapsedTimer clock;
        qint64 first = -1, last = -1;
        std::int32_t lastBytes = 0;
        double rate() const { return last > first ? lastBytes / ((last - first) / 1000.0) : 0; }
        void see(std::int32_t bytes) {
            if (bytes == lastBytes) return;
            if (first < 0) first = clock.elapsed();
            last = clock.elapsed();
            lastBytes = bytes;
        }
    };

private Q_SLOTS:
    void initTestCase() {
        if (env("ULZ_FTP_SERVER_NS").isEmpty()) QSKIP("run through run_ftp_system.sh");
        nat = !env("ULZ_FTP_NAT").isEmpty();
        workDir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(workDir->path()));
        ulz::ui::setMessageHook([this](ulz::ui::MessageKind, const QString& text) {
            messages << text;
            qInfo("message: %s", qPrintable(text));
        });
    }

    void init() {
        messages.clear();
        settingsDir = std::make_unique<QTemporaryDir>();
        {
            ulz::LinuxIniFile config(
                settingsDir->filePath(QStringLiteral("config.ini")).toStdString());
            const std::string addr = env("ULZ_FTP_SERVER_ADDR").toStdString();
            const char* files[] = {"fic1M", "fic1M", "absent", "fic2M"};
            config.writeString("ftp", "0", "4");
            for (int i = 0; i < 4; ++i) config.writeString("ftp", ulz::intToStr(i + 1), files[i]);
            config.writeString("ftpserv", "1", addr);
            config.writeString("ftpserv", "11", "2121");
            config.writeString("ftpserv", "0", addr);
            config.writeString("ftpserv", "10", "2121");
            // The shaped line's plan.
            config.writeString("forfait", "0", "1");
            config.writeString("forfait", "1", "Ligne 2048/512");
            config.writeString("vdown", "1", "2048000");
            config.writeString("vup", "1", "512000");
        }
        services = std::make_unique<ulz::LinuxServices>(settingsDir->path().toStdString() + "/",
                                                        &ulz::ui::ProgramWindows::post);
        boxes = std::make_unique<ulz::ui::QtMessages>();
        app.emplace(services->services(*boxes));
        windows = std::make_unique<ulz::ui::ProgramWindows>(*app);

        // The analysis watches the client's end of the shaped link, on the line's plan.
        QVERIFY(chooseInterface(env("ULZ_FTP_IF")));
        windows->run([this] {
            app->Opts.cbForfait.select(0);
            app->Opts.cbForfaitChange();
        });
        QCOMPARE(app->Opts.down.text, std::string("2048000"));
        server = std::make_unique<FtpServer>();
    }

    void cleanup() {
        windows.reset();
        app.reset();
        services.reset();
        server.reset();
        QVERIFY2(!transferFileLeft(), "testdown.tmp was left behind");
    }

    void downloadAndUploadMeasureTheShapedLine_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("download");
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("shaped");
        QTest::addColumn<bool>("passive");
        for (const char* protocol : {"ftp", "http", "https"}) {
            const QString name = QString::fromLatin1(protocol);
            // Passive mode is FTP's alone.
            for (const bool passive : {false, true}) {
                if (passive && name != QStringLiteral("ftp")) continue;
                const QString mode = passive ? QStringLiteral(" in passive mode") : QString();
                QTest::newRow(qPrintable(name + QStringLiteral(" download") + mode))
                    << name << true << 3 << env("ULZ_DOWN_RATE").toDouble() << passive;
                QTest::newRow(qPrintable(name + QStringLiteral(" upload") + mode))
                    << name << false << 2 << env("ULZ_UP_RATE").toDouble() << passive;
            }
        }
    }
    void downloadAndUploadMeasureTheShapedLine() {
        QFETCH(QString, protocol);
        QFETCH(bool, download);
        QFETCH(int, position);
        QFETCH(double, shaped);
        QFETCH(bool, passive);
        if (nat) QSKIP("run through run_ftp_system.sh");
        useProtocol(protocol);
        QVERIFY(server->start());
        setPassive(passive);
        click("burst");  // 100 ms ticks: the average is not cut to whole seconds
        chooseFile(position);

        // An upload is watched from both ends: the client's counter and the
        // server's copy, which grows as the bytes arrive.
        const QString copy = QDir(env("ULZ_FTP_ROOT")).filePath(QStringLiteral("upload"));
        QFile::remove(copy);
        Progress progress, arrived;
        progress.clock.start();
        arrived.clock.start();
        std::int64_t ahead = 0;  // the counter's largest lead on the server's copy
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            const std::int32_t bytes =
                download ? services->ftp.bytesReceived() : services->ftp.bytesSent();
            if (!download) {
                const auto there = static_cast<std::int32_t>(QFileInfo(copy).size());
                ahead = std::max<std::int64_t>(ahead, std::int64_t{bytes} - there);
                progress.see(bytes);
                arrived.see(there);
            } else {
                progress.see(bytes);
            }
        });
        poll.start(10);
        click(download ? "Button5" : "Button7");
        QCOMPARE(caption("lbTest"), QStringLiteral("Stop :"));
        waitForTheEnd(90000);
        poll.stop();

        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        const std::int32_t expectedBytes = download ? 2097152 : 1024000;
        QCOMPARE(progress.lastBytes, expectedBytes);
        const double average = rateOf(caption("lbFMoy"));
        const double line = shaped * kPayloadShare;
        qInfo(
            "%s: FTP average %s = %.0f B/s; line payload %.0f B/s; client's counter %.0f B/s; "
            "loss %s %%",
            qPrintable(protocol), qPrintable(caption("lbFMoy")), average, line, progress.rate(),
            qPrintable(caption("lbLoss")));
        QVERIFY2(std::abs(average / line - 1) < 0.05, "the average is not the line's rate");
        if (!download) {
            // What the counter says went out had reached the server, give or
            // take the server's file buffer and a few segments in flight; the
            // kernel's send buffer alone holds hundreds of kilobytes here.
            qInfo(
                "counter ahead of the server's copy by %lld bytes at most; server's rate %.0f B/s",
                static_cast<long long>(ahead), arrived.rate());
            QVERIFY2(ahead < 32768, "the upload's counter ran ahead of what the server received");
            QCOMPARE(arrived.lastBytes, expectedBytes);
            QVERIFY2(std::abs(average / arrived.rate() - 1) < 0.03,
                     "the upload's average is not the server's rate");
        }
        QVERIFY2(std::abs(average / progress.rate() - 1) < 0.05,
                 "the average is not the bytes moved over the time taken");
        // The interface carries the headers too: a few per cent more. Its
        // counter and the transfer's are read a tick apart, so on a short
        // transfer the loss may come out a little under zero.
        const double loss = numberOf(caption("lbLoss"));
        QVERIFY2(loss > -1 && loss < 8, qPrintable(caption("lbLoss")));
    }

    // Lines on which every 1 s tick of a transfer moves more than 300000
    // bytes (500000 uploading): a hand-started transfer without burst mode
    // reads the line's rate and a small loss, the tick's bytes vouched for
    // by the interface that carried them.
    void fastLinesReadTheirRatesInOneSecondTicks_data() {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("download");
        QTest::addColumn<qint64>("lineRate");  // bytes/s the way of the transfer
        QTest::addColumn<QString>("file");
        const QStringList lines = env("ULZ_FAST_LINES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList f = line.split(QLatin1Char(','));
            if (f.size() != 6) qFatal("bad ULZ_FAST_LINES entry %s", qPrintable(line));
            for (const bool download : {true, false}) {
                const QString name =
                    f[0] + (download ? QStringLiteral(" download") : QStringLiteral(" upload"));
                QTest::newRow(qPrintable(name))
                    << f[1] << f[2] << download << f[download ? 3 : 4].toLongLong() << f[5];
            }
        }
    }
    void fastLinesReadTheirRatesInOneSecondTicks() {
        QFETCH(QString, interface);
        QFETCH(QString, address);
        QFETCH(bool, download);
        QFETCH(qint64, lineRate);
        QFETCH(QString, file);
        {
            // Five small files, then the line's; the sixth place uploads 8192000 bytes.
            ulz::LinuxIniFile config(
                settingsDir->filePath(QStringLiteral("config.ini")).toStdString());
            config.writeString("ftp", "0", "6");
            for (int i = 1; i <= 5; ++i) config.writeString("ftp", ulz::intToStr(i), "fic1M");
            config.writeString("ftp", "6", file.toStdString());
            config.writeString("ftpserv", "1", address.toStdString());
            config.writeString("ftpserv", "0", address.toStdString());
        }
        windows->run([this, file] {
            form().cbFic.items.resize(6, "fic1M");
            form().cbFic.items[5] = file.toStdString();
        });
        QVERIFY(chooseInterface(interface));
        // The line's plan, in bit/s.
        windows->run([this, lineRate] {
            app->Opts.down.text = ulz::intToStr(lineRate * 8);
            app->Opts.up.text = ulz::intToStr(lineRate * 8);
        });
        QVERIFY(server->start(address));
        chooseFile(5);
        QVERIFY(!widget<QCheckBox>("burst")->isChecked());

        Progress progress;
        progress.clock.start();
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            progress.see(download ? services->ftp.bytesReceived() : services->ftp.bytesSent());
        });
        poll.start(10);
        click(download ? "Button5" : "Button7");
        QCOMPARE(caption("lbTest"), QStringLiteral("Stop :"));
        QCOMPARE(form().tmTraffCollect.intervalMs, 1000);
        waitForTheEnd(180000);
        poll.stop();

        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        const qint64 expectedBytes =
            download ? QFileInfo(QDir(env("ULZ_FTP_ROOT")).filePath(file)).size() : 8192000;
        QCOMPARE(qint64{progress.lastBytes}, expectedBytes);
        const double average = rateOf(caption("lbFMoy"));
        const double seconds = (progress.last - progress.first) / 1000.0;
        const double loss = numberOf(caption("lbLoss"));
        qInfo(
            "FTP average %s = %.0f B/s (%s of the plan); line %lld B/s; client's counter %.0f B/s "
            "over %.1f s; Ethernet %s; loss %s %%",
            qPrintable(caption("lbFMoy")), average, qPrintable(caption("lbFtpc")),
            static_cast<long long>(lineRate), progress.rate(), seconds,
            qPrintable(caption(download ? "lbMoyd" : "lbMoyu")), qPrintable(caption("lbLoss")));
        QVERIFY2(seconds > 3, "the transfer was too short to measure in 1 s ticks");
        // Whole ticks around the transfer's seconds: the average divides the
        // bytes by the ticks the transaction lasted, one or two more or less.
        const double quantum = 2 / seconds;
        QVERIFY2(average > 0, "the transfer's ticks were taken for glitches");
        QVERIFY2(std::abs(average / progress.rate() - 1) < 0.05 + quantum,
                 "the average is not the bytes moved over the time taken");
        QVERIFY2(average < lineRate * 1.05, "the average is above the line's rate");
        // The interface carries the headers too; its average runs over the
        // ticks since the transfer's start, the transfer's since its data.
        QVERIFY2(loss > -100 * quantum && loss < 8 + 100 * quantum, qPrintable(caption("lbLoss")));
    }

    void benchmarkReportsAndItsCertificateVerifies_data() {
        QTest::addColumn<QString>("protocol");
        QTest::newRow("ftp") << QStringLiteral("ftp");
        QTest::newRow("https") << QStringLiteral("https");
    }
    void benchmarkReportsAndItsCertificateVerifies() {
        if (nat) QSKIP("run through run_ftp_system.sh");
        QFETCH(QString, protocol);
        useProtocol(protocol);
        QVERIFY(server->start());
        Heartbeat heartbeat;
        click("Button6");
        QTRY_VERIFY_WITH_TIMEOUT(ulz::ui::Result->isVisible(), 120000);
        QVERIFY2(heartbeat.steady(), qPrintable(heartbeat.describe()));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        QVERIFY(!ulz::ui::Form1->isEnabled());
        const QString report =
            ulz::ui::Result->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText();
        qInfo("%s", qPrintable(report));

        const QRegularExpression block(
            QStringLiteral(" Test de débit (descendant|remontant) sur \\S+ :\\n"
                           "     Débit FTP moyen : ([0-9,]+ko/s) \\([0-9,]+% du forfait\\)\\n"
                           "     Débit Ethernet moyen : [0-9,]+ko/s \\(Pertes: (-?[0-9,]+)%\\)\\n"
                           "     Instabilité : ([0-9,]+)\\n"
                           "     Performances burst : ([0-9,]+)\\n"));
        QStringList ftpAverage, loss, instability, burst;
        for (auto it = block.globalMatch(report); it.hasNext();) {
            const auto m = it.next();
            ftpAverage << m.captured(2);
            loss << m.captured(3);
            instability << m.captured(4);
            burst << m.captured(5);
        }
        QCOMPARE(ftpAverage.size(), 2);
        const double lines[] = {env("ULZ_DOWN_RATE").toDouble() * kPayloadShare,
                                env("ULZ_UP_RATE").toDouble() * kPayloadShare};
        for (int i = 0; i < 2; ++i) {
            const double rate = rateOf(ftpAverage[i]);
            QVERIFY2(std::abs(rate / lines[i] - 1) < 0.05, qPrintable(ftpAverage[i]));
        }
        const QRegularExpression score(
            QStringLiteral("  Score : (-?[0-9]+) LineZelk\\n"
                           "  Score : -?[0-9]+ DébitZelk\\n\\n"
                           "Certificat d'authenticité : ([0-9E,+-]+)"
                           // Only the latency block, which the certificate does not cover, follows.
                           "(\\n\\nLatence sous charge \\(hors certificat\\) :(\\n[^\\n]+)+)?$"));
        const auto s = score.match(report);
        QVERIFY2(s.hasMatch(), qPrintable(report));

        // Whoever holds the printed report retypes its figures and is believed.
        ulz::ui::Result->close();
        QVERIFY(ulz::ui::Form1->isEnabled());
        windows->run([this] { form().Vrfierauthenticit1Click(); });
        const std::pair<const char*, QString> typed[] = {
            {"deb", ftpAverage[1]}, {"perte", loss[1]},      {"inst", instability[0]},
            {"burst", burst[1]},    {"scor", s.captured(1)}, {"certi", s.captured(2)}};
        for (const auto& [name, text] : typed) {
            auto* edit = ulz::ui::Auth->findChild<QLineEdit*>(QString::fromLatin1(name));
            QVERIFY(edit);
            QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(ulz::ui::Auth->findChild<QPushButton*>(QStringLiteral("Button2")),
                          Qt::LeftButton);
        QCOMPARE(messages, QStringList{QStringLiteral("Résultats certifiés")});
    }

    void failuresEndWithAMessage_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no server") << "ftp"
                                   << "none"
                                   << "connexion impossible";
        QTest::newRow("missing file") << "ftp"
                                      << "missing"
                                      << ": 550 ";
        QTest::newRow("missing file, http") << "http"
                                            << "missing"
                                            << " : HTTP/1.1 404 Not Found";
        QTest::newRow("server killed, https") << "https"
                                              << "kill"
                                              << "connexion perdue";
        QTest::newRow("server killed") << "ftp"
                                       << "kill"
                                       << "Échec du téléchargement de fic2M";
        QTest::newRow("server silent") << "ftp"
                                       << "stop"
                                       << "30 s";
    }
    void failuresEndWithAMessage() {
        QFETCH(QString, protocol);
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        if (nat) QSKIP("run through run_ftp_system.sh");
        useProtocol(protocol);
        if (fault != QStringLiteral("none")) QVERIFY(server->start());
        chooseFile(fault == QStringLiteral("missing") ? 2 : 3);
        click("Button5");
        if (fault == QStringLiteral("kill") || fault == QStringLiteral("stop")) {
            QTRY_VERIFY_WITH_TIMEOUT(services->ftp.bytesReceived() > 200000, 20000);
            server->signal(fault == QStringLiteral("kill") ? SIGKILL : SIGSTOP);
        }
        // A silent server is given up after 30 s without a byte.
        waitForTheEnd(50000);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(server->shown()), qPrintable(messages[0]));
        QVERIFY2(messages[0].contains(expected), qPrintable(messages[0]));
        QVERIFY(widget("cbFic")->isEnabled());
        QVERIFY(!services->ftp.connected());
    }

    // Behind a home router, active mode cannot work: the server refuses the
    // client's private address. Each failure says so and points at passive
    // mode, which works: by hand and in the benchmark.
    void behindARouterOnlyPassiveModeWorks_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("passive");
        for (const char* what : {"download", "upload", "benchmark"}) {
            for (const bool passive : {false, true}) {
                QTest::newRow(
                    qPrintable(QString::fromLatin1(what) + (passive ? QStringLiteral(", passive")
                                                                    : QStringLiteral(", active"))))
                    << QString::fromLatin1(what) << passive;
            }
        }
    }
    void behindARouterOnlyPassiveModeWorks() {
        QFETCH(QString, what);
        QFETCH(bool, passive);
        if (!nat) QSKIP("run through run_nat_system.sh");
        QVERIFY(server->start());
        setPassive(passive);
        const QString copy = QDir(env("ULZ_FTP_ROOT")).filePath(QStringLiteral("upload"));
        QFile::remove(copy);
        const QString where = env("ULZ_FTP_SERVER_ADDR") + QStringLiteral(":2121 : ");
        const QString cause =
            QStringLiteral("le serveur n'a pas pu ouvrir la connexion de données vers ce poste");
        const QString hint = QStringLiteral(
            " ; derrière une box ou un pare-feu, cochez « Mode passif (box, pare-feu) » dans la "
            "fenêtre Options (menu Options, Configurer), ou, sans fenêtre (ulz), mettez passif=1 "
            "dans la section [perso] de perso.ini");
        QStringList heads;

        Heartbeat heartbeat;
        if (what == QStringLiteral("benchmark")) {
            click("Button6");
            QTRY_VERIFY_WITH_TIMEOUT(ulz::ui::Result->isVisible(), 120000);
            QVERIFY2(heartbeat.steady(), qPrintable(heartbeat.describe()));
            const QString report =
                ulz::ui::Result->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText();
            QCOMPARE(report.count(QStringLiteral(" Test de débit ")), 2);
            QVERIFY2(report.contains(QStringLiteral("Certificat d'authenticité : ")),
                     qPrintable(report));
            heads << QStringLiteral("Échec du téléchargement de fic2M depuis ")
                  << QStringLiteral("Échec de l'envoi de upload vers ");
        } else {
            const bool download = what == QStringLiteral("download");
            chooseFile(download ? 3 : 2);
            click(download ? "Button5" : "Button7");
            waitForTheEnd(60000);
            heads << (download ? QStringLiteral("Échec du téléchargement de fic2M depuis ")
                               : QStringLiteral("Échec de l'envoi de upload vers "));
        }

        if (passive) {
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
            if (what != QStringLiteral("download")) QCOMPARE(QFileInfo(copy).size(), 1024000);
            if (what == QStringLiteral("download")) {
                QCOMPARE(services->ftp.bytesReceived(), 2097152);
            }
        } else {
            QCOMPARE(messages.size(), heads.size());
            for (int i = 0; i < heads.size(); ++i) {
                // The server's own words in brackets, between the cause and the hint.
                const QString& m = messages[i];
                QVERIFY2(m.startsWith(heads[i] + where + cause + QStringLiteral(" (")),
                         qPrintable(m));
                QVERIFY2(m.endsWith(QStringLiteral(")") + hint), qPrintable(m));
            }
            QVERIFY(!QFile::exists(copy));
        }
        QCOMPARE(caption("lbTest"), QStringLiteral("Test :"));
        QVERIFY(!services->ftp.connected());
    }
};

QTEST_MAIN(FtpSystemTest)
#include "ftp_system_test.moc"
