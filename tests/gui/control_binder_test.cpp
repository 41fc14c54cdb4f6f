// ControlBinder's event tables over a small window of its own: what a table
// may name, and the one path an event takes (model, handler, error box).
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <stdexcept>

#include "gui_fixture.h"
#include "ui/control_binder.h"

using namespace ulz::test;

namespace {

// The model the binder reads and writes: forEachControl names each control member, and the three
// counters record how often each handler ran, so the test can check events by number.
struct Controls {
    ulz::Label caption{"Texte"};
    ulz::Button Button1{"OK"};
    ulz::Edit edit;
    int clicks = 0;
    int extraClicks = 0;
    int edits = 0;

    template <class F>
    void forEachControl(F&& f) {
        // The comma operator calls f in the order written, and each name is the object name the
        // matching widget gets in SmallWindow.
        f("caption", caption), f("Button1", Button1), f("edit", edit);
    }
};

// The widgets of Controls, and one button the model does not know.
struct SmallWindow {
    SmallWindow() {
        for (const char* name : {"Button1", "extra"}) {
            (new QPushButton(&root))->setObjectName(QString::fromLatin1(name));
        }
        (new QLabel(&root))->setObjectName(QStringLiteral("caption"));
        (new QLineEdit(&root))->setObjectName(QStringLiteral("edit"));
    }
    // Parent of every widget made in the constructor, so those widgets are destroyed with it.
    QWidget root;
};

void countClick(Controls& c) {
    ++c.clicks;
}

}  // namespace

class ControlBinderTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GuiProgram> program;

private Q_SLOTS:
    void init() {
        program = std::make_unique<GuiProgram>();
        program->start();
    }
    void cleanup() { program.reset(); }

    void tablesThatCannotWorkAreRefused_data() {
        QTest::addColumn<int>("table");
        QTest::newRow("a button without handler") << 0;
        QTest::newRow("a name listed twice") << 1;
        QTest::newRow("a handler on a label") << 2;
        QTest::newRow("a name without widget") << 3;
        QTest::newRow("a command without handler") << 4;
    }
    void tablesThatCannotWorkAreRefused() {
        QFETCH(int, table);
        // Held as a std::function so every table entry below takes the same handler object.
        const std::function<void(Controls&)> h = countClick;
        // Entry i matches data row i: 0 is empty, 1 lists Button1 twice, 2 puts a handler on the
        // caption label, 3 names "absent", which no widget carries, and 4 gives "extra" an empty
        // std::function.
        const ulz::ui::EventTable<Controls> tables[] = {
            {},
            {{"Button1", h}, {"Button1", h}},
            {{"Button1", h}, {"caption", h}},
            {{"Button1", h}, {"absent", h}},
            {{"Button1", h}, {"extra", {}}},
        };
        SmallWindow window;
        Controls controls;
        // Dereferences program->windows, which exists only after init has called start.
        ulz::ui::ControlBinder binder(&window.root, *program->windows);
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 binder.bind(controls, tables[static_cast<std::size_t>(table)]));
    }

    void eventsWriteTheModelThenRunTheHandler() {
        SmallWindow window;
        Controls controls;
        ulz::ui::ControlBinder binder(&window.root, *program->windows);
        // "extra" gets a handler though Controls has no member for it, so bind accepts a name that
        // has a widget and no model field.
        binder.bind(controls, ulz::ui::EventTable<Controls>{
                                  {"Button1",
                                   [](Controls& c) {
                                       // The handler sees the text already in the model.
                                       if (c.edit.text == "boom") throw std::runtime_error("panne");
                                       ++c.clicks;
                                   }},
                                  {"extra", [](Controls& c) { ++c.extraClicks; }},
                                  {"edit", [](Controls& c) { ++c.edits; }},
                              });
        auto* edit = childOf<QLineEdit>(&window.root, "edit");
        // One insert must bring exactly one call of the "edit" handler, hence edits is 1.
        edit->insert(QStringLiteral("été"));  // as a paste does
        QCOMPARE(controls.edit.text, std::string("été"));
        QCOMPARE(controls.edits, 1);
        QTest::mouseClick(childOf<QPushButton>(&window.root, "Button1"), Qt::LeftButton);
        QTest::mouseClick(childOf<QPushButton>(&window.root, "extra"), Qt::LeftButton);
        QCOMPARE(controls.clicks, 1);
        QCOMPARE(controls.extraClicks, 1);

        // What the binder shows raises nothing.
        controls.edit.text = "montré";
        binder.sync(controls);
        QCOMPARE(edit->text(), QStringLiteral("montré"));
        QCOMPARE(controls.edits, 1);

        // An exception escaping the handler is shown in the error box.
        retype(edit, QStringLiteral("boom"));
        QTest::mouseClick(childOf<QPushButton>(&window.root, "Button1"), Qt::LeftButton);
        // The handler threw before its increment, so clicks stays at 1 from the first click.
        QCOMPARE(controls.clicks, 1);
        // messagesShown fills through the message hook that GuiProgram's constructor installs, and
        // the box text is the exception's what().
        QCOMPARE(program->messagesShown.size(), std::size_t{1});
        QCOMPARE(program->messagesShown[0].kind, ulz::ui::MessageKind::Error);
        QCOMPARE(program->messagesShown[0].text, QStringLiteral("panne"));
    }
};

QTEST_MAIN(ControlBinderTest)
#include "control_binder_test.moc"
