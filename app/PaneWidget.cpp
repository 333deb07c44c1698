#include "app/PaneWidget.h"

#include <QImage>
#include <QPainter>

#include "canvas/Pane.h"

PaneWidget::PaneWidget(const Pane& pane, QWidget* parent) : QWidget(parent), pane_(pane) {
    setFixedSize(pane.ClientWidth(), pane.ClientHeight());
}

void PaneWidget::paintEvent(QPaintEvent*) {
    if (!pane_.HasPicture()) return;
    const int w = pane_.ClientWidth(), h = pane_.ClientHeight();
    QImage image(w, h, QImage::Format_RGB32);
    const TColor* src = pane_.Pixels().data();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const TColor c = *src++;  // 0x00BBGGRR
            row[x] = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    }
    QPainter(this).drawImage(0, 0, image);
}
