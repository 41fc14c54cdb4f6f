// What a screen reader or an automation tool does through Qt's accessibility
// interface (texts set, values set, actions pressed) reaches the program
// like the keyboard and the mouse do: the models follow and the handlers
// run. What the program itself shows raises nothing.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "gui_fixture.h"
#include "ui/auth_window.h"
#include "ui/main_window.h"
#include "ui/opts_window.h"

using namespace ulz::testing;

namespace {

QAccessibleInterface* accessible(QObject* o) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    if (!a) qFatal("no accessible interface for %s", qPrintable(o->objectName()));
    return a;
}

// Does an action of a control, as an assistive tool does.
void act(QAccessibleInterface* a, const QString& action) {
    QAccessibleActionInterface* actions = a->actionInterface();
    QVERIFY(actions);
    QVERIFY2(actions->actionNames().contains(action),
             qPrintable(a->text(QAccessible::Name) + QLatin1Char(' ') +
                        actions->actionNames().join(QLatin1Char(','))));
    actions->doAction(action);
}
void press(QObject* o) {
    act(accessible(o), QAccessibleActionInterface::pressAction());
}
void toggle(QObject* o) {
    act(accessible(o), QAccessibleActionInterface::toggleAction());
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GuiProgram> program;
    ulz::MainForm& form() { return program->app->Form1; }

private Q_SLOTS:
    void init() {
        program = std::make_unique<GuiProgram>();
        writeFile(program->dir.filePath(QStringLiteral("config.ini")),
                  "[ping]\r\n1=5\r\n2=192.0.2.10\r\n3=192.0.2.20\r\n4=192.0.2.30\r\n"
                  "5=192.0.2.40\r\n");
        program->interfaces.rows = {{"lo (loopback)", 0, 0, 1, "lo"},
                                    {"eth0 (Ethernet)", 0, 0, 2, "eth0"},
                                    {"wlan0 (Ethernet)", 0, 0, 3, "wlan0"}};
        program->start();
    }
    void cleanup() { program.reset(); }

    // The host list's own edit, reached as the list's accessible child:
    // the text of an entry picks that entry, any other text is typed.
    void hostPickedOrTypedThroughTheList() {
        auto* host = widget<QComboBox>("host");
        QCOMPARE(itemsOf(host),
                 (QStringList{QStringLiteral("192.0.2.20"), QStringLiteral("192.0.2.30"),
                              QStringLiteral("192.0.2.40")}));
        QAccessibleInterface* list = accessible(host);
        QAccessibleEditableTextInterface* text = nullptr;
        for (int i = 0; i < list->childCount() && !text; ++i) {
            text = list->child(i)->editableTextInterface();
        }
        QVERIFY(text);

        const int length = host->currentText().size();
        text->replaceText(0, length, QStringLiteral("192.0.2.40"));
        QCOMPARE(form().host.itemIndex, 2);
        QCOMPARE(form().host.text, std::string("192.0.2.40"));
        QCOMPARE(program->pinger.address, std::string("192.0.2.40"));

        text->insertText(host->currentText().size(), QStringLiteral("1"));
        QCOMPARE(form().host.itemIndex, -1);
        QCOMPARE(program->pinger.address, std::string("192.0.2.401"));
        QCOMPARE(host->currentText(), QStringLiteral("192.0.2.401"));
    }

    // A value set, a box ticked, a button or a menu entry pressed: each
    // runs its control's handler, whose effect shows in the window.
    void valuesAndActionsRunTheHandlers() {
        accessible(widget<QSlider>("tbEchT"))->valueInterface()->setCurrentValue(5);
        QCOMPARE(form().tbEchT.position, 5);
        QCOMPARE(caption("Label23"), QStringLiteral("0,5ko/s"));

        toggle(widget<QCheckBox>("burst"));
        QVERIFY(form().burst.checked);
        QCOMPARE(widget<QTimer>("tmTraffCollect")->interval(), 100);

        toggle(widget<QRadioButton>("RadioButton2"));
        QVERIFY(form().RadioButton2.checked && !form().rbKos.checked);
        QCOMPARE(form().traffic.unitText, std::string("kbps"));

        // A button's press is an animated click, which ends a moment later.
        press(widget<QPushButton>("Button3"));
        QTRY_COMPARE(widget<QPushButton>("Button3")->text(), QStringLiteral("Stopper analyse"));

        QAccessibleInterface* help = accessible(widget<QMenu>("N2"));
        QCOMPARE(help->childCount(), 1);
        act(help->child(0), QAccessibleActionInterface::pressAction());
        press(widget<QPushButton>("bitReset"));
        QTRY_COMPARE(program->messagesShown.size(), std::size_t{2});
        QVERIFY(program->messagesShown[0].text.startsWith(QStringLiteral("UlvekLineZelk 2002")));
        QCOMPARE(program->messagesShown[1].text,
                 QStringLiteral("Remettre la prise de mesure à zéro."));
    }

    // Texts filled in through the accessibility interface are the ones the
    // check reads, and the options' rates hold at once.
    void editsFilledThroughAccessibilityAreUsed() {
        menu("Vrfierauthenticit1");
        auto* auth = ulz::ui::Auth;
        const std::pair<const char*, const char*> values[] = {
            {"min", "35"}, {"moy", "42,37"}, {"max", "120"}, {"coup", "0"}, {"score", "87"}};
        for (const auto& [edit, text] : values) {
            accessible(childOf<QLineEdit>(auth, edit))
                ->setText(QAccessible::Value, QString::fromUtf8(text));
        }
        QAccessibleEditableTextInterface* certificate =
            accessible(childOf<QLineEdit>(auth, "certif"))->editableTextInterface();
        QVERIFY(certificate);
        certificate->insertText(0, QStringLiteral("289858"));
        QCOMPARE(program->app->Auth.certif.text, std::string("289858"));
        QTest::mouseClick(childOf<QPushButton>(auth, "Button1"), Qt::LeftButton);
        QCOMPARE(program->messagesShown.size(), std::size_t(1));
        QCOMPARE(program->messagesShown[0].text, QStringLiteral("Résultats certifiés"));
        auth->close();

        menu("Configurer1");
        auto* down = childOf<QLineEdit>(ulz::ui::Opts, "down");
        // Only the plan "Inconnu" takes typed rates.
        chooseWithKeys(childOf<QComboBox>(ulz::ui::Opts, "cbForfait"), 0);
        QVERIFY(down->isEnabled());
        accessible(down)->editableTextInterface()->replaceText(0, down->text().size(),
                                                               QStringLiteral("640000"));
        QCOMPARE(program->app->Opts.downRate(), 640000);
    }

    // A selection made by the program raises no change event; one made from
    // outside, whatever its path, is the user's.
    void onlySelectionsFromOutsideAreEvents() {
        auto* cbIf = widget<QComboBox>("cbIf");
        QCOMPARE(cbIf->currentIndex(), 2);
        program->windows->run([this] {
            form().traffic.skipSample = false;
            form().cbIf.select(0);
        });
        QCOMPARE(cbIf->currentIndex(), 0);
        QVERIFY(!form().traffic.skipSample);

        cbIf->setCurrentIndex(1);
        QCOMPARE(form().cbIf.itemIndex, 1);
        QVERIFY(form().traffic.skipSample);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
