#include "ui/control_binder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <utility>

#include "ui/accessible_combo_box.h"
#include "ui/figure_label.h"
#include "ui/widget_factory.h"

namespace ulz::ui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The width a plain label needs for its text. Measured here in one pass:
// QLabel's size hint lays the text out three times, and an analysis rewrites
// its figures ten times a second.
int plainTextWidth(const QLabel* w) {
    const QFontMetricsF metrics(w->font(), w);
    qreal widest = 0;
    for (const QString& line : w->text().split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const QMargins m = w->contentsMargins();
    return qCeil(widest) + m.left() + m.right() + 2 * w->margin();
}

// An auto-size control takes the width its text needs, from its left edge.
// A label keeps a fixed size in between (see ControlBinder::bind).
void fitAutoSize(QLabel* w) {
    // A figure measures its text the way it draws it, without shaping.
    auto* figure = qobject_cast<FigureLabel*>(w);
    const std::optional<int> width = figure ? figure->textWidth() : std::nullopt;
    int fitted = width ? *width : plainTextWidth(w);
    // A figure wider than its room is drawn narrowed inside it.
    if (const std::optional<int> room = figure ? figure->room() : std::nullopt) {
        fitted = std::min(fitted, *room);
    }
    w->setFixedSize(fitted, w->height());
}

void fitAutoSize(QAbstractButton* w) {
    w->resize(w->sizeHint().width(), w->height());
}

// Compares the widget's own state: a child of a disabled group reads as
// disabled although its own flag is set.
void setEnabled(QWidget* w, bool enabled) {
    if (w->testAttribute(Qt::WA_ForceDisabled) == enabled) w->setEnabled(enabled);
}

template <class W>
W* as(QObject* o) {
    auto* w = qobject_cast<W*>(o);
    if (!w) throw std::logic_error("widget of the wrong kind: " + o->objectName().toStdString());
    return w;
}

// Writes a caption that only the program changes: the last one written
// stands for the widget's.
template <class Set>
void syncCaption(bool& applied, std::string& last, const std::string& caption,
                 const QString& current, Set&& set) {
    if (applied && last == caption) return;
    const QString text = q(caption);
    if (current != text) set(text);
    last = caption;
}

// Writes a text that the user can change too: skipped only when neither the
// model nor the widget moved since the last write.
template <class Set>
void syncTypedText(ControlBinder::TextState& state, const std::string& text, const QString& current,
                   Set&& set) {
    if (state.applied && state.text == text && state.shown == current) return;
    const QString wanted = q(text);
    state.shown = current;
    if (current != wanted) state.shown = set(wanted);
    state.text = text;
    state.applied = true;
}

}  // namespace

ControlBinder::ControlBinder(QWidget* root, ProgramWindows& windows) : windows_(windows) {
    for (QObject* o : root->findChildren<QObject*>()) {
        if (!o->objectName().isEmpty() && !objects_.contains(o->objectName())) {
            objects_.insert(o->objectName(), o);
        }
    }
}

ControlBinder::Bound& ControlBinder::boundAt(std::size_t index, const char* name) {
    if (index >= bound_.size()) bound_.resize(index + 1);
    Bound& b = bound_[index];
    if (b.name == name) return b;
    b = Bound{};
    b.name = name;
    b.object = find(name);
    if (!b.object) throw std::logic_error(std::string("no widget named ") + name);
    b.autoSize = b.object->property(kAutoSizeProperty).toBool();
    if (auto* label = qobject_cast<QLabel*>(b.object)) {
        // The models' captions are plain texts, never markup.
        label->setTextFormat(Qt::PlainText);
        // A label of fixed size asks its parent for no new layout when its
        // text changes: only its own rectangle is painted again.
        if (label->minimumSize() != label->maximumSize()) label->setFixedSize(label->size());
    }
    return b;
}

void ControlBinder::apply(Bound& b, const Label& m) {
    // Only the program writes a label: one the model has not changed since
    // needs no call on the widget. Most of them, at every tick.
    if (b.applied && b.text == m.caption && b.fontColor == m.fontColor && b.enabled == m.enabled)
        return;
    auto* w = as<QLabel>(b.object);
    syncCaption(b.applied, b.text, m.caption, w->text(), [&](const QString& text) {
        w->setText(text);
        if (b.autoSize) fitAutoSize(w);
    });
    if (b.fontColor != m.fontColor) {
        QPalette p;  // nothing set: the label follows its parent's colours
        if (m.fontColor) {
            p.setColor(QPalette::WindowText,
                       QColor(m.fontColor->r, m.fontColor->g, m.fontColor->b));
        }
        w->setPalette(p);
        b.fontColor = m.fontColor;
    }
    setEnabled(w, m.enabled);
    b.enabled = m.enabled;
    b.applied = true;
}

void ControlBinder::apply(Bound& b, const Button& m) {
    if (b.applied && b.text == m.caption && b.enabled == m.enabled) return;
    auto* w = as<QPushButton>(b.object);
    syncCaption(b.applied, b.text, m.caption, w->text(),
                [w](const QString& text) { w->setText(text); });
    setEnabled(w, m.enabled);
    b.enabled = m.enabled;
    b.applied = true;
}

void ControlBinder::apply(Bound& b, const BitButton& m) {
    setEnabled(as<QPushButton>(b.object), m.enabled);
}

void ControlBinder::apply(Bound& b, const CheckBox& m) {
    auto* w = as<QCheckBox>(b.object);
    const QSignalBlocker block(w);
    syncCaption(b.applied, b.text, m.caption, w->text(), [&](const QString& text) {
        w->setText(text);
        if (b.autoSize) fitAutoSize(w);
    });
    if (w->isChecked() != m.checked) w->setChecked(m.checked);
    setEnabled(w, m.enabled);
    b.applied = true;
}

void ControlBinder::apply(Bound& b, const RadioButton& m) {
    auto* w = as<QRadioButton>(b.object);
    const QSignalBlocker block(w);
    syncCaption(b.applied, b.text, m.caption, w->text(), [&](const QString& text) {
        w->setText(text);
        if (b.autoSize) fitAutoSize(w);
    });
    if (w->isChecked() != m.checked) w->setChecked(m.checked);
    setEnabled(w, m.enabled);
    b.applied = true;
}

void ControlBinder::apply(Bound& b, const ComboBox& m) {
    auto* w = as<QComboBox>(b.object);
    const QSignalBlocker block(w);
    // Only the program changes the items.
    if (!b.applied || b.lines != m.items) {
        bool same = w->count() == static_cast<int>(m.items.size());
        for (int i = 0; same && i < w->count(); ++i) {
            same = w->itemText(i) == q(m.items[static_cast<std::size_t>(i)]);
        }
        if (!same) {
            w->clear();
            for (const auto& item : m.items) w->addItem(q(item));
        }
        b.lines = m.items;
    }
    if (w->isEditable()) {
        // Typing leaves the selection alone; only a selection made by the
        // program moves it, so the caret stays where the user types.
        if (m.itemIndex >= 0 && w->currentIndex() != m.itemIndex) w->setCurrentIndex(m.itemIndex);
        syncTypedText(b.typed, m.text, w->currentText(), [w](const QString& text) {
            w->setEditText(text);
            return w->currentText();
        });
    } else if (w->currentIndex() != m.itemIndex) {
        w->setCurrentIndex(m.itemIndex);
    }
    // The list's signals were blocked: its accessible side learns of the entry here.
    selectCurrentLine(w);
    setEnabled(w, m.enabled);
    b.applied = true;
}

void ControlBinder::apply(Bound& b, const Edit& m) {
    auto* w = as<QLineEdit>(b.object);
    const QSignalBlocker block(w);
    syncTypedText(b.typed, m.text, w->text(), [w](const QString& text) {
        w->setText(text);
        return w->text();
    });
    setEnabled(w, m.enabled);
}

void ControlBinder::apply(Bound& b, const TrackBar& m) {
    auto* w = as<QSlider>(b.object);
    const QSignalBlocker block(w);
    if (w->minimum() != m.min || w->maximum() != m.max) w->setRange(m.min, m.max);
    if (w->value() != m.position) w->setValue(m.position);
    setEnabled(w, m.enabled);
}

void ControlBinder::apply(Bound& b, const GroupBox& m) {
    if (b.applied && b.text == m.caption && b.enabled == m.enabled) return;
    auto* w = as<QGroupBox>(b.object);
    syncCaption(b.applied, b.text, m.caption, w->title(),
                [w](const QString& text) { w->setTitle(text); });
    setEnabled(w, m.enabled);
    b.enabled = m.enabled;
    b.applied = true;
}

void ControlBinder::apply(Bound& b, const Timer& m) {
    auto* t = as<QTimer>(b.object);
    if (t->interval() != m.intervalMs) t->setInterval(m.intervalMs);
    if (t->isActive() != m.enabled) {
        if (m.enabled) {
            t->start();
        } else {
            t->stop();
        }
    }
}

void ControlBinder::apply(Bound& b, const MemoLines& m) {
    auto* w = as<QPlainTextEdit>(b.object);
    // The memo is read-only: the lines last written are its text.
    if (b.applied && b.lines == m.lines) return;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(m.lines.size()));
    for (const auto& line : m.lines) lines << q(line);
    const QString text = lines.join(QLatin1Char('\n'));
    if (w->toPlainText() != text) w->setPlainText(text);
    b.lines = m.lines;
    b.applied = true;
}

void ControlBinder::apply(Bound& b, const Canvas& m) {
    auto* w = as<QLabel>(b.object);
    // The picture is copied only when it changed since the last one shown.
    if (b.applied && b.revision == m.revision()) return;
    // The canvas's rows of red, green, blue bytes are an RGB888 image as they
    // stand: Qt's own conversion makes the pixmap from them, without a copy
    // pixel by pixel here.
    static_assert(sizeof(Rgb) == 3 && alignof(Rgb) == 1);
    const QImage image(reinterpret_cast<const uchar*>(m.pixels().data()), m.width(), m.height(),
                       static_cast<qsizetype>(m.width()) * 3, QImage::Format_RGB888);
    // The label's fixed size (see bind) keeps this to a repaint of its own rectangle.
    w->setPixmap(QPixmap::fromImage(image));
    b.revision = m.revision();
    b.applied = true;
}

}  // namespace ulz::ui
