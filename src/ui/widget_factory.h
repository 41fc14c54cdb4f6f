// Small helpers that place named controls at fixed positions, the way the
// windows are laid out.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

namespace ulz::ui {

QFont programFont();  // the windows' text font: MS Sans Serif or its stand-in, 11 px
QFont logoFont(const QString& family, int pixelHeight, bool bold, bool italic);

// Set on a label, check box or radio button that takes the width of its text
// whenever the text changes.
inline constexpr const char* kAutoSizeProperty = "ulzAutoSize";

// A label at (x, y); without a width it is auto-size (see kAutoSizeProperty).
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w = -1,
                  int h = -1);
// An auto-size label, 13 px high, for a figure the program rewrites while a
// test runs (see FigureLabel).
QLabel* makeFigure(QWidget* parent, const char* name, int x, int y);
// The label that shows a graph's picture, on the white of its frame, which
// it covers: a new picture repaints the label alone.
QLabel* makeGraph(QWidget* parent, const char* name, int x, int y, int w, int h);
QPushButton* makeButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                        bool bold = false);
// A 25 x 25 button with the help glyph. A screen reader calls it
// "Aide : " followed by `subject`, what its help explains.
QPushButton* makeHelpButton(QWidget* parent, const char* name, int x, int y,
                            const QString& subject);
// A list that cannot be typed in shows its current line cut to the box with
// an ellipsis (see ElidingComboBox). A screen reader hears the name it is
// given (see accessible_combo_box.h).
QComboBox* makeCombo(QWidget* parent, const char* name, bool editable, int x, int y, int w);
QSlider* makeTrackBar(QWidget* parent, const char* name, int tickInterval,
                      QSlider::TickPosition ticks, int x, int y, int w, int h = 24);
// Check boxes and radio buttons are auto-size.
QCheckBox* makeCheckBox(QWidget* parent, const char* name, int x, int y);
QRadioButton* makeRadio(QWidget* parent, const char* name, int x, int y);
// Names a control that shows no text of its own (list, edit, track bar)
// after the label on its left, for screen readers: the label becomes its
// buddy, which they read as the labelled-by relation, and the control's
// accessible name is the label's text without its colon ("Hôte :" gives
// "Hôte"). Where a window holds the same label twice, `twin` follows that
// text in the names of both the control and the label ("Echelle H ping"), so
// that a reader of either the name or the label tells the two apart. The
// edit of a list one can type in carries the list's name.
void nameAfterLabel(QLabel* label, QWidget* control, const QString& twin = {});
QGroupBox* makeGroup(QWidget* parent, const char* name, int x, int y, int w, int h);
// A white rectangle with a black outline (the frame of a graph or a strip).
QFrame* makeShape(QWidget* parent, const char* name, int x, int y, int w, int h);
QTimer* makeTimer(QObject* parent, const char* name);
// The three logo labels "Ulvek", "LineZelk", "2002" at the window's top left.
void makeLogo(QWidget* parent);

}  // namespace ulz::ui
