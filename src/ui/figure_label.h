// A label for a figure that the program rewrites while a test runs. It paints
// its own background (its parent's colour), so a new figure repaints the label
// alone, not the group box under it; and it draws its line of text from the
// baseline, without QLabel's rectangle layout, which breaks the text into
// lines again at every paint.
//
// Its text is laid out without shaping (QFont::PreferNoShaping): digits, units
// and separators need none, and shaping them through HarfBuzz was the larger
// part of painting a figure; an analysis rewrites six of them ten times a
// second. Without shaping a line is its characters' glyphs side by side, so
// the label keeps each character's glyph and advance once looked up, and
// measures and draws a new figure from them without Qt's text layout.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <array>
#include <optional>

namespace ulz::ui {

class FigureLabel : public QLabel {
    Q_OBJECT
public:
    explicit FigureLabel(QWidget* parent = nullptr);

    // The width its text needs, margins included, as QLabel measures one line
    // of plain text; empty for anything else.
    std::optional<int> textWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Whether the text is one line of plain text, drawn here rather than by QLabel.
    bool drawsItself() const;
    // The label's font, laid out without shaping. Kept between paints: a new
    // QFont would look its font engine up again every time.
    const QFont& figureFont() const;
    // The glyphs of the text side by side from x = 0 on the baseline, and the
    // advance of the whole line; empty when a character is not one kept here.
    struct Line {
        QGlyphRun run;
        qreal advance = 0;
    };
    std::optional<Line> line() const;

    // What one character of the font gives: its glyph and advance.
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
        bool known = false;
    };
    // Printable Latin-1 characters: figures, units and French text.
    static constexpr int kGlyphs = 256;

    mutable std::optional<QFont> figureFont_;
    mutable std::optional<QRawFont> rawFont_;
    mutable std::array<Glyph, kGlyphs> glyphs_{};
};

}  // namespace ulz::ui
