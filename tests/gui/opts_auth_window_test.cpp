// The options and verification windows on the offscreen platform, opened
// from the main window's menus and driven by keyboard and mouse.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/verification/certificate.h"
#include "gui_fixture.h"
#include "ui/auth_window.h"
#include "ui/main_window.h"
#include "ui/opts_window.h"

using namespace ulz::test;

// Same per-test lifecycle, but init only writes config.ini; each test calls start itself, so it
// can first write perso.ini or block it.
class OptsAuthWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GuiProgram> program;

    // Where the options are saved; tests read it after OK, write it before start, or make it a
    // folder so the save fails.
    QString persoPath() const { return program->dir.filePath(QStringLiteral("perso.ini")); }

private Q_SLOTS:
    void init() {
        program = std::make_unique<GuiProgram>();
        // The INI text uses CRLF line ends; the plans' rates sit under [vdown] and [vup] at the
        // same keys as the plan names, and the modem lists differ between [modembr] and [modemhr].
        writeFile(
            program->dir.filePath(QStringLiteral("config.ini")),
            "[ping]\r\n1=5\r\n2=192.0.2.10\r\n3=192.0.2.20\r\n4=192.0.2.30\r\n5=192.0.2.40\r\n"
            "[forfait]\r\n0=2\r\n1=Plan A\r\n2=Plan B\r\n"
            "[vdown]\r\n1=2048000\r\n2=1024000\r\n[vup]\r\n1=256000\r\n2=512000\r\n"
            "[modembr]\r\n0=2\r\n1=Modem A\r\n2=Modem B\r\n[modemhr]\r\n0=1\r\n1=Modem C\r\n");
    }
    void cleanup() { program.reset(); }

    void optionsChosenByTheUserAreSavedByOk() {
        program->start();
        auto* opts = ulz::ui::Opts;
        QCOMPARE(opts->windowTitle(), QStringLiteral("Options"));
        auto* host = childOf<QComboBox>(ulz::ui::Form1, "host");
        QCOMPARE(host->currentText(), QStringLiteral("192.0.2.20"));

        menu("Configurer1");
        QVERIFY(opts->isVisible());
        QVERIFY(!ulz::ui::Form1->isEnabled());

        auto* region = childOf<QComboBox>(opts, "cbRegion");
        auto* modem = childOf<QComboBox>(opts, "cbModem");
        auto* plan = childOf<QComboBox>(opts, "cbForfait");
        auto* down = childOf<QLineEdit>(opts, "down");
        auto* up = childOf<QLineEdit>(opts, "up");
        // Before any region is chosen the modem list holds the one [modemhr] modem followed by
        // Inconnu.
        QCOMPARE(itemsOf(modem),
                 (QStringList{QStringLiteral("Modem C"), QStringLiteral("Inconnu")}));

        // Choosing region 0 swaps in the two [modembr] modems, clears the modem choice to -1, and
        // moves both the host list and the pinger to 192.0.2.10.
        chooseWithKeys(region, 0);
        QCOMPARE(itemsOf(modem), (QStringList{QStringLiteral("Modem A"), QStringLiteral("Modem B"),
                                              QStringLiteral("Inconnu")}));
        QCOMPARE(modem->currentIndex(), -1);
        QCOMPARE(host->itemText(0), QStringLiteral("192.0.2.10"));
        QCOMPARE(host->currentText(), QStringLiteral("192.0.2.10"));
        QCOMPARE(program->pinger.address, std::string("192.0.2.10"));
        chooseWithKeys(modem, 1);

        // Combo index 1 is Plan B, so down shows 1024000 from [vdown] key 2 and both rate edits
        // lock; index 2, Inconnu, unlocks them for typed rates.
        chooseWithKeys(plan, 1);
        QCOMPARE(down->text(), QStringLiteral("1024000"));
        QVERIFY(!down->isEnabled());
        QVERIFY(!up->isEnabled());
        chooseWithKeys(plan, 2);
        QCOMPARE(plan->currentText(), QStringLiteral("Inconnu"));
        QVERIFY(down->isEnabled());
        QCOMPARE(down->text(), QStringLiteral("512000"));
        retype(down, QStringLiteral("640000"));
        retype(up, QStringLiteral("160000"));
        // Typed rates hold before OK.
        QCOMPARE(program->app->Opts.downRate(), 640000);
        QCOMPARE(program->app->Opts.upRate(), 160000);

        // The IP version, on its own row below the rates, named after its label.
        auto* family = childOf<QComboBox>(opts, "cbFamille");
        const auto* familyLabel = childOf<QLabel>(opts, "Label6");
        QCOMPARE(familyLabel->text(), QStringLiteral("Adresses IP :"));
        QCOMPARE(family->accessibleName(), QStringLiteral("Adresses IP"));
        QCOMPARE(family->y(), 166);
        QCOMPARE(opts->height(), 289);
        QCOMPARE(itemsOf(family), (QStringList{QStringLiteral("Auto"), QStringLiteral("IPv4"),
                                               QStringLiteral("IPv6")}));
        QCOMPARE(family->currentText(), QStringLiteral("Auto"));
        chooseWithKeys(family, 2);
        QCOMPARE(program->app->Opts.family(), ulz::AddressFamily::IPv6);
        // The transfer mode, a row of its own under the rates: active until ticked.
        auto* passive = childOf<QCheckBox>(opts, "cbPassif");
        QCOMPARE(passive->text(), QStringLiteral("Mode passif (box, pare-feu)"));
        QCOMPARE(passive->accessibleName(), passive->text());
        QVERIFY(!passive->isChecked());
        // At y 140 the checkbox sits below the up edit and inside the window, whose height of 289
        // the row must not change; a click sets the model's cbPassif.
        QCOMPARE(passive->y(), 140);
        QVERIFY(passive->geometry().bottom() < opts->height());
        QVERIFY(passive->y() >= up->geometry().bottom());
        QCOMPARE(opts->height(), 289);
        QTest::mouseClick(passive, Qt::LeftButton);
        QVERIFY(program->app->Opts.cbPassif.checked);

        // The warning of a download under the plan, the last rows, read down
        // as one sentence, off at first; the keyboard ticks it and types its
        // figures, which its edits take only once it is ticked.
        auto* alert = childOf<QCheckBox>(opts, "cbAlerte");
        auto* share = childOf<QLineEdit>(opts, "seuil");
        auto* times = childOf<QLineEdit>(opts, "fois");
        QCOMPARE(alert->text(), QStringLiteral("Prévenir si le débit descendant est sous"));
        QCOMPARE(childOf<QLabel>(opts, "Label7")->text(), QStringLiteral("% du forfait"));
        QCOMPARE(childOf<QLabel>(opts, "Label8")->text(), QStringLiteral("fois de suite"));
        // The accessible name joins the checkbox text and both labels, with X and N standing for
        // the two edits, so the whole row is named as one sentence.
        QCOMPARE(alert->accessibleName(),
                 QStringLiteral("Prévenir si le débit descendant est sous X % du forfait N fois "
                                "de suite"));
        QCOMPARE(share->accessibleName(), QStringLiteral("Seuil en % du forfait"));
        QCOMPARE(times->accessibleName(), QStringLiteral("Nombre de fois de suite"));
        // Top to bottom: cbLatence, the checkbox, the share edit, then the times edit, all inside
        // the window.
        QVERIFY(alert->y() >= childOf<QCheckBox>(opts, "cbLatence")->geometry().bottom());
        QVERIFY(share->y() > alert->geometry().bottom());
        QVERIFY(times->y() > share->geometry().bottom());
        QVERIFY(times->geometry().bottom() < opts->height());
        QVERIFY(!alert->isChecked());
        // The defaults 50 and 3 show while both edits stay disabled until the box is ticked.
        QCOMPARE(share->text(), QStringLiteral("50"));
        QCOMPARE(times->text(), QStringLiteral("3"));
        QVERIFY(!share->isEnabled() && !times->isEnabled());
        // Space on the focused checkbox ticks it and enables both edits; Tab then moves focus to
        // share and then to times, following the sentence.
        alert->setFocus();
        QTest::keyClick(alert, Qt::Key_Space);
        QVERIFY(program->app->Opts.cbAlerte.checked);
        QVERIFY(share->isEnabled() && times->isEnabled());
        QTest::keyClick(alert, Qt::Key_Tab);
        QCOMPARE(opts->focusWidget(), share);
        retype(share, QStringLiteral("40"));
        QTest::keyClick(share, Qt::Key_Tab);
        QCOMPARE(opts->focusWidget(), times);
        retype(times, QStringLiteral("2"));
        // With the box ticked, downAlert reports the typed figures 40 and 2.
        QVERIFY(program->app->Opts.downAlert() == (ulz::DownAlertRule{40, 2}));

        // OK hides the window, re-enables Form1 and saves with no message shown.
        QTest::mouseClick(childOf<QPushButton>(opts, "Button1"), Qt::LeftButton);
        QVERIFY(!opts->isVisible());
        QVERIFY(ulz::ui::Form1->isEnabled());
        QVERIFY(program->messagesShown.empty());

        QFile perso(persoPath());
        QVERIFY(perso.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(perso.readAll());
        // The keys expected after [perso], in this order: famille=2 for IPv6, passif and alerte as
        // 1 for ticked boxes, modem=1 for Modem B.
        const QStringList lines = {
            QStringLiteral("region=0"),        QStringLiteral("forfait=2"),
            QStringLiteral("down=640000"),     QStringLiteral("up=160000"),
            QStringLiteral("modem=1"),         QStringLiteral("passif=1"),
            QStringLiteral("famille=2"),       QStringLiteral("alerte=1"),
            QStringLiteral("alerte_seuil=40"), QStringLiteral("alerte_fois=2")};
        // Each search starts at the previous match and must land strictly after it, so every key
        // is proved present and in order after the section header.
        qsizetype at = text.indexOf(QStringLiteral("[perso]"));
        QVERIFY2(at >= 0, qPrintable(text));
        for (const QString& line : lines) {
            const qsizetype next = text.indexOf(line, at);
            QVERIFY2(next > at, qPrintable(line + QStringLiteral(" in ") + text));
            at = next;
        }
    }

    void savedChoicesAreShownAtStartUp() {
        // Saved choices are written before start; famille=1 is expected to show IPv4, and modem=1
        // Modem B once region 0 has loaded its list.
        writeFile(persoPath(),
                  "[perso]\r\nregion=0\r\nforfait=2\r\ndown=640000\r\nup=160000\r\nmodem=1\r\n"
                  "passif=1\r\nfamille=1\r\n");
        program->start();
        auto* opts = ulz::ui::Opts;
        QCOMPARE(childOf<QComboBox>(opts, "cbRegion")->currentText(), QStringLiteral("Bas-Rhin"));
        // Selected by program, so no change event cleared the saved modem.
        QCOMPARE(childOf<QComboBox>(opts, "cbModem")->currentText(), QStringLiteral("Modem B"));
        // forfait=2 is Inconnu, so down keeps the saved 640000 and stays editable.
        QCOMPARE(childOf<QComboBox>(opts, "cbForfait")->currentText(), QStringLiteral("Inconnu"));
        QCOMPARE(childOf<QLineEdit>(opts, "down")->text(), QStringLiteral("640000"));
        QVERIFY(childOf<QLineEdit>(opts, "down")->isEnabled());
        QCOMPARE(childOf<QComboBox>(opts, "cbFamille")->currentText(), QStringLiteral("IPv4"));
        QVERIFY(childOf<QCheckBox>(opts, "cbPassif")->isChecked());
        QCOMPARE(childOf<QComboBox>(ulz::ui::Form1, "host")->currentText(),
                 QStringLiteral("192.0.2.10"));
        QCOMPARE(program->pinger.address, std::string("192.0.2.10"));
    }

    void refusedSaveKeepsTheOptionsOpen() {
        program->start();
        // A folder where the file should be: the write cannot succeed, even as root.
        QVERIFY(QDir().mkdir(persoPath()));
        menu("Configurer1");
        // A failed save shows one error naming the path and leaves Options open with Form1
        // disabled; only closing it then enables Form1 again.
        QTest::mouseClick(childOf<QPushButton>(ulz::ui::Opts, "Button1"), Qt::LeftButton);
        QCOMPARE(program->messagesShown.size(), std::size_t{1});
        QCOMPARE(program->messagesShown[0].kind, ulz::ui::MessageKind::Error);
        QCOMPARE(program->messagesShown[0].text,
                 QStringLiteral("Impossible d'écrire dans ") + persoPath());
        QVERIFY(ulz::ui::Opts->isVisible());
        QVERIFY(!ulz::ui::Form1->isEnabled());
        ulz::ui::Opts->close();
        QVERIFY(!ulz::ui::Opts->isVisible());
        QVERIFY(ulz::ui::Form1->isEnabled());
    }

    void verificationAnswersTheTypedFigures() {
        program->start();
        auto* auth = ulz::ui::Auth;
        // Opens the verification window, which must keep Form1 disabled while shown.
        menu("Vrfierauthenticit1");
        QVERIFY(auth->isVisible());
        QVERIFY(!ulz::ui::Form1->isEnabled());
        QCOMPARE(auth->windowTitle(), QStringLiteral("Vérification d'authenticité"));
        QVERIFY(childOf<QGroupBox>(auth, "GroupBox2")->isVisible());

        struct Typed {
            const char* edit;
            const char* text;
        };
        // Five figures and a certificate typed into the first group; the test expects this
        // certificate to match these figures.
        for (const Typed& t :
             {Typed{"min", "35"}, Typed{"moy", "42,37"}, Typed{"max", "120"}, Typed{"coup", "0"},
              Typed{"score", "87"}, Typed{"certif", "289858"}}) {
            QTest::keyClicks(childOf<QLineEdit>(auth, t.edit), QString::fromUtf8(t.text));
        }
        auto* check = childOf<QPushButton>(auth, "Button1");
        QCOMPARE(check->text(), QStringLiteral("Vérifier"));
        // One check with the typed score, then one with 88, which must give a success followed by
        // a failure since the certificate no longer fits.
        QTest::mouseClick(check, Qt::LeftButton);
        retype(childOf<QLineEdit>(auth, "score"), QStringLiteral("88"));
        QTest::mouseClick(check, Qt::LeftButton);

        // The throughput check below works the same way.
        const std::string debitCertificate =
            ulz::ComputeCertificate("45,3ko/s0,50,124,81234 LineZelk");
        for (const Typed& t : {Typed{"deb", "45,3ko/s"}, Typed{"perte", "0,5"},
                               Typed{"inst", "0,12"}, Typed{"burst", "4,8"}, Typed{"scor", "1234"},
                               Typed{"certi", debitCertificate.c_str()}}) {
            QTest::keyClicks(childOf<QLineEdit>(auth, t.edit), QString::fromUtf8(t.text));
        }
        QTest::mouseClick(childOf<QPushButton>(auth, "Button2"), Qt::LeftButton);

        // One message per click, in click order, each of the Information kind even when it reports
        // a failure.
        const QStringList expected = {QStringLiteral("Résultats certifiés"),
                                      QStringLiteral("Erreur : Résultats non certifiés"),
                                      QStringLiteral("Résultats certifiés")};
        QCOMPARE(program->messagesShown.size(), std::size_t(expected.size()));
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(program->messagesShown[std::size_t(i)].kind,
                     ulz::ui::MessageKind::Information);
            QCOMPARE(program->messagesShown[std::size_t(i)].text, expected[i]);
        }
        // Checking leaves the window open and the typed figures in place.
        QVERIFY(auth->isVisible());
        QCOMPARE(childOf<QLineEdit>(auth, "min")->text(), QStringLiteral("35"));

        auth->close();
        QVERIFY(!auth->isVisible());
        QVERIFY(ulz::ui::Form1->isEnabled());
    }
};

// QTEST_MAIN builds the application and runs every private slot; the .moc include supplies the
// meta-object code for this file's Q_OBJECT class.
QTEST_MAIN(OptsAuthWindowTest)
#include "opts_auth_window_test.moc"
