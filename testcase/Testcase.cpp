#include "testcase/Testcase.h"

namespace {
// The accelerations are measured with a tenth of their bound as half-width.
interval PlusMinusTenth(double v, double e) { return interval(v) + interval(-0.1 * e, 0.1 * e); }
}  // namespace

void AppendRecord(Testcase& tc, const double (&v)[20]) {
    std::vector<double>* const series[20] = {
        &tc.t,  &tc.u1,     &tc.u2,    &tc.cond, &tc.deltas, &tc.x,       &tc.y,
        &tc.theta, &tc.val9, &tc.dx,   &tc.dy,   &tc.dtheta, &tc.val13,   &tc.ddx,
        &tc.ddy, &tc.ddtheta, &tc.fr,  &tc.fs,   &tc.a_true, &tc.psi_true};
    for (int i = 0; i < 20; ++i) series[i]->push_back(v[i]);
    tc.U1.push_back(PlusMinus(v[1], tc.e1));
    tc.U2.push_back(PlusMinus(v[2], tc.e1));
    tc.X.push_back(PlusMinus(v[5], tc.e2));
    tc.Y.push_back(PlusMinus(v[6], tc.e2));
    tc.Theta.push_back(PlusMinus(v[7], tc.e3));
    tc.Dx.push_back(PlusMinus(v[9], tc.e4));
    tc.Dy.push_back(PlusMinus(v[10], tc.e4));
    tc.Dtheta.push_back(PlusMinus(v[11], tc.e5));
    tc.Ddx.push_back(PlusMinusTenth(v[13], tc.e6));
    tc.Ddy.push_back(PlusMinusTenth(v[14], tc.e6));
    tc.Ddtheta.push_back(PlusMinusTenth(v[15], tc.e7));
}
