#include "solver/Arc.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool HoldsAngle(const interval& x, double psi) noexcept {
    if (x.empty || !std::isfinite(psi)) return false;
    if (x.inf <= psi && psi <= x.sup) return true;
    if (!std::isfinite(x.inf) || !std::isfinite(x.sup)) return std::isinf(x.inf) || std::isinf(x.sup);
    if (x.sup - x.inf >= TwoPi) return true;
    // The n that brings psi just above x.inf, and its neighbours against rounding.
    const double n = std::ceil((x.inf - psi) / TwoPi);
    for (double m : {n - 1, n, n + 1}) {
        const double shifted = psi + m * TwoPi;
        if (x.inf <= shifted && shifted <= x.sup) return true;
    }
    return false;
}

namespace {
struct Segment {
    double s, e;  // s in [0, 2π), e >= s; e may pass 2π
};
}  // namespace

interval ShortestArc(std::span<const interval> xs) {
    const interval whole(0, TwoPi);
    std::vector<Segment> segs;
    for (const interval& x : xs) {
        if (x.empty) continue;
        if (!(x.sup - x.inf < TwoPi)) return whole;  // also an infinite bound
        double s = x.inf, e = x.sup;
        if (!(0 <= s && s < TwoPi)) {
            const double shift = TwoPi * std::floor(s / TwoPi);
            s -= shift;
            e -= shift;
            if (s < 0) s += TwoPi, e += TwoPi;
            if (s >= TwoPi) s -= TwoPi, e -= TwoPi;
        }
        segs.push_back({s, e});
    }
    if (segs.empty()) return interval{};

    std::sort(segs.begin(), segs.end(), [](const Segment& a, const Segment& b) { return a.s < b.s; });
    std::vector<Segment> merged;
    for (const Segment& g : segs) {
        if (!merged.empty() && g.s <= merged.back().e) {
            merged.back().e = std::max(merged.back().e, g.e);
        } else {
            merged.push_back(g);
        }
    }
    // The last segment may reach round past 2π onto the first ones.
    while (merged.size() > 1 && merged.back().e - TwoPi >= merged.front().s) {
        merged.back().e = std::max(merged.back().e, merged.front().e + TwoPi);
        merged.erase(merged.begin());
    }
    const Segment& first = merged.front();
    const Segment& last = merged.back();
    const double wrapGap = first.s + TwoPi - last.e;
    if (merged.size() == 1 && !(wrapGap > 0)) return whole;

    // The arc leaves out the largest gap between neighbours on the circle.
    double best = wrapGap;
    interval arc(first.s, last.e);
    for (std::size_t i = 0; i + 1 < merged.size(); ++i) {
        const double gap = merged[i + 1].s - merged[i].e;
        if (gap > best) {
            best = gap;
            arc = interval(merged[i + 1].s, merged[i].e + TwoPi);
        }
    }
    return arc;
}
