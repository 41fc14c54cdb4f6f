#include "ui/figure_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QtMath>
#include <algorithm>

namespace ulz::ui {

FigureLabel::FigureLabel(QWidget* parent, Background background) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    if (background == Background::Opaque) {
        setAutoFillBackground(true);
        // A new size comes with a new text, which repaints the whole label;
        // the parent then only paints the strip a narrower figure leaves, not
        // the label's whole former rectangle.
        setAttribute(Qt::WA_StaticContents);
    }
}

bool FigureLabel::drawsItself() const {
    return textFormat() == Qt::PlainText && !wordWrap() && frameWidth() == 0 && indent() <= 0 &&
           pixmap().isNull() && !text().contains(QLatin1Char('\n'));
}

std::optional<FigureLabel::Line> FigureLabel::line() const {
    const QString current = text();
    if (last_ && last_->text == current) return last_->line;
    last_ = Laid{current, layOut(current)};
    return last_->line;
}

std::optional<FigureLabel::Line> FigureLabel::layOut(const QString& current) const {
    if (!rawFont_) rawFont_ = QRawFont::fromFont(font());
    if (!rawFont_->isValid()) return std::nullopt;
    QList<quint32> indexes;
    indexes.reserve(current.size());
    for (const QChar c : current) {
        const char16_t u = c.unicode();
        // Controls and the soft hyphen are laid out by rule, not by glyph;
        // an f may start a ligature (ff, fi, fl) in some fonts.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xAD || u >= kGlyphs || u == u'f')
            return std::nullopt;
        Glyph& g = glyphs_[u];
        if (!g.known) {
            const QList<quint32> found = rawFont_->glyphIndexesForString(QString(c));
            // A glyph the font lacks comes from another font: Qt's layout finds it.
            if (found.size() != 1 || found.front() == 0) return std::nullopt;
            g.index = found.front();
            g.known = true;
        }
        indexes.push_back(g.index);
    }
    // The advances with the font's kerning between neighbours, as shaping
    // gives them to Latin text.
    const QList<QPointF> advances =
        rawFont_->advancesForGlyphIndexes(indexes, QRawFont::KernedAdvances);
    QList<QPointF> positions;
    positions.reserve(indexes.size());
    qreal x = 0;
    for (const QPointF& advance : advances) {
        positions.push_back(QPointF(x, 0));
        x += advance.x();
    }
    Line l;
    l.run.setRawFont(*rawFont_);
    l.run.setGlyphIndexes(indexes);
    l.run.setPositions(positions);
    l.advance = x;
    return l;
}

std::optional<int> FigureLabel::textWidth() const {
    if (!drawsItself()) return std::nullopt;
    const std::optional<Line> l = line();
    const qreal advance = l ? l->advance : QFontMetricsF(font(), this).horizontalAdvance(text());
    const QMargins m = contentsMargins();
    return qCeil(advance) + m.left() + m.right() + 2 * margin();
}

qreal FigureLabel::squeeze() const {
    if (!drawsItself()) return 1;
    const std::optional<Line> l = line();
    const qreal advance = l ? l->advance : QFontMetricsF(font(), this).horizontalAdvance(text());
    const qreal area = contentsRect().width() - 2 * margin();
    return advance > area && advance > 0 ? std::max<qreal>(area, 0) / advance : 1;
}

void FigureLabel::paintEvent(QPaintEvent* event) {
    // Anything but one line of plain text is QLabel's.
    if (!drawsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    const QFontMetricsF metrics(font(), this);
    const std::optional<Line> l = line();
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const qreal height = metrics.ascent() + metrics.descent();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    // A text wider than the label is narrowed to its width, from its left edge.
    const qreal scale = squeeze();
    qreal x = area.left();
    if (scale == 1 && (align & (Qt::AlignRight | Qt::AlignHCenter))) {
        const qreal width = l ? l->advance : metrics.horizontalAdvance(text());
        x += align & Qt::AlignRight ? area.width() - width : (area.width() - width) / 2;
    }
    qreal y = area.top();
    if (align & Qt::AlignBottom) y = area.top() + area.height() - height;
    if (align & Qt::AlignVCenter) y = area.top() + (area.height() - height) / 2;
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    QPointF baseline(x, y + metrics.ascent());
    if (scale < 1) {
        painter.translate(x, 0);
        painter.scale(scale, 1);
        baseline.setX(0);
    }
    if (l) {
        painter.drawGlyphRun(baseline, l->run);
    } else {
        painter.setFont(font());
        painter.drawText(baseline, text());
    }
}

void FigureLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Static contents stay where they are; a text placed from the right, the
    // centre or the bottom moves with the size.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const bool widthMoves = event->size().width() != event->oldSize().width() &&
                            (align & (Qt::AlignRight | Qt::AlignHCenter));
    const bool heightMoves = event->size().height() != event->oldSize().height() &&
                             (align & (Qt::AlignBottom | Qt::AlignVCenter));
    if (widthMoves || heightMoves) update();
}

void FigureLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        last_.reset();
        rawFont_.reset();
        glyphs_.fill(Glyph{});
    }
    QLabel::changeEvent(event);
}

}  // namespace ulz::ui
