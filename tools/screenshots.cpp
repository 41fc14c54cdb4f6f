// Takes the README's pictures: the whole program with its real platform
// layers, in its real windows on a real X server (so the fonts are those users
// see), on a line that answers pings and serves FTP. It clicks the windows'
// buttons by object name as a user would, waits for live figures and saves
// what the screen shows of each window.
//   ulz_screenshots --settings DIR --out DIR [--ping-lead SECONDS]
//   ulz_screenshots --settings DIR --out DIR --history-only
// DIR holds the line's config.ini and perso.ini (the interface of the line
// and its plan already chosen). Prints the reports; exits 1 when a step does
// not come to pass. --history-only takes the history window alone, over the
// history of $XDG_DATA_HOME (bench/ulz_history_window_probe --keep writes one).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/app.h"
#include "platform/linux_services.h"
#include "platform/settings_folder.h"
#include "platform/sqlite_history.h"
#include "ui/auth_window.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/opts_window.h"
#include "ui/program_windows.h"
#include "ui/result_window.h"

namespace {

[[noreturn]] void fail(const QString& what) {
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(what));
    std::exit(1);
}

void note(const QString& what) {
    std::printf("%s\n", qPrintable(what));
    std::fflush(stdout);
}

template <class W>
W* child(QWidget* window, const char* name) {
    auto* w = window->findChild<W*>(QString::fromLatin1(name));
    if (!w) fail(QStringLiteral("no widget %1").arg(QString::fromLatin1(name)));
    return w;
}

QString caption(QWidget* window, const char* name) {
    return child<QLabel>(window, name)->text();
}

// Waits, with the event loop running, until the condition holds.
void waitFor(const QString& what, int seconds, const std::function<bool()>& condition) {
    if (!QTest::qWaitFor(condition, seconds * 1000)) {
        fail(QStringLiteral("timed out after %1 s waiting for %2").arg(seconds).arg(what));
    }
}

void waitSeconds(double seconds) {
    QTest::qWait(static_cast<int>(seconds * 1000));
}

void click(QWidget* window, const char* button) {
    auto* b = child<QAbstractButton>(window, button);
    if (!b->isEnabled()) fail(QStringLiteral("%1 is disabled").arg(QString::fromLatin1(button)));
    QTest::mouseClick(b, Qt::LeftButton);
}

void menu(const char* action) {
    auto* a = ulz::ui::Form1->findChild<QAction*>(QString::fromLatin1(action));
    if (!a) fail(QStringLiteral("no menu item %1").arg(QString::fromLatin1(action)));
    a->trigger();
}

// A choice in a closed drop-down list as the user makes it, with the arrow keys.
void choose(QComboBox* combo, int index) {
    if (index >= combo->count())
        fail(QStringLiteral("%1 has no entry %2").arg(combo->objectName()).arg(index));
    while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
}

void type(QWidget* window, const char* edit, const QString& text) {
    auto* e = child<QLineEdit>(window, edit);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
    if (e->text() != text)
        fail(QStringLiteral("%1 reads %2").arg(QString::fromLatin1(edit), e->text()));
}

// A figure caption such as "24ms", "31,5ko/s" or "12": its number.
double figure(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(,[0-9]+)?"));
    const auto m = number.match(text);
    if (!m.hasMatch()) return 0;
    QString digits = m.captured(0);
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    return digits.toDouble();
}

class Camera {
public:
    explicit Camera(QString out) : out_(std::move(out)) {}

    // What the screen shows in the rectangle, saved as NAME.png.
    void shoot(const QRect& area, const char* name) {
        QScreen* screen = QApplication::primaryScreen();
        const QImage picture =
            screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB888);
        if (picture.isNull())
            fail(QStringLiteral("could not grab the screen for %1").arg(QString::fromLatin1(name)));
        // Temporary file beside the target, then a rename: a link of the
        // picture's name is replaced, never written through.
        QSaveFile file(QDir(out_).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG", 0) || !file.commit()) {
            fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        }
        note(QStringLiteral("saved %1 (%2 x %3)")
                 .arg(file.fileName())
                 .arg(area.width())
                 .arg(area.height()));
    }

    // A window as the screen shows it, frame included when there is one.
    void shoot(QWidget* window, const char* name) {
        window->raise();
        if (!QTest::qWaitForWindowExposed(window))
            fail(QStringLiteral("%1 is not shown").arg(window->objectName()));
        // Let the window paint its latest state before the grab.
        window->repaint();
        waitSeconds(0.4);
        shoot(window->frameGeometry(), name);
    }

private:
    QString out_;
};

QString reportOf() {
    return child<QPlainTextEdit>(ulz::ui::Result, "Memo")->toPlainText();
}

// The report's end in sight, as the user scrolls to its certificate.
void scrollReportToEnd() {
    if (!QTest::qWaitForWindowExposed(ulz::ui::Result))
        fail(QStringLiteral("the results window is not shown"));
    waitSeconds(0.3);
    QScrollBar* bar = child<QPlainTextEdit>(ulz::ui::Result, "Memo")->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The first capture of the pattern in the text, or a failure naming it.
QString find(const QString& text, const char* pattern) {
    const QRegularExpression re(QString::fromUtf8(pattern), QRegularExpression::MultilineOption);
    const auto m = re.match(text);
    if (!m.hasMatch()) fail(QStringLiteral("the report lacks %1").arg(QString::fromUtf8(pattern)));
    return m.captured(1);
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string settingsDir;
    QString out;
    int pingLead = 150;
    bool historyOnly = false;
    if (argc > 1 && std::strcmp(argv[argc - 1], "--history-only") == 0) {
        historyOnly = true;
        --argc;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--settings") == 0) {
            settingsDir = argv[i + 1];
        } else if (std::strcmp(argv[i], "--out") == 0) {
            out = QString::fromLocal8Bit(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--ping-lead") == 0) {
            pingLead = std::atoi(argv[i + 1]);
        } else {
            pingLead = -1;
        }
    }
    if (argc % 2 == 0 || settingsDir.empty() || out.isEmpty() || pingLead < 0) {
        std::fprintf(stderr,
                     "usage: %s --settings DIR --out DIR [--ping-lead SECONDS | --history-only]\n",
                     argv[0]);
        return 2;
    }

    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        fail(
            QStringLiteral("needs an X server (platform %1)").arg(QGuiApplication::platformName()));
    }
    // Every message of the run is an error of the run, except the verification's answer.
    QStringList messages;
    const auto hook = [&messages](ulz::ui::MessageKind, const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        messages << text;
    };
    ulz::ui::setMessageHook(hook);

    ulz::SettingsPaths settings;
    try {
        settings = ulz::prepareSettings(ulz::currentSettingsPlaces(settingsDir));
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    ulz::LinuxServices services(settings, &ulz::ui::ProgramWindows::post);
    ulz::ui::QtMessages messageBoxes;
    ulz::Services used = services.services(messageBoxes);
    used.readHistory = [path = ulz::SqliteHistory::defaultPath()] {
        return ulz::readHistoryFile(path);
    };
    ulz::App app(used);
    ulz::ui::ProgramWindows windows(app);
    Camera camera(out);
    QWidget* form = ulz::ui::Form1;
    auto noMessages = [&messages](const char* step) {
        if (!messages.isEmpty())
            fail(QStringLiteral("%1: %2").arg(QString::fromLatin1(step),
                                              messages.join(QStringLiteral(" / "))));
    };
    if (!QTest::qWaitForWindowExposed(form)) fail(QStringLiteral("the main window is not shown"));
    if (historyOnly) {
        // The week's history, the last benchmark in the list chosen.
        menu("Historique1");
        QWidget* history = windows.history.get();
        waitFor(QStringLiteral("the history window"), 10, [history] { return history->isVisible(); });
        choose(child<QComboBox>(history, "cbPeriode"), 1);
        auto* list = child<QTreeWidget>(history, "lvBenchs");
        if (list->topLevelItemCount() == 0) fail(QStringLiteral("no benchmark in the history"));
        list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
        camera.shoot(history, "history-window");
        form->close();
        return 0;
    }
    note(QStringLiteral("interface: %1; host: %2")
             .arg(child<QComboBox>(form, "cbIf")->currentText(),
                  child<QComboBox>(form, "host")->currentText()));

    // The statistics test, and later the connection analysis in burst mode
    // with a test download, so that both graphs run.
    click(form, "Button1");
    waitFor(QStringLiteral("the first ping replies"), 20, [&] {
        return figure(caption(form, "lbEch")) >= 3 && figure(caption(form, "lbMoy")) > 0;
    });
    noMessages("statistics test");
    note(QStringLiteral("statistics test running; waiting %1 s for its graph").arg(pingLead));
    waitSeconds(pingLead);
    click(form, "Button3");
    click(form, "burst");
    waitSeconds(3);
    auto* files = child<QComboBox>(form, "cbFic");
    choose(files, files->count() - 1);
    click(form, "Button5");
    waitFor(QStringLiteral("the download's rate"), 30, [&] {
        return figure(caption(form, "lbFtp")) > 0 && figure(caption(form, "lbFMoy")) > 0;
    });
    // A good stretch of the traffic graph: at 10 samples a second, 25 s fill two thirds.
    waitSeconds(25);
    noMessages("download");
    if (figure(caption(form, "lbAct")) <= 0 || figure(caption(form, "lbMoyd")) <= 0) {
        fail(QStringLiteral("figures not live: %1, %2")
                 .arg(caption(form, "lbAct"), caption(form, "lbMoyd")));
    }
    note(QStringLiteral("ping %1 / %2; %3; FTP %4, average %5 (%6)")
             .arg(caption(form, "lbAct"), caption(form, "lbMoy"), caption(form, "lbTraffic"),
                  caption(form, "lbFtp"), caption(form, "lbFMoy"), caption(form, "lbFtpc")));
    camera.shoot(form, "main-window");

    waitFor(QStringLiteral("the end of the download"), 90,
            [&] { return caption(form, "lbTest") == QStringLiteral("Test :"); });
    noMessages("download");
    click(form, "Button1");
    click(form, "Button3");
    click(form, "burst");

    // The ping benchmark: three hosts, ten pings each, then the report.
    click(form, "Button2");
    waitFor(QStringLiteral("the ping benchmark's report"), 120,
            [] { return ulz::ui::Result->isVisible(); });
    noMessages("ping benchmark");
    const QString pingReport = reportOf();
    note(pingReport);
    const QString finals = pingReport.mid(pingReport.indexOf(QStringLiteral("Résultats finaux")));
    const QString pMin = find(finals, "Minimum : (\\S*)ms$");
    const QString pMoy = find(finals, "Moyenne : (\\S*)ms$");
    const QString pMax = find(finals, "Maximum : (\\S*)ms$");
    const QString pCoup = find(finals, "Coupures : (\\S*)s$");
    const QString pScore = find(finals, "Score : (-?[0-9]+) PingZelk$");
    const QString pCertif = find(finals, "Certificat d'authenticité : (\\S+)$");
    scrollReportToEnd();
    camera.shoot(ulz::ui::Result, "results-window");
    ulz::ui::Result->close();

    // The throughput benchmark: five seconds, the download, the upload, the
    // report; some seconds into the upload, the ping graph shows its latency probes.
    click(form, "Button6");
    waitFor(QStringLiteral("the throughput benchmark's upload"), 240,
            [&] { return app.Form1.currentLoadPhase() == ulz::LoadPhase::Upload; });
    waitSeconds(4);
    note(QStringLiteral("%1 latency probes so far").arg(app.Form1.loaded.probes.size()));
    camera.shoot(form, "main-window-benchmark");
    waitFor(QStringLiteral("the throughput benchmark's report"), 240,
            [] { return ulz::ui::Result->isVisible(); });
    noMessages("throughput benchmark");
    const QString debitReport = reportOf();
    note(debitReport);
    const QString down =
        debitReport.mid(debitReport.indexOf(QStringLiteral("Test de débit descendant")));
    const QString up =
        debitReport.mid(debitReport.indexOf(QStringLiteral("Test de débit remontant")));
    const QString tDeb = find(up, "Débit FTP moyen : (\\S+) \\(");
    const QString tPerte = find(up, "\\(Pertes: (.*)%\\)$");
    const QString tInst = find(down, "Instabilité : (\\S+)$");
    const QString tBurst = find(up, "Performances burst : (\\S+)$");
    const QString tScore = find(up, "Score : (-?[0-9]+) LineZelk$");
    const QString tCertif = find(up, "Certificat d'authenticité : (\\S+)$");
    scrollReportToEnd();
    camera.shoot(ulz::ui::Result, "results-throughput");
    ulz::ui::Result->close();

    menu("Configurer1");
    waitFor(QStringLiteral("the options window"), 5, [] { return ulz::ui::Opts->isVisible(); });
    camera.shoot(ulz::ui::Opts, "options-window");
    ulz::ui::Opts->close();

    // The verification window with both reports typed in, and the answer of
    // the ping check in its real message box.
    menu("Vrfierauthenticit1");
    QWidget* auth = ulz::ui::Auth;
    waitFor(QStringLiteral("the verification window"), 5, [auth] { return auth->isVisible(); });
    type(auth, "min", pMin);
    type(auth, "moy", pMoy);
    type(auth, "max", pMax);
    type(auth, "coup", pCoup);
    type(auth, "score", pScore);
    type(auth, "certif", pCertif);
    type(auth, "deb", tDeb);
    type(auth, "perte", tPerte);
    type(auth, "inst", tInst);
    type(auth, "burst", tBurst);
    type(auth, "scor", tScore);
    type(auth, "certi", tCertif);
    ulz::ui::setMessageHook(nullptr);
    QString answer;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !answer.isEmpty()) return;
        answer = box->text();
        if (!QTest::qWaitForWindowExposed(box))
            fail(QStringLiteral("the message box is not shown"));
        // Over the throughput check, leaving the typed ping figures in sight.
        const QRect a = auth->frameGeometry();
        QRect b = box->frameGeometry();
        b.moveCenter(QPoint(a.center().x(), a.top() + a.height() * 3 / 4));
        box->move(b.topLeft() + (box->pos() - box->frameGeometry().topLeft()));
        box->repaint();
        waitSeconds(0.5);
        camera.shoot(a.united(box->frameGeometry()), "verification-window");
        box->button(QMessageBox::Ok)->click();
    });
    watch.start(100);
    click(auth, "Button1");
    watch.stop();
    ulz::ui::setMessageHook(hook);
    if (answer != QStringLiteral("Résultats certifiés"))
        fail(QStringLiteral("the ping check answered: %1").arg(answer));
    auth->close();

    form->close();
    QApplication::processEvents();
    noMessages("the end");
    note(QStringLiteral("done"));
    return 0;
}
