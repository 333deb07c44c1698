#pragma once
// Shows one core pane, unscaled, at the pane's own size. The picture lives in the pane;
// the widget keeps a screen copy of it, brought up to date when it is painted after
// Refresh, so a sweep that draws many steps between two paints copies the pixels once
// per paint, not once per step. A pane with no picture shows nothing, so the window's
// colour shows through.

#include <QImage>
#include <QWidget>

class Pane;

class PaneWidget : public QWidget {
    Q_OBJECT
public:
    PaneWidget(const Pane& pane, QWidget* parent = nullptr);

    // The pane has been drawn on: show its new pixels at the next paint.
    void Refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Pane& pane_;
    QImage shown_;
    bool stale_ = true;
};
