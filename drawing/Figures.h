#pragma once
// The wind arrow and the sailboat, drawn through a frame as polylines. Figure points are
// turned through an angle and then shifted: (cos f u - sin f v + tx, sin f u + cos f v + ty).

#include "drawing/Repere.h"

struct Testcase;

// The tail lies at (x + 5, y + 5), not at (x, y); the head strokes are 1.5 long whatever
// the length.
void DrawArrow(const Repere& frame, double x, double y, double angle, double length, TColor colour,
               int width);

// Hull in blue, sail (from p6, p7, p8 of tc) red when cond < 0, green when cond > 0 and
// absent when cond is 0, rudder in red.
void DrawSailboat(const Testcase& tc, const Repere& frame, double x, double y, double theta,
                  double u1, double deltas, double cond);
