// A drop-down list whose closed box shows as much of the current line as fits,
// cut at the right with an ellipsis, rather than clipped mid-character: an
// interface line ("eth0 (Ethernet, 52:54:00:12:34:56)") keeps its name in
// view in a narrow box. The open list is as wide as its widest line (Qt
// widens it so), where the line reads whole.
#pragma once

#include <QComboBox>

namespace ulz::ui {

class ElidingComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // The current line as the closed box draws it.
    QString shownText() const;
    // The width of the text field of the closed box.
    int textFieldWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ulz::ui
