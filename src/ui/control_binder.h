// Mirrors the core's control models onto the widgets of one window, found by
// object name. Called after every event, it touches only what changed.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/canvas.h"
#include "core/controls.h"

namespace ulz::ui {

class ControlBinder {
public:
    // Indexes the named children of `root`; call once the window is built.
    explicit ControlBinder(QWidget* root);

    template <class Controls>
    void sync(Controls& controls) {
        std::size_t next = 0;
        controls.forEachControl(
            [this, &next](const char* name, auto& control) { apply(bind(next++, name), control); });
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

private:
    // A control's widget and what was last written to it. A sync runs ten
    // times a second during an analysis: a model that has not changed since
    // is recognised here without converting its texts or asking the widget.
    // Texts the user can change (edits, an editable list's text) are checked
    // against the widget as well.
    struct Bound {
        const char* name = nullptr;  // the model's name, the same literal at every sync
        QObject* object = nullptr;
        bool applied = false;            // the model was mirrored once since the binding
        bool autoSize = false;           // see kAutoSizeProperty
        std::string text;                // caption or title last written
        TextState typed;                 // edit text
        std::optional<Rgb> fontColor;    // empty: the parent's colours
        std::vector<std::string> lines;  // list items or memo lines last written
        std::uint64_t revision = 0;      // canvas revision last drawn
    };

    // The binding of the index-th control a sync visits, made at its first visit.
    Bound& bind(std::size_t index, const char* name);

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
    std::vector<Bound> bound_;
};

}  // namespace ulz::ui
