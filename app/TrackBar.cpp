#include "app/TrackBar.h"

#include <QKeyEvent>

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QSlider::valueChanged, this, &TrackBar::Change);
    // The wheel turned up moves the position as Up does, down, as a desktop track bar's
    // does (the keys are mapped below, and inverted controls leave them alone).
    setInvertedControls(true);
}

void TrackBar::SetMin(int min) {
    if (min > maximum()) return;
    setMinimum(min);
}

void TrackBar::SetMax(int max) {
    if (max < minimum()) return;
    setMaximum(max);
}

void TrackBar::keyPressEvent(QKeyEvent* event) {
    // QSlider raises the position with Up and PageUp; a desktop track bar lowers it, as
    // PageUp scrolls a list towards its start.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: action = SliderSingleStepSub; break;
        case Qt::Key_Right:
        case Qt::Key_Down: action = SliderSingleStepAdd; break;
        case Qt::Key_PageUp: action = SliderPageStepSub; break;
        case Qt::Key_PageDown: action = SliderPageStepAdd; break;
        case Qt::Key_Home: action = SliderToMinimum; break;
        case Qt::Key_End: action = SliderToMaximum; break;
        default: QSlider::keyPressEvent(event); return;
    }
    triggerAction(action);
    event->accept();
}
