#include "solver/Arc.h"

#include <algorithm>
#include <array>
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

// x as a segment; false when it covers the whole circle (also an infinite bound).
bool ToSegment(const interval& x, Segment& g) noexcept {
    if (!(x.sup - x.inf < TwoPi)) return false;
    double s = x.inf, e = x.sup;
    if (!(0 <= s && s < TwoPi)) {
        const double shift = TwoPi * std::floor(s / TwoPi);
        s -= shift;
        e -= shift;
        if (s < 0) s += TwoPi, e += TwoPi;
        if (s >= TwoPi) s -= TwoPi, e -= TwoPi;
    }
    g = {s, e};
    return true;
}

bool NegativeZero(double v) noexcept { return v == 0 && std::signbit(v); }

// The arc of the pieces of the union, in order of their starts and strictly apart: it
// leaves out the largest gap between neighbours on the circle.
interval ArcOfPieces(Segment* first_piece, Segment* end) {
    const interval whole(0, TwoPi);
    // The last piece may reach round past 2π onto the first ones.
    while (end - first_piece > 1 && end[-1].e - TwoPi >= first_piece->s) {
        end[-1].e = std::max(end[-1].e, first_piece->e + TwoPi);
        ++first_piece;
    }
    const Segment& first = *first_piece;
    const Segment& last = end[-1];
    const double wrapGap = first.s + TwoPi - last.e;
    if (end - first_piece == 1 && !(wrapGap > 0)) return whole;

    double best = wrapGap;
    interval arc(first.s, last.e);
    for (const Segment* p = first_piece; p + 1 < end; ++p) {
        const double gap = p[1].s - p->e;
        if (gap > best) {
            best = gap;
            arc = interval(p[1].s, p->e + TwoPi);
        }
    }
    return arc;
}

// The union by sorting the segments by start and merging neighbours.
interval ArcBySorting(std::span<const interval> xs) {
    std::vector<Segment> segs;
    for (const interval& x : xs) {
        if (x.empty) continue;
        Segment g;
        if (!ToSegment(x, g)) return interval(0, TwoPi);
        segs.push_back(g);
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
    return ArcOfPieces(merged.data(), merged.data() + merged.size());
}

// The pieces of the union as it grows, kept in order and strictly apart. A paving's psi
// intervals make one piece or a few, and most of them fall inside the piece the one
// before fell into: one pass, no sort. Each piece starts at the least start of its
// segments and ends at their greatest end, as the sorted merge makes it; only with a
// negative zero among the bounds could equal starts or ends differ in sign with the order,
// and then, or with more pieces than room, the caller sorts.
class Pieces {
public:
    // False when the pieces no longer fit.
    bool Add(const Segment& g) noexcept {
        if (last_ < n_ && p_[last_].s <= g.s && g.e <= p_[last_].e) return true;
        std::size_t i = 0;
        while (i < n_ && p_[i].e < g.s) ++i;  // the pieces wholly before g
        if (i == n_ || p_[i].s > g.e) {       // g touches none: a piece of its own at i
            if (n_ == p_.size()) return false;
            std::copy_backward(p_.begin() + i, p_.begin() + n_, p_.begin() + n_ + 1);
            p_[i] = g;
            ++n_;
        } else {  // g joins pieces i to j - 1 into one
            std::size_t j = i + 1;
            while (j < n_ && p_[j].s <= g.e) ++j;
            p_[i].s = std::min(p_[i].s, g.s);
            p_[i].e = std::max(p_[j - 1].e, g.e);
            std::copy(p_.begin() + j, p_.begin() + n_, p_.begin() + i + 1);
            n_ -= j - i - 1;
        }
        last_ = i;
        return true;
    }
    std::size_t size() const noexcept { return n_; }
    Segment* begin() noexcept { return p_.data(); }
    Segment* end() noexcept { return p_.data() + n_; }

private:
    std::array<Segment, 32> p_;
    std::size_t n_ = 0, last_ = 0;
};
}  // namespace

interval ShortestArc(std::span<const interval> xs) {
    Pieces pieces;
    for (const interval& x : xs) {
        if (x.empty) continue;
        Segment g;
        if (!ToSegment(x, g)) return interval(0, TwoPi);
        if (NegativeZero(g.s) || NegativeZero(g.e) || !pieces.Add(g)) return ArcBySorting(xs);
    }
    if (pieces.size() == 0) return interval{};
    return ArcOfPieces(pieces.begin(), pieces.end());
}
