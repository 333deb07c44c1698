/*
 * Shrinks a box of wind and speed against one step's measurements and splits what remains until a
 * budget of bisections is spent. Both From overloads first bring the production intervals into
 * this arithmetic by copying bounds and the empty flag, so no rounding enters. Pave then repeats
 * WindContractor on a box until it settles, drops it if empty, and otherwise hands it to Bisect or
 * keeps it.
 */
#pragma once
// The wind contractor and the paver written plainly over the reference arithmetic (a vector
// per box, a deque of boxes, everything recomputed where the sweep names it), as the
// reference that the tuned Contract and Pave must match bit for bit. Test-only.

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "solver/StepSolver.h"
#include "tests/interval/ReferenceArithmetic.h"

namespace ref {

using Box = std::vector<interval>;  // a, psi, v at 0, 1, 2

struct Step {
    interval X, Y, Theta, Dx, Dy, Dtheta, Ddx, Ddy, Ddtheta, U1, U2;
};

inline interval From(const ::interval& x) {
    interval r;
    r.inf = x.inf;
    r.sup = x.sup;
    r.empty = x.empty;
    return r;
}

inline Step From(const Measurements& m) {
    return Step{From(m.X),   From(m.Y),   From(m.Theta),   From(m.Dx), From(m.Dy), From(m.Dtheta),
                From(m.Ddx), From(m.Ddy), From(m.Ddtheta), From(m.U1), From(m.U2)};
}

// m is taken by value because the sweep narrows it too; with a reference, one box's narrowing
// would leak into the next call. Only b carries results out.
inline void WindContractor(double p1, Box& b, Step m) {
    interval a = b[0], psi = b[1], v = b[2];
    interval cT = Cos(m.Theta), sT = Sin(m.Theta);
    interval q1 = m.Dtheta * sT, q2 = m.Dtheta * cT;
    interval cP = Cos(psi), sP = Sin(psi);
    interval r1 = v * cT, r2 = v * sT;
    interval w = p1 * a;
    interval wx = w * cP, wy = w * sP;
    Cadd(m.Dx, r1, wx, 1);
    Cadd(m.Dy, r2, wy, 1);
    Cadd(m.Dy, r2, wy, -1);
    Cadd(m.Dx, r1, wx, -1);
    // The steps run from the products back to their factors, wx and wy before w, w before a, and
    // sP and cP before psi, so each uses what the one before it narrowed.
    Cmul(wy, w, sP, -1);
    Cmul(wx, w, cP, -1);
    Cscale(w, p1, a, -1);
    Cmul(r2, v, sT, -1);
    Cmul(r1, v, cT, -1);
    Csin(sP, psi, -1);
    Ccos(cP, psi, -1);
    interval S = cT * m.Ddx + sT * m.Ddy;
    // Turning the accelerations into the heading's frame cancels S and leaves v * Dtheta, hence
    // the division.
    v = Inter(v, (cT * m.Ddy - sT * m.Ddx) / m.Dtheta);
    interval gx = S * cT, gy = S * sT, hx = v * q1, hy = v * q2;
    Csub(m.Ddx, gx, hx, 1);
    Cadd(m.Ddy, gy, hy, 1);
    Cadd(m.Ddy, gy, hy, -1);
    Csub(m.Ddx, gx, hx, -1);
    Cmul(hy, v, q2, -1);
    Cmul(hx, v, q1, -1);
    b[0] = a;
    b[1] = psi;
    b[2] = v;
}

inline bool IsEmpty(const Box& b) {
    for (const interval& x : b)
        if (x.empty) return true;
    return b.empty();
}

// Largest move of any bound; -1 for an empty component stays below Pave's 0.1 threshold.
inline double Distance(const Box& b1, const Box& b2) {
    double d = 0;
    for (std::size_t i = 0; i < b1.size(); ++i) {
        if (b1[i].empty || b2[i].empty) return -1;
        const double di = std::max(std::fabs(b1[i].inf - b2[i].inf), std::fabs(b1[i].sup - b2[i].sup));
        if (di > d) d = di;
    }
    return d;
}

inline void Bisect(const Box& b, Box& b1, Box& b2) {
    std::size_t best = 0;
    double w = Width(b[0]);
    for (std::size_t i = 1; i < b.size(); ++i) {
        if (Width(b[i]) > w) {
            best = i;
            w = Width(b[i]);
        }
    }
    b1 = b;
    b2 = b;
    // The cut falls just above the middle: [0, 2.01] splits at 1.01. Both halves keep the cut
    // point, so nothing is lost between them.
    const double m = (b[best].inf + 1.01 * b[best].sup) / 2.01;
    b1[best].sup = m;
    b2[best].inf = m;
}

struct Paving {
    std::vector<Box> kept;
    std::int32_t n_bissect = 0;
};

inline Paving Pave(double p1, const Box& prior, const Step& m, std::int32_t budget) {
    Paving result;
    std::deque<Box> list{prior};
    while (!list.empty()) {
        Box b = list.front();
        list.pop_front();
        for (;;) {
            const Box b0 = b;
            WindContractor(p1, b, m);
            if (IsEmpty(b) || !(Distance(b0, b) >= 0.1)) break;
        }
        if (IsEmpty(b)) continue;
        // Each bisection swaps one box for two, so a budget of 1 keeps at most two boxes. Boxes
        // still queued when it runs out are contracted before being kept.
        if (result.n_bissect < budget) {
            Box b1, b2;
            Bisect(b, b1, b2);
            ++result.n_bissect;
            list.push_back(b1);
            list.push_back(b2);
        } else {
            result.kept.push_back(b);
        }
    }
    return result;
}

}  // namespace ref
