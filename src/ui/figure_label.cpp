#include "ui/figure_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

namespace ulz::ui {

FigureLabel::FigureLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
}

void FigureLabel::paintEvent(QPaintEvent* event) {
    // Anything but one line of plain text is QLabel's.
    if (textFormat() != Qt::PlainText || wordWrap() || frameWidth() != 0 || indent() > 0 ||
        !pixmap().isNull() || text().contains(QLatin1Char('\n'))) {
        QLabel::paintEvent(event);
        return;
    }
    const QFontMetricsF metrics(font(), this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const qreal width = metrics.horizontalAdvance(text());
    const qreal height = metrics.ascent() + metrics.descent();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = area.left();
    if (align & Qt::AlignRight) x = area.left() + area.width() - width;
    if (align & Qt::AlignHCenter) x = area.left() + (area.width() - width) / 2;
    qreal y = area.top();
    if (align & Qt::AlignBottom) y = area.top() + area.height() - height;
    if (align & Qt::AlignVCenter) y = area.top() + (area.height() - height) / 2;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(QPointF(x, y + metrics.ascent()), text());
}

}  // namespace ulz::ui
