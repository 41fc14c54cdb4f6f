// A label for a figure that the program rewrites while a test runs. It lays
// its text out once per change and keeps the glyphs: the width an auto-size
// label takes and every paint reuse that layout, where QLabel lays the text
// out again at each size query and each paint. It paints its own background
// (its parent's colour), so a new figure repaints the label alone.
#pragma once

#include <QLabel>
#include <QStaticText>

namespace ulz::ui {

class FigureLabel : public QLabel {
    Q_OBJECT
public:
    explicit FigureLabel(QWidget* parent = nullptr);

    // The width the current text needs, margins included.
    int textWidth();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether this label draws itself: a single line of plain text.
    bool drawsItself() const;
    const QStaticText& laidOut();

    QStaticText layout_;
    QString layoutText_;
    QFont layoutFont_;
};

}  // namespace ulz::ui
