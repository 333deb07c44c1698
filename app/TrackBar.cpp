#include "app/TrackBar.h"

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QSlider::valueChanged, this, &TrackBar::Change);
}

void TrackBar::SetMin(int min) {
    if (min > maximum()) return;
    setMinimum(min);
}

void TrackBar::SetMax(int max) {
    if (max < minimum()) return;
    setMaximum(max);
}
