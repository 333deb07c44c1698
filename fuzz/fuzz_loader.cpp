// libFuzzer target: any bytes, loaded in both layouts into the same Testcase, must leave a
// consistent test case (or the previous one, on failure) and never crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "testcase/Load.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckConsistent(const Testcase& tc) {
    Require(tc.kmax >= 0);
    const auto n = static_cast<std::size_t>(tc.kmax);
    const std::vector<double>* reals[20] = {
        &tc.t,  &tc.u1,  &tc.u2,  &tc.cond, &tc.deltas, &tc.x,  &tc.y,  &tc.theta, &tc.val9,
        &tc.dx, &tc.dy,  &tc.dtheta, &tc.val13, &tc.ddx, &tc.ddy, &tc.ddtheta, &tc.fr, &tc.fs,
        &tc.a_true, &tc.psi_true};
    for (const auto* s : reals) Require(s->size() == n);
    const std::vector<interval>* intervals[11] = {&tc.U1, &tc.U2, &tc.X, &tc.Y,
                                                  &tc.Theta, &tc.Dx, &tc.Dy, &tc.Dtheta,
                                                  &tc.Ddx, &tc.Ddy, &tc.Ddtheta};
    for (const auto* s : intervals) {
        Require(s->size() == n);
        for (const interval& x : *s) Require(!x.empty);
    }
    Require(SameBits(tc.tmax, n == 0 ? 0.0 : tc.t.back()));
}

bool SameTestcase(const Testcase& a, const Testcase& b) {
    const double pa[17] = {a.p1, a.p2, a.p3, a.p4, a.p5, a.p6, a.p7, a.p8, a.p9,
                           a.p10, a.e1, a.e2, a.e3, a.e4, a.e5, a.e6, a.e7};
    const double pb[17] = {b.p1, b.p2, b.p3, b.p4, b.p5, b.p6, b.p7, b.p8, b.p9,
                           b.p10, b.e1, b.e2, b.e3, b.e4, b.e5, b.e6, b.e7};
    if (std::memcmp(pa, pb, sizeof pa) != 0) return false;
    if (a.kmax != b.kmax || !SameBits(a.tmax, b.tmax) || a.t.size() != b.t.size()) return false;
    for (std::size_t k = 0; k < a.t.size(); ++k) {
        if (!SameBits(a.t[k], b.t[k]) || !SameBits(a.Ddtheta[k].sup, b.Ddtheta[k].sup)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Testcase tc;
    for (int layout : {1, 2, 1}) {
        const Testcase before = tc;
        const LoadResult r = LoadTestcaseText(tc, text, layout, "fuzz.txt");
        Require(r.ok == r.error.empty());
        if (!r.ok) Require(SameTestcase(tc, before));
        CheckConsistent(tc);
    }
    const LayoutResult d = DetectLayoutText(text, "fuzz.txt");
    Require(d.layout >= 0 && d.layout <= 2 && (d.layout == 0) != d.error.empty());
    return 0;
}
