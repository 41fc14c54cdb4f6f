// A label for a figure that the program rewrites while a test runs. It paints
// its own background (its parent's colour), so a new figure repaints the label
// alone, not the group box under it; and it draws its line of text from the
// baseline, without QLabel's rectangle layout, which breaks the text into
// lines again at every paint.
#pragma once

#include <QLabel>

namespace ulz::ui {

class FigureLabel : public QLabel {
    Q_OBJECT
public:
    explicit FigureLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ulz::ui
