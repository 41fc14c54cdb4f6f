#include "ui/figure_label.h"

#include <QPainter>
#include <QStyle>
#include <QtMath>

namespace ulz::ui {

FigureLabel::FigureLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    layout_.setTextFormat(Qt::PlainText);
}

bool FigureLabel::drawsItself() const {
    return textFormat() == Qt::PlainText && !wordWrap() && frameWidth() == 0 && indent() <= 0 &&
           pixmap().isNull() && !text().contains(QLatin1Char('\n'));
}

const QStaticText& FigureLabel::laidOut() {
    if (layoutText_ != text() || layoutFont_ != font()) {
        layout_.setText(text());
        layout_.prepare(QTransform(), font());
        layoutText_ = text();
        layoutFont_ = font();
    }
    return layout_;
}

int FigureLabel::textWidth() {
    if (!drawsItself()) {
        // QLabel's own measure; the fixed size it is held at must not enlarge it.
        const QSize min = minimumSize(), max = maximumSize();
        setMinimumSize(0, 0);
        const int width = sizeHint().width();
        setMinimumSize(min);
        setMaximumSize(max);
        return width;
    }
    const QMargins m = contentsMargins();
    return qCeil(laidOut().size().width()) + m.left() + m.right() + 2 * margin();
}

void FigureLabel::paintEvent(QPaintEvent* event) {
    if (!drawsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    const QStaticText& t = laidOut();
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QSizeF size = t.size();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = area.left();
    if (align & Qt::AlignRight) x = area.right() + 1 - size.width();
    if (align & Qt::AlignHCenter) x = area.left() + (area.width() - size.width()) / 2;
    qreal y = area.top();
    if (align & Qt::AlignBottom) y = area.bottom() + 1 - size.height();
    if (align & Qt::AlignVCenter) y = area.top() + (area.height() - size.height()) / 2;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   foregroundRole()));
    painter.drawStaticText(QPointF(x, y), t);
}

}  // namespace ulz::ui
