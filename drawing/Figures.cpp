/*
 * Places a few fixed figure points in the world and hands them to a frame as polylines. Hull, sail
 * and rudder points are set in the boat's own axes, then turned and shifted by one Placement; the
 * sail and rudder are first turned by their own angles. The arrow's points come from the header's
 * inline overload instead. SailPlacer runs the same sail arithmetic with a stored cosine and sine,
 * and keeps its latest results for the inline lookup in its class.
 */
#include "drawing/Figures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "testcase/Testcase.h"

namespace {

// A turn through f and a shift (tx, ty): the placement of figure points in the world.
struct Placement {
    double c, s, tx, ty;
    Placement(double f, double tx, double ty) : c(std::cos(f)), s(std::sin(f)), tx(tx), ty(ty) {}
    Placement(double c, double s, double tx, double ty) : c(c), s(s), tx(tx), ty(ty) {}
    double X(double u, double v) const noexcept { return c * u - s * v + tx; }
    double Y(double u, double v) const noexcept { return s * u + c * v + ty; }
};

// The figures are a handful of points each, drawn about 300 times a step: on the stack.
template <std::size_t N>
void DrawPlaced(const Repere& frame, const Placement& p, const double (&us)[N], const double (&vs)[N],
                TColor colour, int width) {
    double xs[N], ys[N];
    for (std::size_t i = 0; i < N; ++i) {
        xs[i] = p.X(us[i], vs[i]);
        ys[i] = p.Y(us[i], vs[i]);
    }
    frame.DrawPolyline(xs, ys, colour, width);
}

// The seventh point repeats the first, since a polyline does not close itself: seven points give
// the six sides.
constexpr double HullU[7] = {-1, 5, 7, 7, 5, -1, -1};
constexpr double HullV[7] = {-2, -2, -1, 1, 2, 2, -2};

}  // namespace

void ArrowPoints(double x, double y, double angle, double length, double (&xs)[5], double (&ys)[5]) {
    ArrowPoints(x, y, std::cos(angle), std::sin(angle), length, xs, ys);
}

void DrawArrow(const Repere& frame, double x, double y, double angle, double length, TColor colour,
               int width) {
    double xs[5], ys[5];
    ArrowPoints(x, y, angle, length, xs, ys);
    frame.DrawPolyline(xs, ys, colour, width);
}

namespace {

// The sail turns about the mast foot, which stands p8 + p7 forward of the origin.
void PlaceSail(const Placement& boat, double p6, double p7, double p8, double deltas, double (&xs)[2],
               double (&ys)[2]) {
    const double cd = std::cos(deltas), sd = std::sin(deltas);
    // The second point is the turning point itself, so deltas moves only the first. With p6 = 1,
    // p7 = 0, p8 = 2 and deltas = 0, u runs from -3 to 2 and v stays 0.
    const double su[2] = {-5 * p6, 0}, sv[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const double u = cd * su[i] - sd * sv[i] + p8 + p7;
        const double v = sd * su[i] + cd * sv[i];
        xs[i] = boat.X(u, v);
        ys[i] = boat.Y(u, v);
    }
}

}  // namespace

bool SailPoints(const Testcase& tc, double x, double y, double theta, double deltas, double cond,
                double (&xs)[2], double (&ys)[2], TColor& colour) {
    // Written as two comparisons so that NaN, which fails both, is refused like 0. The outputs are
    // then left unset, so callers must test the result before using them.
    if (!(cond < 0 || cond > 0)) return false;
    PlaceSail(Placement(theta, x, y), tc.p6, tc.p7, tc.p8, deltas, xs, ys);
    colour = cond < 0 ? clRed : clGreen;
    return true;
}

SailPlacer::SailPlacer(const Testcase& tc, double x, double y, double theta)
    : x_(x), y_(y), p6_(tc.p6), p7_(tc.p7), p8_(tc.p8) {
    const Placement boat(theta, x, y);
    c_ = boat.c;
    s_ = boat.s;
}

// Called by Points after its lookup fails. The slots form a ring: the fifth new angle overwrites
// slot 0, while count_ stays at 4. Points reads only the first count_ slots, so unfilled ones are
// never compared.
void SailPlacer::Place(double deltas, double (&xs)[2], double (&ys)[2]) {
    PlaceSail(Placement(c_, s_, x_, y_), p6_, p7_, p8_, deltas, xs, ys);
    Sail& sail = met_[next_];
    next_ = (next_ + 1) % Remembered;
    count_ = std::min(count_ + 1, Remembered);
    // Bits, not values, are the key: 0.0 and -0.0 take separate slots, and a NaN can match itself.
    sail.deltas = std::bit_cast<unsigned long long>(deltas);
    std::copy_n(xs, 2, sail.xs);
    std::copy_n(ys, 2, sail.ys);
}

void DrawSailboat(const Testcase& tc, const Repere& frame, double x, double y, double theta,
                  double u1, double deltas, double cond) {
    DrawSailboatParts(tc, frame, x, y, theta, u1, deltas, cond, SailboatAll);
}

void DrawSailboatParts(const Testcase& tc, const Repere& frame, double x, double y, double theta,
                       double u1, double deltas, double cond, unsigned parts) {
    const Placement boat(theta, x, y);

    if (parts & SailboatHull) DrawPlaced(frame, boat, HullU, HullV, clBlue, 1);

    if (parts & SailboatSail) {
        double xs[2], ys[2];
        TColor colour;
        if (SailPoints(tc, x, y, theta, deltas, cond, xs, ys, colour)) frame.DrawPolyline(xs, ys, colour, 1);
    }

    if (!(parts & SailboatRudder)) return;
    // The rudder turns about the middle of the stern edge, one unit behind the origin.
    const double cr = std::cos(u1), sr = std::sin(u1);
    const double ru[2] = {-1, 1}, rv[2] = {0, 0};
    double us[2], vs[2];
    for (int i = 0; i < 2; ++i) {
        // With u1 = 0 the rudder runs from u = -2 to u = 0, centred on the stern at -1.
        us[i] = cr * ru[i] - sr * rv[i] - 1;
        vs[i] = sr * ru[i] + cr * rv[i];
    }
    DrawPlaced(frame, boat, us, vs, clRed, 1);
}
