// A label for a figure that the program rewrites while a test runs. Unless it
// is drawn over something that must show (Background::Transparent), it paints
// its own background (its parent's colour), so a new figure repaints the label
// alone, not the group box under it; and it draws its line of text from the
// baseline, without QLabel's rectangle layout, which breaks the text into
// lines again at every paint.
//
// It draws its text from the glyphs of its characters, kept once looked up,
// placed by their advances with the font's kerning between neighbours: what
// Qt's shaping gives Latin text in the fonts the windows use, without running
// Qt's text layout and HarfBuzz for every new figure (an analysis rewrites six
// of them ten times a second). Other texts go through Qt's layout.
#pragma once

#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <array>
#include <optional>

namespace ulz::ui {

class FigureLabel : public QLabel {
    Q_OBJECT
public:
    // An opaque figure paints its own background; a transparent one lets
    // what lies under it show (a rate written over a band or a graph).
    enum class Background { Opaque, Transparent };

    explicit FigureLabel(QWidget* parent = nullptr, Background background = Background::Opaque);

    // The width its text needs, margins included, as QLabel measures one line
    // of plain text; empty for anything else.
    std::optional<int> textWidth() const;

    // The most width an auto-size figure may take where it stands (up to the
    // next figure or its group's frame); none by default. A text wider than
    // the label, a fast line's figure, is drawn narrowed to fit rather than
    // cut: every digit stays on show.
    void setRoom(int width) { room_ = width; }
    std::optional<int> room() const { return room_; }
    // The horizontal scale the text is drawn at: 1, or less when narrowed.
    qreal squeeze() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Whether the text is one line of plain text, drawn here rather than by QLabel.
    bool drawsItself() const;
    // The glyphs of the text side by side from x = 0 on the baseline, and the
    // advance of the whole line; empty when a character is not one kept here.
    struct Line {
        QGlyphRun run;
        qreal advance = 0;
    };
    std::optional<Line> line() const;
    std::optional<Line> layOut(const QString& text) const;

    // The glyph of one character of the font, once looked up.
    struct Glyph {
        quint32 index = 0;
        bool known = false;
    };
    // Printable Latin-1 characters: figures, units and French text.
    static constexpr int kGlyphs = 256;

    // The last text's line: the binder measures a new figure, then it is painted.
    struct Laid {
        QString text;
        std::optional<Line> line;
    };
    mutable std::optional<Laid> last_;
    mutable std::optional<QRawFont> rawFont_;
    mutable std::array<Glyph, kGlyphs> glyphs_{};
    std::optional<int> room_;
};

}  // namespace ulz::ui
