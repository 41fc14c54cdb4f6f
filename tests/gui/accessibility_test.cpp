// What a screen reader or an automation tool does through Qt's accessibility
// interface (texts set, values set, actions pressed) reaches the program
// like the keyboard and the mouse do: the models follow and the handlers
// run. What the program itself shows raises nothing. And what it hears tells
// every control apart.
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "gui_fixture.h"
#include "ui/auth_window.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/opts_window.h"
#include "ui/result_window.h"

using namespace ulz::test;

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

// The roles of the controls a person acts on.
bool isInput(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Slider:
        case QAccessible::CheckBox:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::PushButton:
        case QAccessible::RadioButton:
        case QAccessible::SpinBox:
            return true;
        default:
            return false;
    }
}

// Every input control of a window's accessible tree, as a screen reader walks it.
void inputsUnder(QAccessibleInterface* a, QList<QAccessibleInterface*>& found) {
    if (isInput(a->role())) found << a;
    for (int i = 0; i < a->childCount(); ++i) {
        if (QAccessibleInterface* child = a->child(i)) inputsUnder(child, found);
    }
}

// A label's text as a name: without the colon that ends a caption ("Hôte :").
QString withoutColon(QString text) {
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':'))) text.chop(1);
    return text.trimmed();
}

// The label standing on the left of a control that shows no text of its own:
// the nearest one on its row, under the same parent.
const QLabel* labelBeside(const QWidget* control) {
    const QRect box = control->geometry();
    const QLabel* nearest = nullptr;
    for (const QObject* o : control->parentWidget()->children()) {
        const auto* label = qobject_cast<const QLabel*>(o);
        if (!label || label->text().isEmpty()) continue;
        const QRect l = label->geometry();
        const int middle = l.top() + l.height() / 2;
        if (middle < box.top() || middle > box.bottom() || l.right() > box.left()) continue;
        if (!nearest || l.right() > nearest->geometry().right()) nearest = label;
    }
    return nearest;
}

// What a screen reader that reads the labelled-by relation says first (Orca
// does, for lists, track bars and edits): the name of the label, else the
// control's own name. An enclosing group box reported as a label is left out,
// as Orca leaves it out.
QString spokenName(QAccessibleInterface* a) {
    for (const auto& [label, relation] : a->relations(QAccessible::Label)) {
        bool ancestor = false;
        for (QAccessibleInterface* p = a->parent(); p && !ancestor; p = p->parent()) {
            ancestor = p->object() == label->object();
        }
        if (!ancestor) return withoutColon(label->text(QAccessible::Name));
    }
    return a->text(QAccessible::Name);
}

// What is wrong with the names a screen reader hears for a window's controls.
// Every input control has a name. A control that shows a text (button, check
// box) has a name that begins with that text; one that shows none (list,
// edit, track bar) is named by the label on its left: that label's text
// without its colon, followed by what tells it apart only when the window
// holds the same label twice ("Echelle H ping", "Echelle H débit"). The box
// inside an editable list carries the list's name. No name is merely the
// title of an enclosing group or the control's own value. No two controls
// of one role in the window share a name, whether read as the name or from
// the label.
QStringList namingFaults(QWidget* window) {
    QStringList faults;
    QList<QAccessibleInterface*> inputs;
    inputsUnder(accessible(window), inputs);
    QStringList labelTexts;
    for (const QLabel* l : window->findChildren<QLabel*>()) labelTexts << withoutColon(l->text());

    QHash<QAccessible::Role, QHash<QString, QString>> seen;
    for (QAccessibleInterface* a : inputs) {
        auto* w = qobject_cast<QWidget*>(a->object());
        if (!w) {
            faults << QStringLiteral("an input control that is not a widget");
            continue;
        }
        const QString id = w->objectName().isEmpty()
                               ? QString::fromLatin1(w->metaObject()->className())
                               : w->objectName();
        const QString name = a->text(QAccessible::Name);
        auto fault = [&](const QString& what) {
            faults << id + QStringLiteral(" (\"") + name + QStringLiteral("\"): ") + what;
        };
        if (name.trimmed().isEmpty()) {
            fault(QStringLiteral("no name"));
            continue;
        }
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto* g = qobject_cast<QGroupBox*>(p); g && g->title() == name) {
                fault(QStringLiteral("named after its group"));
            }
        }
        const QString value = a->text(QAccessible::Value);
        if (!value.isEmpty() && value == name) fault(QStringLiteral("named by its value"));

        QString shown;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text().remove(QLatin1Char('&'));
        const bool textless = qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                              qobject_cast<QAbstractSlider*>(w) ||
                              qobject_cast<QAbstractSpinBox*>(w) ||
                              qobject_cast<QPlainTextEdit*>(w);
        if (!shown.isEmpty() && !name.startsWith(shown)) {
            fault(QStringLiteral("does not begin with its text \"") + shown + QLatin1Char('"'));
        }
        if (auto* list = qobject_cast<QComboBox*>(w->parentWidget())) {
            if (name != accessible(list)->text(QAccessible::Name)) {
                fault(QStringLiteral("not the name of its list"));
            }
        } else if (const QLabel* label = textless ? labelBeside(w) : nullptr) {
            const QString caption = withoutColon(label->text());
            const bool twice = labelTexts.count(caption) > 1;
            if (twice ? !name.startsWith(caption + QLatin1Char(' ')) : name != caption) {
                fault(QStringLiteral("not named after its label \"") + label->text() +
                      QLatin1Char('"'));
            }
        }
        // Told apart by their names, and so by their labels too.
        const QString spoken = spokenName(a);
        if (spoken != name) fault(QStringLiteral("its label reads \"") + spoken + QLatin1Char('"'));
        const QString before = seen[a->role()].value(name);
        if (!before.isEmpty()) fault(QStringLiteral("heard like ") + before);
        seen[a->role()].insert(name, id);
    }
    return faults;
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

    // A screen reader tells every control of each window apart, by the
    // label beside it or by what it does.
    void everyControlNamedApart_data() {
        QTest::addColumn<QString>("window");
        for (const char* w : {"Form1", "Opts", "Result", "Auth", "Historique"}) {
            QTest::newRow(w) << QString::fromLatin1(w);
        }
    }
    void everyControlNamedApart() {
        QFETCH(QString, window);
        // The history window is made at its first opening.
        program->windows->showHistory();
        QWidget* windows[] = {ulz::ui::Form1, ulz::ui::Opts, ulz::ui::Result, ulz::ui::Auth,
                              program->windows->history.get()};
        QWidget* w = nullptr;
        for (QWidget* candidate : windows) {
            if (candidate->objectName() == window) w = candidate;
        }
        QVERIFY(w);
        const QStringList faults = namingFaults(w);
        for (const QString& f : faults) qWarning().noquote() << f;
        QVERIFY2(faults.isEmpty(), "controls a screen reader cannot tell apart");
    }

    // Every list tells a screen reader what it is and which entry it
    // shows: its name, and its entry as its value, as its text and as the
    // one selected line of its pop-up, also once another entry is chosen.
    void everyListSaysItsEntry() {
        // A program whose every list has entries.
        program = std::make_unique<GuiProgram>();
        writeFile(program->dir.filePath(QStringLiteral("config.ini")),
                  "[ping]\r\n1=3\r\n2=192.0.2.10\r\n3=192.0.2.20\r\n4=192.0.2.30\r\n"
                  "[ftp]\r\n0=2\r\n1=fic1M\r\n2=fic2M\r\n"
                  "[forfait]\r\n0=2\r\n1=ADSL 512/128\r\n2=ADSL 1024/256\r\n"
                  "[vdown]\r\n1=512000\r\n2=1024000\r\n[vup]\r\n1=128000\r\n2=256000\r\n"
                  "[modembr]\r\n0=2\r\n1=Modem USB\r\n2=Modem Ethernet\r\n"
                  "[modemhr]\r\n0=2\r\n1=Modem USB\r\n2=Routeur Ethernet\r\n");
        program->interfaces.rows = threeInterfaces();
        program->start();
        program->windows->showHistory();
        QList<QComboBox*> lists;
        for (QWidget* w :
             {static_cast<QWidget*>(ulz::ui::Form1), static_cast<QWidget*>(ulz::ui::Opts),
              static_cast<QWidget*>(program->windows->history.get())}) {
            lists += w->findChildren<QComboBox*>();
        }
        QStringList names;
        for (QComboBox* list : lists) {
            QAccessibleInterface* a = accessible(list);
            names << a->text(QAccessible::Name);
        }
        for (const char* name :
             {"Fichier", "Interface", "Hôte", "Région", "Modem", "Forfait", "Adresses IP"}) {
            QVERIFY2(names.contains(QString::fromUtf8(name)), name);
        }

        // What a screen reader learns of the entry of `list`.
        const auto checkEntry = [](QComboBox* list) {
            QAccessibleInterface* a = accessible(list);
            const QString name = a->text(QAccessible::Name);
            const QString entry = list->currentText();
            QVERIFY2(!entry.isEmpty(), qPrintable(name));
            QVERIFY2(name != entry, qPrintable(name));
            QCOMPARE(a->text(QAccessible::Value), entry);
            QAccessibleTextInterface* text = a->textInterface();
            QVERIFY2(text, qPrintable(name + QStringLiteral(": no text")));
            QCOMPARE(text->text(0, text->characterCount()), entry);
            QStringList selected;
            QAccessibleInterface* popup = a->child(0);
            QVERIFY(popup);
            for (int i = 0; i < popup->childCount(); ++i) {
                QAccessibleInterface* line = popup->child(i);
                if (line && line->state().selected) selected << line->text(QAccessible::Name);
            }
            QCOMPARE(selected, QStringList{entry});
        };
        // A list without a saved choice (the region) shows no entry until one is chosen.
        for (QComboBox* list : lists) {
            if (list->currentIndex() < 0) list->setCurrentIndex(0);
        }
        for (QComboBox* list : lists) {
            checkEntry(list);
            if (QTest::currentTestFailed()) return;
        }
        for (const char* name : {"cbIf", "host"}) {
            auto* list = widget<QComboBox>(name);
            list->setCurrentIndex((list->currentIndex() + 1) % list->count());
            checkEntry(list);
            if (QTest::currentTestFailed()) return;
        }
        auto* plan = childOf<QComboBox>(ulz::ui::Opts, "cbForfait");
        plan->setCurrentIndex((plan->currentIndex() + 1) % plan->count());
        checkEntry(plan);
    }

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
