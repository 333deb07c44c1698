/*
 * Converts the pane's pixels to a QImage inside paintEvent, and only while the stale flag is set,
 * as it is at the start and after Refresh; other paints reuse the image.
 */
#include "app/PaneWidget.h"

#include <QPaintEvent>
#include <QPainter>

#include "canvas/Pane.h"

PaneWidget::PaneWidget(const Pane& pane, QWidget* parent) : QWidget(parent), pane_(pane) {
    setFixedSize(pane.ClientWidth(), pane.ClientHeight());
}

void PaneWidget::Refresh() {
    stale_ = true;
    update();
}

void PaneWidget::paintEvent(QPaintEvent* event) {
    if (!pane_.HasPicture()) return;
    if (stale_) {
        Q_ASSERT(pane_.Pixels().size() ==
                 static_cast<std::size_t>(pane_.ClientWidth()) * static_cast<std::size_t>(pane_.ClientHeight()));
        // The pane's 0x00BBGGRR cannot be wrapped as it is: Qt's RGBX8888 wants 0xFF in
        // the unused byte and shows a 0 there as transparent.
        const int w = pane_.ClientWidth(), h = pane_.ClientHeight();
        if (shown_.size() != QSize(w, h)) shown_ = QImage(w, h, QImage::Format_RGB32);
        const TColor* src = pane_.Pixels().data();
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(shown_.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const TColor c = src[x];
                // Red and blue trade places while green stays: 0x00112233 becomes 0xFF332211.
                row[x] = 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
            }
            src += w;
        }
        stale_ = false;
    }
    const QRect r = event->rect();
    // The same rectangle serves as source and target, so just the exposed part is redrawn, one to
    // one.
    QPainter(this).drawImage(r.topLeft(), shown_, r);
}
