// The program on a host that has only IPv6 addresses, in its real windows
// (offscreen) with its real platform layers; run through run_ipv6_system.sh.
// The statistics test, the ping benchmark and the throughput benchmark reach
// it by name and by address, and the options' IP version decides: IPv4 on
// that name fails saying why, IPv6 and Auto succeed.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/common/number_text.h"
#include "platform/linux_services.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/program_windows.h"
#include "ui/result_window.h"
#include "wire_capture.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// TCP payload of a full Ethernet frame over IPv6 as the shaper charges it
// (1514 bytes; IPv6 header of 40 bytes, TCP with timestamps of 32).
constexpr double kPayloadShare = 1428.0 / 1514.0;

// A rate caption ("233,5ko/s") in octets per second.
double rateOf(QString caption) {
    caption.remove(QStringLiteral("ko/s"));
    return ulz::strToFloat(caption.toStdString()).value_or(-1) * 1024;
}

}  // namespace

class Ipv6SystemTest : public QObject {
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
    QStringList messages;

    const std::string name = env("ULZ_V6_NAME");
    const std::string host20 = env("ULZ_V6_HOST_20");

    ulz::MainForm& form() { return app->Form1; }
    QString caption(const char* widget) {
        return ulz::ui::Form1->findChild<QLabel*>(QString::fromLatin1(widget))->text();
    }
    void click(const char* button) {
        QTest::mouseClick(ulz::ui::Form1->findChild<QPushButton*>(QString::fromLatin1(button)),
                          Qt::LeftButton);
    }
    // The options' IP version, as the user picks it: it holds before OK.
    void chooseFamily(ulz::AddressFamily family) {
        windows->run([&] { app->Opts.cbFamille.select(static_cast<int>(family)); });
    }
    void startStatisticsOn(const std::string& host) {
        windows->run([&] {
            form().host.text = host;
            form().hostChange();
        });
        click("Button1");
    }
    QString report() {
        return ulz::ui::Result->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText();
    }

private Q_SLOTS:
    void initTestCase() {
        if (name.empty()) QSKIP("run through run_ipv6_system.sh");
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
            // The host list: the name, an address in brackets, a bare one.
            config.writeString("ping", "1", "5");
            config.writeString("ping", "2", name);
            config.writeString("ping", "3", name);
            config.writeString("ping", "4", "[" + env("ULZ_V6_HOST_30") + "]");
            config.writeString("ping", "5", env("ULZ_V6_HOST_40"));
            config.writeString("ftp", "0", "4");
            for (int i = 1; i <= 4; ++i) config.writeString("ftp", ulz::intToStr(i), "fic1M");
            for (const char* key : {"0", "1"}) config.writeString("ftpserv", key, name);
            for (const char* key : {"10", "11"}) {
                config.writeString("ftpserv", key, env("ULZ_FTP_PORT"));
            }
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

        // The analysis watches the client's end of the link, on the line's plan.
        const auto& items = form().cbIf.items;
        const std::string prefix = env("ULZ_FTP_IF") + " (";
        int position = -1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].rfind(prefix, 0) == 0) position = static_cast<int>(i);
        }
        QVERIFY(position >= 0);
        windows->run([this, position] {
            form().cbIf.select(position);
            form().cbIfChange();
            app->Opts.cbForfait.select(0);
            app->Opts.cbForfaitChange();
        });
    }

    void cleanup() {
        windows.reset();
        app.reset();
        services.reset();
        QVERIFY(!QFile::exists(workDir->filePath(QStringLiteral("testdown.tmp"))));
    }

    // Auto and IPv6 reach the name; the rows of the export say how.
    void statisticsTestByName_data() {
        QTest::addColumn<int>("family");
        QTest::newRow("Auto") << static_cast<int>(ulz::AddressFamily::Auto);
        QTest::newRow("IPv6") << static_cast<int>(ulz::AddressFamily::IPv6);
    }
    void statisticsTestByName() {
        QFETCH(int, family);
        chooseFamily(static_cast<ulz::AddressFamily>(family));
        startStatisticsOn(name);
        QTRY_VERIFY_WITH_TIMEOUT(form().ping.pingCount >= 5, 15000);
        click("Button1");
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        const int minimum = caption("lbMin").chopped(2).toInt();
        QVERIFY2(minimum >= 20 && minimum <= 22, qPrintable(caption("lbMin")));
        QCOMPARE(form().ping.pingTimeouts, 0);
        const std::string csv = form().records.csv();
        const std::string row = ";" + name + ";";
        QVERIFY2(csv.find(row) != std::string::npos, csv.c_str());
        QVERIFY2(csv.find(";IPv6;" + host20 + "\r\n") != std::string::npos, csv.c_str());
        QVERIFY2(csv.find("IPv4") == std::string::npos, csv.c_str());
    }

    // IPv4 asked for, a name or an address that has none: said once, nothing sent.
    void ipv4OnTheIpv6OnlyHostFailsSayingWhy_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("name") << QString::fromStdString(name);
        QTest::newRow("address") << QString::fromStdString(env("ULZ_V6_HOST_40"));
        QTest::newRow("address in brackets") << QString::fromStdString("[" + host20 + "]");
    }
    void ipv4OnTheIpv6OnlyHostFailsSayingWhy() {
        QFETCH(QString, host);
        chooseFamily(ulz::AddressFamily::IPv4);
        startStatisticsOn(host.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 5000);
        QTest::qWait(2500);  // more ticks, no more messages
        click("Button1");
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0], QStringLiteral("Impossible d'envoyer un ping à ") + host +
                                  QStringLiteral(" : pas d'adresse IPv4 (Options > Configurer : "
                                                 "Adresses IP)."));
        QCOMPARE(form().ping.pingCount, 0);

        // A transfer from that server: it fails, and the message says why.
        messages.clear();
        click("Button5");
        QTRY_COMPARE_WITH_TIMEOUT(caption("lbTest"), QStringLiteral("Test :"), 10000);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(QString::fromStdString(name + ":" + env("ULZ_FTP_PORT") +
                                                             " : pas d'adresse IPv4")),
                 qPrintable(messages[0]));
    }

    void pingBenchmarkOverTheNameAndAddresses() {
        ulz::test::WireCapture wire;
        const std::string capturing = wire.start();
        QVERIFY2(capturing.empty(), capturing.c_str());
        click("Button2");
        // Ten requests a host, one a second: about 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(ulz::ui::Result->isVisible(), 60000);
        const auto onTheWire = wire.stop();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        const QString text = report();
        qInfo("%s", qPrintable(text));
        const QRegularExpression hostBlock(
            QStringLiteral(" Test de ping sur (\\S+) :\\n     Minimum : ([0-9]+)ms\\n"
                           "     Moyenne : ([0-9,]+)ms"));
        QStringList hosts;
        QList<int> minima;
        QList<double> averages;
        for (auto it = hostBlock.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            hosts << m.captured(1);
            minima << m.captured(2).toInt();
            averages << m.captured(3).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        }
        QCOMPARE(hosts, (QStringList{QString::fromStdString(name),
                                     QString::fromStdString("[" + env("ULZ_V6_HOST_30") + "]"),
                                     QString::fromStdString(env("ULZ_V6_HOST_40"))}));
        // A host never answers before its delay, and its fastest reply is at
        // most 2 ms later; its average is that of the same ten round trips on
        // the wire, which a busy machine may lengthen alike.
        const std::string addresses[] = {env("ULZ_V6_HOST_20"), env("ULZ_V6_HOST_30"),
                                         env("ULZ_V6_HOST_40")};
        for (int i = 0; i < 3; ++i) {
            const int delay = 20 + 10 * i;
            QVERIFY2(minima[i] >= delay && minima[i] <= delay + 2,
                     qPrintable(QStringLiteral("minimum %1").arg(minima[i])));
            const auto seen = onTheWire.find(addresses[i]);
            QVERIFY2(seen != onTheWire.end() && seen->second.size() == 10,
                     qPrintable(QStringLiteral("replies on the wire from ") + hosts[i]));
            const double wireAverage = ulz::test::averageOfWholeMs(seen->second);
            QVERIFY2(std::abs(averages[i] - wireAverage) <= 0.5,
                     qPrintable(QStringLiteral("average %1, on the wire %2")
                                    .arg(averages[i])
                                    .arg(wireAverage)));
        }
        QVERIFY(text.contains(QStringLiteral("Certificat d'authenticité : ")));
    }

    // Under Auto the name's only address serves as well, through the client's
    // own look-up and libcurl's choice among what it passes on.
    void downloadByNameUnderAuto() {
        click("Button5");
        QTRY_COMPARE_WITH_TIMEOUT(caption("lbTest"), QStringLiteral("Test :"), 30000);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        QCOMPARE(services->ftp.bytesReceived(), 1048576);
        const auto& transfers = form().records.transfers();
        QCOMPARE(transfers.size(), std::size_t{1});
        QCOMPARE(transfers[0].address, host20);
    }

    void throughputBenchmarkByName() {
        chooseFamily(ulz::AddressFamily::IPv6);
        click("Button6");
        QTRY_VERIFY_WITH_TIMEOUT(ulz::ui::Result->isVisible(), 120000);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        const QString text = report();
        qInfo("%s", qPrintable(text));
        const QRegularExpression block(
            QStringLiteral(" Test de débit (descendant|remontant) sur (\\S+) :\\n"
                           "     Débit FTP moyen : ([0-9,]+ko/s) "));
        QStringList averages;
        for (auto it = block.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            QCOMPARE(m.captured(2), QString::fromStdString(name));
            averages << m.captured(3);
        }
        QCOMPARE(averages.size(), 2);
        const double lines[] = {std::stod(env("ULZ_DOWN_RATE")) * kPayloadShare,
                                std::stod(env("ULZ_UP_RATE")) * kPayloadShare};
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(std::abs(rateOf(averages[i]) / lines[i] - 1) < 0.05, qPrintable(averages[i]));
        }
        // Both transfers in the export, with the address they went to.
        const auto& transfers = form().records.transfers();
        QCOMPARE(transfers.size(), std::size_t{2});
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(transfers[i].download, i == 0);
            QCOMPARE(transfers[i].host, name);
            QCOMPARE(transfers[i].address, host20);
        }
        const std::string csv = form().records.csv();
        QVERIFY2(csv.find(";IPv6;" + host20 + "\r\n") != std::string::npos, csv.c_str());
        ulz::ui::Result->close();
    }
};

QTEST_MAIN(Ipv6SystemTest)
#include "ipv6_system_test.moc"
