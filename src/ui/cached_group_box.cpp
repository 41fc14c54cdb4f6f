#include "ui/cached_group_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGroupBox>

namespace ulz::ui {

CachedGroupBox::CachedGroupBox(QWidget* parent) : QGroupBox(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CachedGroupBox::paintEvent(QPaintEvent* event) {
    // A box the user can tick changes with the pointer and the focus: drawn as is.
    if (isCheckable()) {
        QPainter(this).fillRect(rect(), palette().window());
        QGroupBox::paintEvent(event);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (picture_.isNull() || pictureTitle_ != title() || picture_.devicePixelRatio() != ratio) {
        // The raster backing store's format, so that the frame's shades
        // blend to the same pixels as when painted on the window.
        picture_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(palette().color(QPalette::Window));
        // What QGroupBox paints, with the pen, brush and font a painter
        // opened on the widget starts with.
        QPainter painter(&picture_);
        painter.setPen(palette().color(foregroundRole()));
        painter.setBrush(palette().brush(backgroundRole()));
        painter.setFont(font());
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
        pictureTitle_ = title();
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(0, 0, picture_);
}

void CachedGroupBox::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::EnabledChange:
        case QEvent::FontChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::ActivationChange:
        case QEvent::LayoutDirectionChange:
            picture_ = QImage();
            break;
        default:
            break;
    }
    QGroupBox::changeEvent(event);
}

void CachedGroupBox::resizeEvent(QResizeEvent* event) {
    picture_ = QImage();
    QGroupBox::resizeEvent(event);
}

}  // namespace ulz::ui
