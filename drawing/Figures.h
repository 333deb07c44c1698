#pragma once
// The wind arrow and the sailboat, drawn through a frame as polylines. Figure points are
// turned through an angle f and then shifted: (cos f u - sin f v + tx, sin f u + cos f v + ty),
// evaluated left to right (the two products, their difference or sum, then each shift
// term in turn), so a shift written x + 5 adds x and then 5. Nothing is kept between calls.
// Non-finite arguments give non-finite points, which the frame does not draw.

#include <bit>

#include "drawing/Repere.h"

struct Testcase;

// The tail lies at (x + 5, y + 5), not at (x, y); the head strokes are 1.5 long whatever
// the length. Four segments.
void DrawArrow(const Repere& frame, double x, double y, double angle, double length, TColor colour,
               int width);

// Hull in blue, sail (from p6, p7, p8 of tc) red when cond < 0, green when cond > 0 and
// absent when cond is 0 (or NaN), rudder in red; all of width 1, drawn in that order.
void DrawSailboat(const Testcase& tc, const Repere& frame, double x, double y, double theta,
                  double u1, double deltas, double cond);

// The placed points of the arrow, for drawing later with Repere::DrawPolyline.
void ArrowPoints(double x, double y, double angle, double length, double (&xs)[5], double (&ys)[5]);
// The same from the angle's cosine c and sine s, for arrows that share an angle.
inline void ArrowPoints(double x, double y, double c, double s, double length, double (&xs)[5], double (&ys)[5]) {
    const double L = length;
    const double us[5] = {0, L, L - 1.5, L, L - 1.5};
    const double vs[5] = {0, 0, -1.5, 0, 1.5};
    // The shift x + 5 is two terms, added one after the other.
    for (int i = 0; i < 5; ++i) {
        xs[i] = c * us[i] - s * vs[i] + x + 5;
        ys[i] = s * us[i] + c * vs[i] + y + 5;
    }
}

// The placed points of the sail and its colour; false (no sail) when cond is 0 or NaN.
bool SailPoints(const Testcase& tc, double x, double y, double theta, double deltas, double cond,
                double (&xs)[2], double (&ys)[2], TColor& colour);

// SailPoints for many sails of one boat (x, y, theta): the boat's turn is worked out once,
// and a sail angle met lately, bit for bit, gives back the points it gave then.
class SailPlacer {
public:
    SailPlacer(const Testcase& tc, double x, double y, double theta);
    bool Points(double deltas, double cond, double (&xs)[2], double (&ys)[2], TColor& colour) {
        if (!(cond < 0 || cond > 0)) return false;
        colour = cond < 0 ? clRed : clGreen;
        // The sail angles of a step's boats are mostly a few values (+u2, -u2, 0) over again.
        const auto bits = std::bit_cast<unsigned long long>(deltas);
        for (int i = 0; i < count_; ++i)
            if (met_[i].deltas == bits) {
                xs[0] = met_[i].xs[0], xs[1] = met_[i].xs[1];
                ys[0] = met_[i].ys[0], ys[1] = met_[i].ys[1];
                return true;
            }
        Place(deltas, xs, ys);
        return true;
    }

private:
    // A sail angle not met lately: placed, and remembered over the oldest one.
    void Place(double deltas, double (&xs)[2], double (&ys)[2]);
    struct Sail {
        unsigned long long deltas;  // its bits
        double xs[2], ys[2];
    };
    static constexpr int Remembered = 4;
    double c_, s_, x_, y_, p6_, p7_, p8_;
    Sail met_[Remembered];
    int count_ = 0, next_ = 0;
};

// Parts of the sailboat, to draw some of them only; DrawSailboat draws all three.
enum SailboatParts : unsigned { SailboatHull = 1, SailboatSail = 2, SailboatRudder = 4, SailboatAll = 7 };
void DrawSailboatParts(const Testcase& tc, const Repere& frame, double x, double y, double theta,
                       double u1, double deltas, double cond, unsigned parts);
