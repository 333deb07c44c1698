#pragma once
// The line rule of Pane::LineTo, written out the plain way and on its own, so that the
// tests hold the pane's fast and clipped paths, for every pen width, to the rule itself
// rather than to a copy of them.
//
// A line from (x0, y0) to (x1, y1) has n = max(|dx|, |dy|) pixels, the end pixel left out;
// none when n is 0. Pixel i (0 <= i < n) is i steps from the start along the longer axis
// (x when |dx| = |dy|) and m(i) steps along the shorter, m(i) being i * d / n rounded to
// nearest with halves away from the start (d the shorter length). A pen of width w (below
// 1 counts as 1) stamps a w x w square on each of those pixels, from w/2 pixels (integer
// division) before it to w - 1 - w/2 after it, on both axes. Pixels off the picture are
// not painted.

#include <vector>

#include "canvas/Pane.h"

// Draws the line into px, a row-major width x height picture.
void ReferenceLine(std::vector<TColor>& px, int width, int height, int x0, int y0, int x1, int y1, int penWidth,
                   TColor colour);
