#pragma once
// A horizontal slider with the track-bar rules the window relies on: Change is emitted
// whenever the position changes, moved by the user or set by the program, and never when
// the position is set to the one it has. A position set by the program is limited to the
// range first. A maximum below the minimum (or a minimum above the maximum) is ignored;
// a maximum below the position moves the position down to it, which emits Change at once.
//
// Keys: Left, Up and PageUp lower the position (by one, by one, by a page); Right, Down
// and PageDown raise it; Home and End go to the ends. The wheel turned up lowers it too.
//
// Use Position/SetPosition and SetMin/SetMax, not QSlider's setMaximum or setRange: those
// move the other end of the range instead of refusing.

#include <QSlider>

class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);

    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    void SetMin(int min);
    void SetMax(int max);

signals:
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
