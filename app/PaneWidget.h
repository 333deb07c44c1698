#pragma once
// Shows one core pane, unscaled, at the pane's own size. The picture lives in the pane;
// the widget only copies its pixels to the screen when painted. A pane with no picture
// shows nothing, so the window's colour shows through.

#include <QWidget>

class Pane;

class PaneWidget : public QWidget {
    Q_OBJECT
public:
    PaneWidget(const Pane& pane, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Pane& pane_;
};
