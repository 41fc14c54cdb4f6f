// A group box that draws itself once, on its parent's plain background, and
// then repaints from that picture. The figures inside it change ten times a
// second during an analysis, and whenever one gets narrower the strip it
// leaves is painted by the group box again; the Fusion style redraws the
// frame from an image file and lays out the title at every paint. Opaque,
// it also spares its parents painting under it.
#pragma once

#include <QGroupBox>
#include <QImage>

namespace ulz::ui {

class CachedGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CachedGroupBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage picture_;
    QString pictureTitle_;
};

}  // namespace ulz::ui
