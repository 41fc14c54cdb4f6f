#include "ui/figure_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QtMath>

namespace ulz::ui {

FigureLabel::FigureLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    // A new size comes with a new text, which repaints the whole label; the
    // parent then only paints the strip a narrower figure leaves, not the
    // label's whole former rectangle.
    setAttribute(Qt::WA_StaticContents);
}

bool FigureLabel::drawsItself() const {
    return textFormat() == Qt::PlainText && !wordWrap() && frameWidth() == 0 && indent() <= 0 &&
           pixmap().isNull() && !text().contains(QLatin1Char('\n'));
}

const QFont& FigureLabel::figureFont() const {
    if (!figureFont_) {
        QFont f = font();
        f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
        figureFont_ = f;
    }
    return *figureFont_;
}

std::optional<int> FigureLabel::textWidth() const {
    if (!drawsItself()) return std::nullopt;
    const QFontMetricsF metrics(figureFont(), this);
    const QMargins m = contentsMargins();
    return qCeil(metrics.horizontalAdvance(text())) + m.left() + m.right() + 2 * margin();
}

void FigureLabel::paintEvent(QPaintEvent* event) {
    // Anything but one line of plain text is QLabel's.
    if (!drawsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    const QFont& f = figureFont();
    const QFontMetricsF metrics(f, this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const qreal height = metrics.ascent() + metrics.descent();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = area.left();
    if (align & (Qt::AlignRight | Qt::AlignHCenter)) {
        const qreal width = metrics.horizontalAdvance(text());
        x += align & Qt::AlignRight ? area.width() - width : (area.width() - width) / 2;
    }
    qreal y = area.top();
    if (align & Qt::AlignBottom) y = area.top() + area.height() - height;
    if (align & Qt::AlignVCenter) y = area.top() + (area.height() - height) / 2;
    QPainter painter(this);
    painter.setFont(f);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(QPointF(x, y + metrics.ascent()), text());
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
    if (event->type() == QEvent::FontChange) figureFont_.reset();
    QLabel::changeEvent(event);
}

}  // namespace ulz::ui
