// Binds the core's control models to the widgets of one window, found by
// object name, in both directions: after every event it mirrors the models
// onto the widgets, touching only what changed; and every user action on a
// widget writes its model, then runs the window's handler for that control.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/canvas.h"
#include "core/controls.h"

namespace ulz::ui {

class ProgramWindows;

// One line of a window's event table: a control's object name and the core
// handler its user action runs. An empty handler lets the control's model
// follow the user with no handler to run.
template <class Form>
struct EventEntry {
    const char* name;
    std::function<void(Form&)> handler;
};

template <class Form>
using EventTable = std::vector<EventEntry<Form>>;

class ControlBinder {
public:
    // Indexes the named children of `root`; call once the window is built.
    // User events reach the core through `windows`.
    ControlBinder(QWidget* root, ProgramWindows& windows);

    template <class Controls>
    void sync(Controls& controls) {
        std::size_t next = 0;
        controls.forEachControl([this, &next](const char* name, auto& control) {
            apply(boundAt(next++, name), control);
        });
    }

    // Throws when a control of the model has no widget of that name.
    template <class Controls>
    void verify(Controls& controls) {
        controls.forEachControl([this](const char* name, auto&) {
            if (!find(name)) throw std::logic_error(std::string("no widget named ") + name);
        });
    }

    QObject* find(const char* name) const { return objects_.value(QString::fromLatin1(name)); }

    // A text the user can change as well as the program: the model's text
    // last written and the widget's text right after.
    struct TextState {
        bool applied = false;
        std::string text;
        QString shown;
    };

    // Connects the user's side of the window. Every input control of the
    // model (list, edit, track bar, check box, radio button) writes its model
    // when its value changes, then runs the handler the table names for it;
    // buttons, timers, and the menu actions and other buttons of the table run
    // their handler. The values the binder itself shows raise nothing, so
    // only the user's changes, typed, clicked or made through the
    // accessibility interface, become events. Throws on a name without a
    // widget, a handler for a control that raises no event, a name listed
    // twice, and a button or timer of the model left without a handler.
    template <class Form>
    void bind(Form& form, const EventTable<Form>& table) {
        verify(form);
        std::vector<bool> used(table.size(), false);
        auto handlerOf = [&form, &table, &used](const char* name) -> Handler {
            Handler found;
            for (std::size_t i = 0; i < table.size(); ++i) {
                if (std::strcmp(table[i].name, name) != 0) continue;
                if (used[i] || found)
                    throw std::logic_error(std::string("two handlers for ") + name);
                used[i] = true;
                // The core is reached through a reference; see run().
                if (table[i].handler) found = [&form, h = table[i].handler] { h(form); };
            }
            return found;
        };
        form.forEachControl([this, &handlerOf](const char* name, auto& control) {
            listen(find(name), name, control, handlerOf(name));
        });
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (!used[i]) listenCommand(table[i].name, handlerOf(table[i].name));
        }
    }

private:
    using Handler = std::function<void()>;

    // The one path of a user event: writes the model, runs the handler.
    void run(const std::function<void()>& write, const Handler& handler);

    void listen(QObject* o, const char* name, ComboBox& m, Handler h);
    void listen(QObject* o, const char* name, Edit& m, Handler h);
    void listen(QObject* o, const char* name, TrackBar& m, Handler h);
    void listen(QObject* o, const char* name, CheckBox& m, Handler h);
    void listen(QObject* o, const char* name, RadioButton& m, Handler h);
    void listen(QObject* o, const char* name, Button& m, Handler h);
    void listen(QObject* o, const char* name, BitButton& m, Handler h);
    void listen(QObject* o, const char* name, Timer& m, Handler h);
    // Labels, groups, memos and pictures raise no user event.
    template <class Model>
    void listen(QObject*, const char* name, const Model&, const Handler& h) {
        if (h) throw std::logic_error(std::string("no user event for a handler: ") + name);
    }
    // A button, menu action or timer named in the table but not in the model.
    void listenCommand(const char* name, Handler h);
    // Radio buttons of one parent exclude each other.
    std::vector<RadioButton*> partnersOf(const QWidget* radio) const;

    // A control's widget and what was last written to it. A sync runs ten
    // times a second during an analysis: a model that has not changed since
    // is recognised here without converting its texts or asking the widget.
    // Texts the user can change (edits, an editable list's text) are checked
    // against the widget as well.
    struct Bound {
        const char* name = nullptr;  // the model's name, the same literal at every sync
        QObject* object = nullptr;
        bool applied = false;          // the model was mirrored once since the binding
        bool autoSize = false;         // see kAutoSizeProperty
        bool enabled = false;          // state last written, for controls only the program changes
        std::string text;              // caption or title last written
        TextState typed;               // edit text
        std::optional<Rgb> fontColor;  // empty: the parent's colours
        std::vector<std::string> lines;  // list items or memo lines last written
        std::uint64_t revision = 0;      // canvas revision last drawn
    };

    // The binding of the index-th control a sync visits, made at its first visit.
    Bound& boundAt(std::size_t index, const char* name);

    static void apply(Bound& b, const Label& m);
    static void apply(Bound& b, const Button& m);
    static void apply(Bound& b, const BitButton& m);
    static void apply(Bound& b, const CheckBox& m);
    static void apply(Bound& b, const RadioButton& m);
    static void apply(Bound& b, const ComboBox& m);
    static void apply(Bound& b, const Edit& m);
    static void apply(Bound& b, const TrackBar& m);
    static void apply(Bound& b, const GroupBox& m);
    static void apply(Bound& b, const Timer& m);
    static void apply(Bound& b, const MemoLines& m);
    static void apply(Bound& b, const Canvas& m);

    QHash<QString, QObject*> objects_;
    ProgramWindows& windows_;
    // The receiver of every connection made by bind(): they end with the
    // binder, before the window's widgets go.
    QObject context_;
    std::vector<std::pair<const QWidget*, RadioButton*>> radios_;
    std::vector<Bound> bound_;
};

}  // namespace ulz::ui
