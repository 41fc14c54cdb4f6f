// The user's side of ControlBinder: from a widget's signal to the model and
// the window's handler. Change signals are listened to, not only the
// keyboard and mouse ones, so that a value set through the accessibility
// interface is an event too; the binder's own sets are made with the
// widget's signals blocked, so they never come back as events.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include "ui/control_binder.h"
#include "ui/program_windows.h"

namespace ulz::ui {
namespace {

template <class W>
W* widgetOf(QObject* o, const char* name) {
    auto* w = qobject_cast<W*>(o);
    if (!w) throw std::logic_error(std::string("widget of the wrong kind: ") + name);
    return w;
}

void requireHandler(const char* name, const std::function<void()>& h) {
    if (!h) throw std::logic_error(std::string("no handler for ") + name);
}

}  // namespace

// ProgramWindows::run shows an exception escaping the handler in the error
// box and mirrors every window's models back onto the widgets. The callables
// reach the core through references, never through a `this` captured by a
// nested lambda: g++ 12's vptr sanitizer misreads such a `this` as the outer
// closure and reports a false error. So the slots below capture the binder,
// and what they hand to run() captures only the model and the value.
void ControlBinder::run(const std::function<void()>& write, const Handler& handler) {
    windows_.run([&write, &handler] {
        write();
        if (handler) handler();
    });
}

void ControlBinder::listen(QObject* o, const char* name, ComboBox& m, Handler h) {
    auto* w = widgetOf<QComboBox>(o, name);
    if (!w->isEditable()) {
        QObject::connect(w, &QComboBox::currentIndexChanged, &context_,
                         [this, &m, h](int index) { run([&m, index] { m.select(index); }, h); });
        return;
    }
    // An editable list changes its text and its selection in two signals,
    // in an order that depends on how the user made the change. Both read
    // the whole state: a new text is the change event; a selection that
    // keeps the text (a duplicate entry, Enter on a listed text) only moves
    // the model's selection.
    auto changed = [this, w, &m, h] {
        const std::string text = w->currentText().toStdString();
        const int current = w->currentIndex();
        const int index = current >= 0 && w->itemText(current) == w->currentText()
                              ? current
                              : w->findText(w->currentText());
        if (text != m.text) {
            run(
                [&m, &text, index] {
                    m.text = text;
                    m.itemIndex = index;
                },
                h);
        } else if (index != m.itemIndex) {
            run([&m, index] { m.itemIndex = index; }, {});
        }
    };
    QObject::connect(w, &QComboBox::editTextChanged, &context_, changed);
    QObject::connect(w, &QComboBox::currentIndexChanged, &context_, changed);
}

void ControlBinder::listen(QObject* o, const char* name, Edit& m, Handler h) {
    // Typed, pasted, undone or set through the accessibility interface.
    QObject::connect(widgetOf<QLineEdit>(o, name), &QLineEdit::textChanged, &context_,
                     [this, &m, h](const QString& text) {
                         run([&m, value = text.toStdString()] { m.text = value; }, h);
                     });
}

void ControlBinder::listen(QObject* o, const char* name, TrackBar& m, Handler h) {
    QObject::connect(widgetOf<QSlider>(o, name), &QSlider::valueChanged, &context_,
                     [this, &m, h](int value) { run([&m, value] { m.position = value; }, h); });
}

void ControlBinder::listen(QObject* o, const char* name, CheckBox& m, Handler h) {
    QObject::connect(widgetOf<QCheckBox>(o, name), &QCheckBox::toggled, &context_,
                     [this, &m, h](bool on) { run([&m, on] { m.checked = on; }, h); });
}

void ControlBinder::listen(QObject* o, const char* name, RadioButton& m, Handler h) {
    auto* w = widgetOf<QRadioButton>(o, name);
    radios_.emplace_back(w, &m);
    // The button that became checked speaks for its group; the unchecking of
    // the one it replaces raises nothing of its own.
    QObject::connect(w, &QRadioButton::toggled, &context_, [this, w, &m, h](bool on) {
        if (!on) return;
        const std::vector<RadioButton*> partners = partnersOf(w);
        run(
            [&m, &partners] {
                for (RadioButton* p : partners) p->checked = false;
                m.checked = true;
            },
            h);
    });
}

std::vector<RadioButton*> ControlBinder::partnersOf(const QWidget* radio) const {
    std::vector<RadioButton*> partners;
    for (const auto& [w, model] : radios_) {
        if (w != radio && w->parentWidget() == radio->parentWidget()) partners.push_back(model);
    }
    return partners;
}

void ControlBinder::listen(QObject* o, const char* name, Button&, Handler h) {
    requireHandler(name, h);
    QObject::connect(widgetOf<QPushButton>(o, name), &QPushButton::clicked, &context_,
                     [this, h] { run([] {}, h); });
}

void ControlBinder::listen(QObject* o, const char* name, BitButton&, Handler h) {
    requireHandler(name, h);
    QObject::connect(widgetOf<QPushButton>(o, name), &QPushButton::clicked, &context_,
                     [this, h] { run([] {}, h); });
}

void ControlBinder::listen(QObject* o, const char* name, Timer&, Handler h) {
    requireHandler(name, h);
    QObject::connect(widgetOf<QTimer>(o, name), &QTimer::timeout, &context_,
                     [this, h] { run([] {}, h); });
}

void ControlBinder::listenCommand(const char* name, Handler h) {
    requireHandler(name, h);
    QObject* o = find(name);
    if (!o) throw std::logic_error(std::string("no widget named ") + name);
    auto fire = [this, h] { run([] {}, h); };
    if (auto* button = qobject_cast<QAbstractButton*>(o)) {
        QObject::connect(button, &QAbstractButton::clicked, &context_, fire);
    } else if (auto* action = qobject_cast<QAction*>(o)) {
        QObject::connect(action, &QAction::triggered, &context_, fire);
    } else if (auto* timer = qobject_cast<QTimer*>(o)) {
        QObject::connect(timer, &QTimer::timeout, &context_, fire);
    } else {
        throw std::logic_error(std::string("no user event for a handler: ") + name);
    }
}

}  // namespace ulz::ui
