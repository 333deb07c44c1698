#pragma once
// A recorded run of the boat: ten model parameters, seven error bounds, twenty real
// series (one element per record, in record order) and eleven interval series built from
// them (value plus or minus its bound). All series always have kmax elements. Before the
// first load everything is empty or 0.

#include <cstdint>
#include <vector>

#include "interval/interval.h"

struct Testcase {
    double p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0, p7 = 0, p8 = 0, p9 = 0, p10 = 0;
    double e1 = 0, e2 = 0, e3 = 0, e4 = 0, e5 = 0, e6 = 0, e7 = 0;

    std::vector<double> t, u1, u2, cond, deltas, x, y, theta, val9, dx, dy, dtheta, val13, ddx,
        ddy, ddtheta, fr, fs, a_true, psi_true;

    std::vector<interval> U1, U2, X, Y, Theta, Dx, Dy, Dtheta, Ddx, Ddy, Ddtheta;

    std::int32_t kmax = 0;
    double tmax = 0;

    // A recorded run has no true wind: then a_true and psi_true hold 0 and mean nothing.
    bool truth_known = true;
};

// Appends one record: the twenty values in record order, and the eleven intervals built
// from them with the bounds of tc, as MeasuredFields in testcase/Fields.h gives them.
void AppendRecord(Testcase& tc, const double (&v)[20]);

// Makes room for `records` records in every series, so that appending them moves none.
void ReserveRecords(Testcase& tc, std::size_t records);

// Marks the truth unknown and sets a_true and psi_true to 0, as a log without it loads.
void ForgetTruth(Testcase& tc);

// v +/- b as the interval sum [v, v] + interval(-b, b): a negative bound acts like |b|.
constexpr interval PlusMinus(double v, double b) noexcept { return interval(v) + interval(-b, b); }
