// Test transfers and the throughput benchmark of the real windows with the
// real FTP client, against the test FTP server of tests/support started on
// 127.0.0.1 by the test and made to misbehave: each fault, in a test transfer
// and inside a benchmark, ends with one clear French message naming the host,
// the port and the reply, within the (shortened) time-outs, with no
// testdown.tmp left and the window ready for the next test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/number_text.h"
#include "gui_fixture.h"
#include "loopback_port.h"
#include "platform/linux_services.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/program_windows.h"
#include "ui/result_window.h"

using namespace std::chrono_literals;
using namespace ulz::test;

namespace {

// Every phase of a transfer is given up after 2 s here (15 and 30 s in the program).
constexpr ulz::FtpTimeouts kShortTimeouts{2000ms, 2000ms, 2000ms, 2000ms};
// The benchmark's download starts 5 s after the button, from the window's timer.
constexpr int kBenchmarkStartMs = 5000;
// The longest a transfer may take: one time-out and some slack.
constexpr int kCaseMs = 6000;

// tests/support/ftp_server.py on 127.0.0.1, on a free port, with the case's options.
class FtpServer {
public:
    ~FtpServer() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

    bool start(const QString& root, const QStringList& options) {
        const QString ready = dir_.filePath(QStringLiteral("ready"));
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(ULZ_FTP_SERVER_SCRIPT), QStringLiteral("--dir"),
                                   root, QStringLiteral("--ready-file"), ready} +
                           options);
        if (!process_.waitForStarted(5000)) return false;
        for (int i = 0; i < 400 && !QFile::exists(ready); ++i) QTest::qWait(25);
        QFile file(ready);
        if (!file.open(QIODevice::ReadOnly)) return false;
        port_ = file.readAll().trimmed().toInt();
        return port_ > 0;
    }
    int port() const { return port_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

}  // namespace

class FtpFaultWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir workDir;  // the current directory, where testdown.tmp goes
    QTemporaryDir serverRoot;
    std::unique_ptr<QTemporaryDir> settingsDir;
    std::unique_ptr<ulz::LinuxServices> services;
    std::unique_ptr<ulz::ui::QtMessages> boxes;
    std::optional<ulz::App> app;
    std::unique_ptr<ulz::ui::ProgramWindows> windows;
    std::unique_ptr<FtpServer> server;
    QStringList messages;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> savedEnvironment;

    void setEnvironment(const char* name, const QString& value) {
        savedEnvironment.emplace_back(
            name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value.toLocal8Bit());
    }

    ulz::MainForm& form() { return app->Form1; }
    bool transferFileLeft() const {
        return QFile::exists(workDir.filePath(QStringLiteral("testdown.tmp")));
    }

    // The program on settings that name the server's port for both directions.
    void startProgram(int port, const char* remoteName) {
        settingsDir = std::make_unique<QTemporaryDir>();
        {
            ulz::LinuxIniFile config(
                settingsDir->filePath(QStringLiteral("config.ini")).toStdString());
            // The benchmark downloads the fourth file.
            config.writeString("ftp", "0", "4");
            for (int i = 1; i <= 4; ++i) config.writeString("ftp", ulz::intToStr(i), remoteName);
            config.writeString("ftpserv", "1", "127.0.0.1");
            config.writeString("ftpserv", "11", ulz::intToStr(port));
            config.writeString("ftpserv", "0", "127.0.0.1");
            config.writeString("ftpserv", "10", ulz::intToStr(port));
            // The benchmark measures an interface: the first, loopback.
            ulz::LinuxIniFile(settingsDir->filePath(QStringLiteral("perso.ini")).toStdString())
                .writeString("perso", "interface", "0");
        }
        services =
            std::make_unique<ulz::LinuxServices>(settingsDir->path().toStdString() + "/",
                                                 &ulz::ui::ProgramWindows::post, kShortTimeouts);
        boxes = std::make_unique<ulz::ui::QtMessages>();
        app.emplace(services->services(*boxes));
        windows = std::make_unique<ulz::ui::ProgramWindows>(*app);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(workDir.isValid() && serverRoot.isValid());
        QVERIFY(QDir::setCurrent(workDir.path()));
        QFile file(serverRoot.filePath(QStringLiteral("fic1M")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(1 << 20, 'z')) == (1 << 20));
        file.close();
        ulz::ui::setMessageHook([this](ulz::ui::MessageKind, const QString& text) {
            messages << text;
            qInfo("message: %s", qPrintable(text));
        });
    }

    void cleanupTestCase() { ulz::ui::setMessageHook(nullptr); }

    void init() { messages.clear(); }

    void cleanup() {
        windows.reset();
        app.reset();
        services.reset();
        server.reset();
        QDir::setCurrent(workDir.path());
        for (const auto& [name, value] : savedEnvironment) {
            value ? qputenv(name, *value) : qunsetenv(name);
        }
        savedEnvironment.clear();
        QVERIFY2(!transferFileLeft(), "testdown.tmp was left behind");
        QFile::remove(workDir.filePath(QStringLiteral("testdown.tmp")));
    }

    // Started from a menu or from /, the program may sit in a folder that
    // takes no file: /proc takes none, whoever asks, root included. Both
    // transfers then keep their file in the user's runtime folder, or in the
    // cache folder when the runtime one is open to others, and leave nothing.
    void transfersWhereTheCurrentFolderRefusesFiles_data() {
        QTest::addColumn<bool>("runtimePrivate");
        QTest::newRow("runtime folder") << true;
        QTest::newRow("cache folder") << false;
    }
    void transfersWhereTheCurrentFolderRefusesFiles() {
        QFETCH(bool, runtimePrivate);
        QTemporaryDir runtime, cache;
        QVERIFY(runtime.isValid() && cache.isValid());
        if (!runtimePrivate) {
            QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner | QFile::ReadOther |
                                                              QFile::WriteOther | QFile::ExeOther));
        }
        setEnvironment("XDG_RUNTIME_DIR", runtime.path());
        // Missing: the cache folder is made when needed.
        setEnvironment("XDG_CACHE_HOME", cache.filePath(QStringLiteral("cache")));
        QVERIFY(QDir::setCurrent(QStringLiteral("/proc")));
        QFile::remove(serverRoot.filePath(QStringLiteral("upload")));

        server = std::make_unique<FtpServer>();
        QVERIFY(server->start(serverRoot.path(), {}));
        startProgram(server->port(), "fic1M");
        const QString used = runtimePrivate ? runtime.filePath(QStringLiteral("UlvekLineZelk"))
                                            : cache.filePath(QStringLiteral("cache/UlvekLineZelk"));
        const QString file = used + QStringLiteral("/testdown.tmp");
        for (const char* button : {"Button5", "Button7"}) {
            QElapsedTimer clock;
            clock.start();
            click(button);
            QCOMPARE(caption("lbTest"), QStringLiteral("Stop :"));
            // The upload file is made before the transfer starts; the
            // download's by the client, too briefly on loopback to catch.
            if (std::string_view(button) == "Button7") QVERIFY(QFile::exists(file));
            QTRY_VERIFY_WITH_TIMEOUT(caption("lbTest") == QStringLiteral("Test :"), kCaseMs);
            qInfo("%s ended after %lld ms", button, static_cast<long long>(clock.elapsed()));
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
            QVERIFY2(!QFile::exists(file), button);
        }
        QCOMPARE(QFileInfo(serverRoot.filePath(QStringLiteral("upload"))).size(), 300000);
        QFile::remove(serverRoot.filePath(QStringLiteral("upload")));

        // Only the private folder stays, empty; the other place was not touched.
        const QDir::Filters everything =
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        QCOMPARE(QDir(used).entryList(everything), QStringList());
        QCOMPARE(QFileInfo(used).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(QDir(runtimePrivate ? cache.path() : runtime.path()).entryList(everything),
                 QStringList());
    }

    void faultEndsWithAMessage_data() {
        QTest::addColumn<bool>("benchmark");
        QTest::addColumn<QStringList>("options");  // none: no server at all
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<QString>("expected");
        struct Case {
            const char* name;
            QStringList options;
            const char* remoteName;
            const char* expected;
        };
        const QString none = QStringLiteral("none");
        const Case cases[] = {
            {"connection refused", {none}, "fic1M", "connexion impossible"},
            {"log-in refused", {QStringLiteral("--refuse-login")}, "fic1M", "530"},
            {"file missing", {}, "absent", ": 550 "},
            {"reset mid-transfer",
             {QStringLiteral("--reset-after"), QStringLiteral("262144")},
             "fic1M",
             "fic1M"},
            {"silent mid-transfer",
             {QStringLiteral("--stall-after"), QStringLiteral("262144")},
             "fic1M",
             "2 s"},
            {"malformed reply",
             {QStringLiteral("--raw"), QStringLiteral("malformed")},
             "fic1M",
             "999"},
            {"over-long reply",
             {QStringLiteral("--raw"), QStringLiteral("overlong")},
             "fic1M",
             "2 s"},
            {"late data connection",
             {QStringLiteral("--raw"), QStringLiteral("late-data"),
              QStringLiteral("--late-data-delay"), QStringLiteral("4")},
             "fic1M",
             "2 s"},
        };
        for (const bool benchmark : {false, true}) {
            for (const Case& c : cases) {
                QTest::addRow("%s, %s", benchmark ? "benchmark" : "transfer", c.name)
                    << benchmark << c.options << QString::fromLatin1(c.remoteName)
                    << QString::fromUtf8(c.expected);
            }
        }
    }
    void faultEndsWithAMessage() {
        QFETCH(bool, benchmark);
        QFETCH(QStringList, options);
        QFETCH(QString, remoteName);
        QFETCH(QString, expected);
        int port = 0;
        if (options == QStringList{QStringLiteral("none")}) {
            port = ulz::closedLoopbackPort();
        } else {
            server = std::make_unique<FtpServer>();
            QVERIFY(server->start(serverRoot.path(), options));
            port = server->port();
        }
        startProgram(port, remoteName.toLatin1().constData());

        QElapsedTimer clock;
        clock.start();
        click(benchmark ? "Button6" : "Button5");
        // A benchmark goes on with its upload after a failed download.
        const int limit = benchmark ? kBenchmarkStartMs + 2 * kCaseMs : kCaseMs;
        if (benchmark) {
            QTRY_VERIFY_WITH_TIMEOUT(
                widget<QPushButton>("Button6")->text() == QStringLiteral("Démarrer TrafficZelk"),
                limit);
        } else {
            QCOMPARE(caption("lbTest"), QStringLiteral("Stop :"));
            QTRY_VERIFY_WITH_TIMEOUT(caption("lbTest") == QStringLiteral("Test :"), limit);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 1000);
        qInfo("ended after %lld ms", static_cast<long long>(clock.elapsed()));
        QVERIFY(clock.elapsed() < limit);

        // One message for the download; in a benchmark, one more when the
        // fault also fails the upload. Each names the server and its port.
        QVERIFY2(messages.size() == 1 || (benchmark && messages.size() == 2),
                 qPrintable(messages.join(QLatin1Char('\n'))));
        QVERIFY2(messages[0].startsWith(QStringLiteral("Échec du téléchargement de ")),
                 qPrintable(messages[0]));
        QVERIFY2(messages[0].contains(expected), qPrintable(messages[0]));
        for (const QString& message : messages) {
            QVERIFY2(message.contains(QStringLiteral("127.0.0.1:%1 : ").arg(port)),
                     qPrintable(message));
        }
        QVERIFY2(!transferFileLeft(), "testdown.tmp was left behind");

        // Ready for the next test: the results first, after a benchmark.
        if (benchmark) {
            QVERIFY(ulz::ui::Result->isVisible());
            QVERIFY(!ulz::ui::Form1->isEnabled());
            ulz::ui::Result->close();
        }
        QVERIFY(ulz::ui::Form1->isEnabled());
        QCOMPARE(caption("lbTest"), QStringLiteral("Test :"));
        for (const char* name : {"Button5", "Button7", "cbFic", "Button6"}) {
            QVERIFY2(widget(name)->isEnabled(), name);
        }
        QCOMPARE(widget<QPushButton>("Button6")->text(), QStringLiteral("Démarrer TrafficZelk"));
        QVERIFY(!services->ftp.connected());
    }
};

QTEST_MAIN(FtpFaultWindowTest)
#include "ftp_fault_window_test.moc"
