#pragma once
// A vector copy of what a frame draws: it hears every primitive of its frame in world
// coordinates and writes them as one SVG document of the pane's size, with the frame's
// ranges, colours and pen widths.

#include <string>
#include <vector>

#include "drawing/Repere.h"

class SvgRecorder : public FrameObserver {
public:
    void Clear(const Repere& frame) override;
    void Box(const Repere& frame, const interval& x, const interval& y, TColor fill, TColor pen,
             TBrushStyle style) override;
    void Disk(const Repere& frame, double x, double y, TColor colour, double r) override;
    void Segment(const Repere& frame, double x1, double y1, double x2, double y2, TColor colour,
                 TPenStyle style, int width) override;

    bool Empty() const noexcept { return elements_.empty(); }
    // The document, for a pane of the frame's size and ranges.
    std::string Document(const Repere& frame) const;

private:
    std::vector<std::string> elements_;
};
