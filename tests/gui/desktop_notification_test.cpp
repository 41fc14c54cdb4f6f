// The warnings as desktop notifications over a real D-Bus: a bus daemon of
// the test's own, a notification service the test registers on it, which
// keeps every Notify call, and the throughput benchmark of the real windows
// that gives the warning. Without a service, or with one that never
// answers, the windows go on and the warning comes in a box.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include "gui_fixture.h"
#include "ui/desktop_notifier.h"
#include "ui/result_window.h"

using namespace ulz::test;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

struct NotifyCall {
    QString appName, icon, summary, body;
    quint32 replacesId = 0;
    QVariantMap hints;
    qint32 timeout = 0;
};

// The notification service of a desktop, as far as Notify goes. Silent, it
// takes the calls and never answers them.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    std::vector<NotifyCall> calls;
    bool silent = false;

public Q_SLOTS:
    quint32 Notify(const QString& appName, quint32 replacesId, const QString& icon,
                   const QString& summary, const QString& body, const QStringList& actions,
                   const QVariantMap& hints, qint32 timeout, const QDBusMessage& message) {
        static_cast<void>(actions);
        calls.push_back({appName, icon, summary, body, replacesId, hints, timeout});
        if (silent) message.setDelayedReply(true);
        return static_cast<quint32>(calls.size());
    }
};

}  // namespace

class DesktopNotificationTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir busDir;
    QProcess daemon;
    QString address;
    std::unique_ptr<GuiProgram> program;
    NotificationService service;
    int connections = 0;
    QString serverName;

    // The service on a connection of its own, as a desktop's would be.
    void registerService() {
        serverName = QStringLiteral("server%1").arg(++connections);
        QDBusConnection server = QDBusConnection::connectToBus(address, serverName);
        QVERIFY(server.isConnected());
        QVERIFY(server.registerObject(kPath, &service, QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(kService));
    }

private Q_SLOTS:
    void initTestCase() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty()) QSKIP("dbus-daemon is not installed (Debian package dbus-daemon)");
        // A bus of the test's own: no service of the machine can be started on it.
        const QString config = busDir.filePath(QStringLiteral("bus.conf"));
        // Its socket in the test's folder, which goes with it.
        const QByteArray text =
            "<busconfig><type>session</type><listen>unix:dir=" + busDir.path().toUtf8() +
            "</listen><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        writeFile(config, text.constData());
        daemon.start(exe, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        QVERIFY(daemon.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine() || daemon.waitForReadyRead(100), 10000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY2(address.startsWith(QStringLiteral("unix:")), qPrintable(address));
    }
    void cleanupTestCase() {
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) daemon.kill();
    }

    void init() {
        service.calls.clear();
        service.silent = false;
        program = std::make_unique<GuiProgram>();
    }
    void cleanup() {
        program.reset();
        if (!serverName.isEmpty()) {
            QDBusConnection::disconnectFromBus(serverName);
            serverName.clear();
        }
    }

    void warningReachesTheService() {
        registerService();
        ulz::ui::DesktopNotifier notifier(program->messages, address);
        notifier.notify("Débit descendant sous le forfait", "Le dernier benchmark …");
        QTRY_COMPARE(service.calls.size(), std::size_t{1});
        const NotifyCall& call = service.calls[0];
        QCOMPARE(call.appName, QStringLiteral("UlvekLineZelk"));
        QCOMPARE(call.summary, QStringLiteral("Débit descendant sous le forfait"));
        QCOMPARE(call.body, QStringLiteral("Le dernier benchmark …"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.icon, QStringLiteral("net.ulvek.UlvekLineZelk"));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("net.ulvek.UlvekLineZelk"));
        QCOMPARE(call.timeout, -1);
        // Answered: no box besides.
        QTest::qWait(100);
        QVERIFY(program->messagesShown.empty());
    }

    // The throughput benchmark of the windows, under the share asked for
    // once: its end brings the notification, in French, with its figures.
    void benchmarkUnderThePlanNotifies() {
        registerService();
        program->config.writeString("ftp", "0", "4");
        for (int i = 1; i <= 4; ++i) program->config.writeString("ftp", std::to_string(i), "fic");
        program->interfaces.rows = {{"eth0 (Ethernet)", 0, 0, 2, "eth0"}};
        program->perso.writeString("perso", "interface", "0");
        program->perso.writeString("perso", "alerte", "1");
        program->perso.writeString("perso", "alerte_seuil", "90");
        program->perso.writeString("perso", "alerte_fois", "1");
        program->start();
        ulz::ui::DesktopNotifier notifier(program->messages, address);
        program->app->services.notifier = &notifier;

        click("Button6");
        fire("tmStartBench");
        QCOMPARE(program->ftp.transfers.size(), std::size_t{1});
        for (bool download : {true, false}) {
            program->windows->run([this] { program->ftp.startData(); });
            // 5000 octets a tick of 100 ms: about 48,8 ko/s of the 62,5 of the plan.
            for (int i = 0; i < 10; ++i) {
                (download ? program->ftp.received : program->ftp.sent) += 5000;
                fire("tmTraffCollect");
            }
            program->windows->run([this] { program->ftp.succeed(); });
        }
        QVERIFY(ulz::ui::Result->isVisible());
        QTRY_COMPARE(service.calls.size(), std::size_t{1});
        QCOMPARE(service.calls[0].summary, QStringLiteral("Débit descendant sous le forfait"));
        QCOMPARE(service.calls[0].body,
                 QStringLiteral("Le dernier benchmark de débit a mesuré un débit descendant sous "
                                "90 % du forfait : 48,77ko/s, soit 78,03 % de 512000 bps."));
    }

    // No service on the bus: the call fails at once, the window keeps going
    // meanwhile, and the warning comes in a box.
    void withoutServiceTheWarningComesInABox() {
        ulz::ui::DesktopNotifier notifier(program->messages, address);
        bool loopRan = false;
        QTimer::singleShot(0, [&loopRan] { loopRan = true; });
        notifier.notify("Débit descendant sous le forfait", "Corps");
        QVERIFY(program->messagesShown.empty());
        QTRY_COMPARE(program->messagesShown.size(), std::size_t{1});
        QVERIFY(loopRan);
        QCOMPARE(program->messagesShown[0].kind, ulz::ui::MessageKind::Information);
        QCOMPARE(program->messagesShown[0].text,
                 QStringLiteral("Débit descendant sous le forfait\r\nCorps"));
    }

    // A service that takes the call and never answers holds nothing: the
    // call returns long before the reply's time, the service gets it from
    // the event loop, and after that time the box comes.
    void aSilentServiceHoldsNothing() {
        registerService();
        service.silent = true;
        {
            ulz::ui::DesktopNotifier notifier(program->messages, address, 60000);
            QElapsedTimer elapsed;
            elapsed.start();
            notifier.notify("Débit descendant sous le forfait", "Corps");
            QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
            QTRY_COMPARE(service.calls.size(), std::size_t{1});
            QVERIFY(program->messagesShown.empty());
        }
        ulz::ui::DesktopNotifier notifier(program->messages, address, 300);
        notifier.notify("Débit descendant sous le forfait", "Corps");
        QTRY_COMPARE(service.calls.size(), std::size_t{2});
        QVERIFY(program->messagesShown.empty());
        QTRY_COMPARE_WITH_TIMEOUT(program->messagesShown.size(), std::size_t{1}, 10000);
    }

    // No bus where the address points: the box, from the event loop.
    void withoutBusTheWarningComesInABox() {
        ulz::ui::DesktopNotifier notifier(
            program->messages,
            QStringLiteral("unix:path=") + busDir.filePath(QStringLiteral("none")));
        notifier.notify("Titre", "Corps");
        QVERIFY(program->messagesShown.empty());
        QTRY_COMPARE(program->messagesShown.size(), std::size_t{1});
        QCOMPARE(program->messagesShown[0].text, QStringLiteral("Titre\r\nCorps"));
    }
};

QTEST_MAIN(DesktopNotificationTest)
#include "desktop_notification_test.moc"
