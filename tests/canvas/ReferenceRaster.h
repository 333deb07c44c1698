#pragma once
// The line rasterizer as it stood before Pane::LineTo had its fast paths: row by row over
// the pane, each row's span worked out exactly from the line's rule. Kept unchanged so
// that the tests can hold the faster code to the very same pixels.

#include <vector>

#include "canvas/Pane.h"

// Draws the line from (x0, y0) up to (x1, y1), that pixel excluded, with a pen of the
// given width (below 1 counts as 1) into px, a row-major width x height picture.
void ReferenceLine(std::vector<TColor>& px, int width, int height, int x0, int y0, int x1, int y1, int penWidth,
                   TColor colour);
