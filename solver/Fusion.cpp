#include "solver/Fusion.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <system_error>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "solver/Cores.h"
#include "solver/StepSolver.h"
#include "testcase/LogColumns.h"
#include "testcase/Measurements.h"

namespace {

using Word = std::uint64_t;

// The grid: NA rows over the prior's a range, NP cells over the circle of psi, 64 a word.
constexpr int NA = 2048;
constexpr int NP = 2048;
constexpr int NW = NP / 64;
// The double above 2π (TwoPi is the one below): [TwoPi, TwoPiHi] holds 2π.
constexpr double TwoPiHi = RoundOutward::kTwoPi.hi;
// The psi cells are exact multiples of this, NP being a power of two.
constexpr double PsiCell = TwoPi / NP;
// Room for the roundings of cell edges and of the growth's products, relative.
constexpr double Slack = 0x1p-40;

double Down(double v) { return RoundOutward::Down(v); }
double Up(double v) { return RoundOutward::Up(v); }

// [lo, hi] + n·2π, held outward.
std::pair<double, double> Shift(double lo, double hi, double n) {
    if (n == 0) return {lo, hi};
    const double mlo = n > 0 ? Down(n * TwoPi) : Down(n * TwoPiHi);
    const double mhi = n > 0 ? Up(n * TwoPiHi) : Up(n * TwoPi);
    return {Down(lo + mlo), Up(hi + mhi)};
}

// Cells are closed and share their edges: row i is [ARow(i), ARow(i + 1)], psi cell c is
// [PsiEdge(c), PsiEdge(c + 1)], the last one reaching past 2π.
struct Grid {
    double a0 = 0, a1 = 0, h = 1;
    double Edge(int i) const { return i >= NA ? a1 : a0 + i * h; }
    // The rows that [x, y] meets; false when none.
    bool Rows(double x, double y, int& i0, int& i1) const {
        if (!(x <= a1 && y >= a0)) return false;
        const auto guess = [&](double v) {
            return static_cast<int>(std::clamp(std::floor((v - a0) / h), 0.0, double(NA - 1)));
        };
        i0 = guess(x);
        while (i0 > 0 && Edge(i0) >= x) --i0;
        while (i0 < NA - 1 && Edge(i0 + 1) < x) ++i0;
        i1 = guess(y);
        while (i1 < NA - 1 && Edge(i1 + 1) <= y) ++i1;
        while (i1 > 0 && Edge(i1) > y) --i1;
        return i0 <= i1;
    }
};

double PsiEdge(int c) { return c >= NP ? TwoPiHi : c * PsiCell; }

// The psi cells that [x, y] meets, with 0 <= x and y <= TwoPiHi.
bool PsiCellsLinear(double x, double y, int& c0, int& c1) {
    x = std::max(x, 0.0);
    y = std::min(y, TwoPiHi);
    if (!(x <= y)) return false;
    c0 = static_cast<int>(std::clamp(std::floor(x / PsiCell), 0.0, double(NP - 1)));
    while (c0 > 0 && PsiEdge(c0) >= x) --c0;
    while (c0 < NP - 1 && PsiEdge(c0 + 1) < x) ++c0;
    c1 = static_cast<int>(std::clamp(std::floor(y / PsiCell), 0.0, double(NP - 1)));
    while (c1 < NP - 1 && PsiEdge(c1 + 1) <= y) ++c1;
    while (c1 > 0 && PsiEdge(c1) > y) --c1;
    return c0 <= c1;
}

// Calls run(c0, c1) for every run of psi cells that x meets modulo 2π (at most three).
template <class Run>
void PsiRuns(const interval& x, Run run) {
    if (x.empty) return;
    if (!(x.sup - x.inf < TwoPi)) {  // the whole circle, or an infinite bound
        run(0, NP - 1);
        return;
    }
    const double n = std::floor(x.inf / TwoPi);
    const auto [lo, hi] = Shift(x.inf, x.sup, -n);
    int c0, c1;
    if (PsiCellsLinear(lo, hi, c0, c1)) run(c0, c1);
    if (lo < 0) {
        const auto [l, u] = Shift(lo, std::min(hi, 0.0), 1);
        if (PsiCellsLinear(l, u, c0, c1)) run(c0, c1);
    }
    if (hi > TwoPi) {
        const auto [l, u] = Shift(std::max(lo, TwoPi), hi, -1);
        if (PsiCellsLinear(l, u, c0, c1)) run(c0, c1);
    }
}

// A set of cells: rows r0 .. r0 + nr - 1, ring words w0 .. w0 + nw - 1 (modulo NW).
struct Cells {
    int r0 = 0, nr = 0, w0 = 0, nw = 0;
    std::vector<Word> bits;  // nr x nw
    bool Empty() const { return std::all_of(bits.begin(), bits.end(), [](Word w) { return w == 0; }); }
    Word Get(int r, int w) const {
        if (r < r0 || r >= r0 + nr) return 0;
        const int i = ((w - w0) % NW + NW) % NW;
        if (i >= nw) return 0;
        return bits[static_cast<std::size_t>((r - r0) * nw + i)];
    }
};

struct CellRun {
    int r0, r1, c0, c1;
};

// The bits of word w that the psi cells c0 .. c1 cover.
Word RunMask(int c0, int c1, int w) {
    const int lo = std::max(c0, w * 64) - w * 64, hi = std::min(c1, w * 64 + 63) - w * 64;
    return (hi == 63 ? ~Word{0} : (Word{1} << (hi + 1)) - 1) & ~((Word{1} << lo) - 1);
}

void AddRuns(const Grid& g, const box& b, std::vector<CellRun>& runs) {
    int r0, r1;
    if (IsEmpty(b) || !g.Rows(b[1].inf, b[1].sup, r0, r1)) return;
    PsiRuns(b[2], [&](int c0, int c1) { runs.push_back({r0, r1, c0, c1}); });
}

// Every cell that a box meets.
Cells Rasterize(const Grid& g, const std::vector<box>& boxes) {
    std::vector<CellRun> runs;
    for (const box& b : boxes) AddRuns(g, b, runs);
    Cells out;
    if (runs.empty()) return out;
    int rlo = NA, rhi = -1;
    std::uint32_t touched = 0;
    for (const CellRun& u : runs) {
        rlo = std::min(rlo, u.r0);
        rhi = std::max(rhi, u.r1);
        for (int w = u.c0 / 64; w <= u.c1 / 64; ++w) touched |= 1u << w;
    }
    // The words: the circle less its longest stretch of untouched words.
    int w0 = 0, nw = NW;
    if (touched != ~0u) {
        int best = -1, bestStart = 0;
        for (int s = 0; s < NW; ++s) {
            if ((touched >> s & 1) || !(touched >> ((s + NW - 1) % NW) & 1)) continue;
            int len = 0;
            while (len < NW && !(touched >> ((s + len) % NW) & 1)) ++len;
            if (len > best) best = len, bestStart = s;
        }
        w0 = (bestStart + best) % NW;
        nw = NW - best;
    }
    out.r0 = rlo, out.nr = rhi - rlo + 1, out.w0 = w0, out.nw = nw;
    out.bits.assign(static_cast<std::size_t>(out.nr * nw), 0);
    for (const CellRun& u : runs)
        for (int w = u.c0 / 64; w <= u.c1 / 64; ++w) {
            const Word mask = RunMask(u.c0, u.c1, w);
            const int i = ((w - w0) % NW + NW) % NW;
            for (int r = u.r0; r <= u.r1; ++r) out.bits[static_cast<std::size_t>((r - rlo) * nw + i)] |= mask;
        }
    return out;
}

// A step's cells as runs of psi cells, row by row: rows r0 .. r0 + nr - 1, the runs of row
// r at runs[at[r - r0]] .. runs[at[r - r0 + 1] - 1], each within [0, NP).
struct RowRuns {
    int r0 = 0, nr = 0;
    std::vector<int> at;
    std::vector<std::pair<int, int>> runs;
};

// The runs of each row, read along the cells' span of words; a run across the end of the
// circle comes as two, one ending at NP - 1 and one from 0.
RowRuns RunsOf(const Cells& c) {
    RowRuns out;
    out.r0 = c.r0, out.nr = c.nr;
    out.at.reserve(static_cast<std::size_t>(c.nr) + 1);
    for (int r = 0; r < c.nr; ++r) {
        out.at.push_back(static_cast<int>(out.runs.size()));
        const Word* row = c.bits.data() + static_cast<std::ptrdiff_t>(r * c.nw);
        int open = -1;  // the first cell of the run being read
        for (int i = 0; i < c.nw; ++i) {
            const int w = c.w0 + i < NW ? c.w0 + i : c.w0 + i - NW;
            if (w == 0 && open >= 0) {
                out.runs.emplace_back(open, NP - 1);
                open = -1;
            }
            Word x = row[i];
            int b = 0;
            while (b < 64) {
                if (open < 0) {
                    if (x == 0) break;
                    b = std::countr_zero(x);
                    open = w * 64 + b;
                }
                const int ones = std::countr_one(x >> b);
                if (b + ones == 64) break;  // the run goes on into the next word
                out.runs.emplace_back(open, w * 64 + b + ones - 1);
                open = -1;
                b += ones;
                x &= ~Word{0} << b;
            }
        }
        if (open >= 0) {
            const int last = c.w0 + c.nw - 1 < NW ? c.w0 + c.nw - 1 : c.w0 + c.nw - 1 - NW;
            out.runs.emplace_back(open, last * 64 + 63);
        }
    }
    out.at.push_back(static_cast<int>(out.runs.size()));
    return out;
}

// A region's row of n words copied: a few words, where a call to memmove costs more.
inline void CopyWords(const Word* from, int n, Word* to) {
    for (int w = 0; w < n; ++w) to[w] = from[w];
}

// The ring words w0 .. w0 + nw - 1 of a region as at most two stretches [first, last] of
// the words 0 .. NW - 1, the first of each at index i0 of the region's rows.
struct Span {
    struct Stretch {
        int first, last, i0;
    };
    Stretch stretch[2];
    int n = 0;
    Span(int w0, int nw) {
        stretch[n++] = {w0, std::min(w0 + nw, NW) - 1, 0};
        if (w0 + nw > NW) stretch[n++] = {0, w0 + nw - NW - 1, NW - w0};
    }
    // ORs the psi cells p0 .. p1 (0 <= p0 <= p1 < NP) into a row of the region.
    void Put(Word* row, int p0, int p1) const {
        for (int s = 0; s < n; ++s) {
            const Stretch& st = stretch[s];
            for (int w = std::max(st.first, p0 / 64); w <= std::min(st.last, p1 / 64); ++w)
                row[st.i0 + w - st.first] |= RunMask(p0, p1, w);
        }
    }
    // ORs the run c0 .. c1 grown by np cells, modulo the circle; false when that is the
    // whole circle (the row is then all ones).
    bool PutGrown(Word* row, int nw, int c0, int c1, int np) const {
        const int x = c0 - np, y = c1 + np;
        if (y - x + 1 >= NP) {
            std::fill(row, row + nw, ~Word{0});
            return false;
        }
        if (x < 0) {
            Put(row, x + NP, NP - 1);
            Put(row, 0, y);
        } else if (y >= NP) {
            Put(row, x, NP - 1);
            Put(row, 0, y - NP);
        } else {
            Put(row, x, y);
        }
        return true;
    }
};

// The cells of `step` grown by na rows and np psi cells (every cell within na rows and np
// cells, modulo the circle, of a marked one), on the rows r0 .. r0 + nr - 1 and ring words
// w0 .. w0 + nw - 1 of a region. The growth of a union being the union of the growths, each
// run of the step's rows within reach is widened and ORed where the region needs it; each
// row of the region is then the OR of those rows within na of it, by blocks of 2 na + 1
// rows (every window then spans at most two blocks: a suffix of one and a prefix of the
// next).
void GrownOn(const RowRuns& step, int na, int np, int r0, int nr, int w0, int nw, std::vector<Word>& out) {
    out.assign(static_cast<std::size_t>(nr * nw), 0);
    const int q0 = std::max(step.r0, r0 - na), q1 = std::min(step.r0 + step.nr - 1, r0 + nr - 1 + na);
    if (q0 > q1) return;
    const int n = q1 - q0 + 1;
    thread_local std::vector<Word> rows, prefix, suffix;
    rows.assign(static_cast<std::size_t>(n * nw), 0);
    const Span span(w0, nw);
    for (int q = q0; q <= q1; ++q) {
        Word* row = rows.data() + static_cast<std::ptrdiff_t>((q - q0) * nw);
        const int from = step.at[static_cast<std::size_t>(q - step.r0)], to = step.at[static_cast<std::size_t>(q - step.r0 + 1)];
        if (q > q0) {
            // Neighbouring rows of a paving's cells often hold the same runs.
            const int pfrom = step.at[static_cast<std::size_t>(q - 1 - step.r0)];
            if (to - from == from - pfrom &&
                std::equal(step.runs.begin() + from, step.runs.begin() + to, step.runs.begin() + pfrom)) {
                CopyWords(row - nw, nw, row);
                continue;
            }
        }
        for (int k = from; k < to; ++k)
            if (!span.PutGrown(row, nw, step.runs[static_cast<std::size_t>(k)].first, step.runs[static_cast<std::size_t>(k)].second, np))
                break;
    }
    const auto row = [nw](std::vector<Word>& v, int i) { return v.data() + static_cast<std::ptrdiff_t>(i * nw); };
    if (na == 0) {
        for (int r = std::max(r0, q0); r <= std::min(r0 + nr - 1, q1); ++r)
            CopyWords(row(rows, r - q0), nw, out.data() + static_cast<std::ptrdiff_t>((r - r0) * nw));
        return;
    }
    if (na <= 3) {
        // A short reach: each window's rows straight.
        for (int r = r0; r < r0 + nr; ++r) {
            const int a = std::max(q0, r - na) - q0, b = std::min(q1, r + na) - q0;
            if (a > b) continue;
            Word* o = out.data() + static_cast<std::ptrdiff_t>((r - r0) * nw);
            CopyWords(row(rows, a), nw, o);
            for (int q = a + 1; q <= b; ++q) {
                const Word* t = row(rows, q);
                for (int w = 0; w < nw; ++w) o[w] |= t[w];
            }
        }
        return;
    }
    const int len = 2 * na + 1;
    prefix.resize(rows.size());
    suffix.resize(rows.size());
    // at[i]: row i's place in its block (counted, not divided: this runs for every pair).
    thread_local std::vector<int> at;
    at.resize(static_cast<std::size_t>(n));
    for (int i = 0, k = 0; i < n; ++i, k = k + 1 == len ? 0 : k + 1) at[static_cast<std::size_t>(i)] = k;
    for (int i = 0; i < n; ++i) {
        Word* p = row(prefix, i);
        const Word* t = row(rows, i);
        if (at[static_cast<std::size_t>(i)] == 0) {
            CopyWords(t, nw, p);
        } else {
            const Word* b = row(prefix, i - 1);
            for (int w = 0; w < nw; ++w) p[w] = b[w] | t[w];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        Word* x = row(suffix, i);
        const Word* t = row(rows, i);
        if (i == n - 1 || at[static_cast<std::size_t>(i)] == len - 1) {
            CopyWords(t, nw, x);
        } else {
            const Word* a = row(suffix, i + 1);
            for (int w = 0; w < nw; ++w) x[w] = a[w] | t[w];
        }
    }
    for (int r = r0; r < r0 + nr; ++r) {
        const int a = std::max(q0, r - na) - q0, b = std::min(q1, r + na) - q0;
        if (a > b) continue;
        Word* o = out.data() + static_cast<std::ptrdiff_t>((r - r0) * nw);
        // b lies in the next block when it is past the end of a's (a window is no longer than one).
        const int pa = at[static_cast<std::size_t>(a)];
        if (b - a >= len - pa) {
            const Word* x = row(suffix, a);
            const Word* y = row(prefix, b);
            for (int w = 0; w < nw; ++w) o[w] = x[w] | y[w];
        } else {
            // Within one block the window starts it, or ends where the rows do.
            const Word* x = pa == 0 ? row(prefix, b) : row(suffix, a);
            CopyWords(x, nw, o);
        }
    }
}

// Whether the cells of `step` grown by na rows and np psi cells hold every cell of c: when
// one run of one row does, grown, hold c's hull (the usual case of a step far in time, so
// that its growth need not be made).
bool GrownHolds(const RowRuns& step, int na, int np, const Cells& c) {
    if (c.nr == 0) return true;
    const int q0 = std::max(step.r0, c.r0 + c.nr - 1 - na), q1 = std::min(step.r0 + step.nr - 1, c.r0 + na);
    if (q0 > q1) return false;
    // c's marked psi cells, unwrapped from its first word on: u0 .. u1.
    Word any[NW] = {};
    for (int r = 0; r < c.nr; ++r)
        for (int i = 0; i < c.nw; ++i) any[i] |= c.bits[static_cast<std::size_t>(r * c.nw + i)];
    int u0 = -1, u1 = -1;
    for (int i = 0; i < c.nw; ++i) {
        if (!any[i]) continue;
        if (u0 < 0) u0 = (c.w0 + i) * 64 + std::countr_zero(any[i]);
        u1 = (c.w0 + i) * 64 + 63 - std::countl_zero(any[i]);
    }
    if (u0 < 0) return true;
    for (int q = q0; q <= q1; ++q) {
        const int from = step.at[static_cast<std::size_t>(q - step.r0)], to = step.at[static_cast<std::size_t>(q - step.r0 + 1)];
        for (int k = from; k < to; ++k) {
            const int x = step.runs[static_cast<std::size_t>(k)].first - np, y = step.runs[static_cast<std::size_t>(k)].second + np;
            if (y - x + 1 >= NP) return true;
            // u0 < 2 NP and x > -NP: a whole turn of shift lies in -2 .. 1.
            for (int m = -2; m <= 1; ++m)
                if (x <= u0 + m * NP && u1 + m * NP <= y) return true;
        }
    }
    return false;
}

// Whether, row by row, a run of the same row of `step` grown by np psi cells holds the marked
// cells of that row of c: then c lies in the step's cells grown by np cells and any number
// of rows. The usual case of a neighbour that says less than the set already does.
bool GrownHoldsRowByRow(const RowRuns& step, int np, const Cells& c) {
    if (c.r0 < step.r0 || c.r0 + c.nr > step.r0 + step.nr) return false;
    for (int r = 0; r < c.nr; ++r) {
        const Word* row = c.bits.data() + static_cast<std::ptrdiff_t>(r * c.nw);
        int u0 = -1, u1 = -1;
        for (int i = 0; i < c.nw; ++i) {
            if (!row[i]) continue;
            if (u0 < 0) u0 = (c.w0 + i) * 64 + std::countr_zero(row[i]);
            u1 = (c.w0 + i) * 64 + 63 - std::countl_zero(row[i]);
        }
        if (u0 < 0) continue;
        const int q = c.r0 + r - step.r0;
        bool held = false;
        for (int k = step.at[static_cast<std::size_t>(q)]; k < step.at[static_cast<std::size_t>(q + 1)] && !held; ++k) {
            const int x = step.runs[static_cast<std::size_t>(k)].first - np, y = step.runs[static_cast<std::size_t>(k)].second + np;
            if (y - x + 1 >= NP) held = true;
            for (int m = -2; m <= 1 && !held; ++m) held = x <= u0 + m * NP && u1 + m * NP <= y;
        }
        if (!held) return false;
    }
    return true;
}

// The growth of a step's cells over |dt|: whole cells that hold every wind within the
// drift of a wind of the cells, whatever the roundings.
struct Growth {
    int na = 0, np = 0;
    bool none = false;  // grows past the whole grid: the step says nothing
};

Growth GrowthOver(const Grid& g, const FusionOptions& o, double ta, double tb) {
    const double dt = Up(std::fabs(ta - tb));
    // An infinite rate over no time grows by nothing.
    const double ra = dt == 0 ? 0 : Up(o.drift_a * dt), rp = dt == 0 ? 0 : Up(o.drift_psi * dt);
    Growth gr;
    const double cells_a = (ra * (1 + Slack) + Slack * (std::fabs(g.a0) + std::fabs(g.a1) + 1)) / (g.h * (1 - Slack));
    const double cells_p = (rp * (1 + Slack) + Slack) / PsiCell;
    gr.na = !(cells_a < NA) ? NA : static_cast<int>(std::floor(cells_a)) + 1;
    gr.np = !(cells_p < NP) ? NP : static_cast<int>(std::floor(cells_p)) + 1;
    gr.none = gr.na >= NA && gr.np >= NP / 2;
    return gr;
}

// Drops the empty rows at either end and the empty words at either end of the span.
void Trim(Cells& c) {
    if (c.nr == 0) return;
    const auto rowEmpty = [&](int i) {
        for (int w = 0; w < c.nw; ++w)
            if (c.bits[static_cast<std::size_t>(i * c.nw + w)]) return false;
        return true;
    };
    const auto colEmpty = [&](int w) {
        for (int i = 0; i < c.nr; ++i)
            if (c.bits[static_cast<std::size_t>(i * c.nw + w)]) return false;
        return true;
    };
    int top = 0, bottom = c.nr - 1;
    while (top <= bottom && rowEmpty(top)) ++top;
    if (top > bottom) {
        c = Cells{};
        return;
    }
    while (rowEmpty(bottom)) --bottom;
    int left = 0, right = c.nw - 1;
    if (c.nw < NW) {
        while (colEmpty(left)) ++left;
        while (colEmpty(right)) --right;
    }
    if (top == 0 && bottom == c.nr - 1 && left == 0 && right == c.nw - 1) return;
    Cells t;
    t.r0 = c.r0 + top, t.nr = bottom - top + 1, t.w0 = (c.w0 + left) % NW, t.nw = right - left + 1;
    t.bits.resize(static_cast<std::size_t>(t.nr * t.nw));
    for (int i = 0; i < t.nr; ++i)
        for (int w = 0; w < t.nw; ++w)
            t.bits[static_cast<std::size_t>(i * t.nw + w)] = c.bits[static_cast<std::size_t>((i + top) * c.nw + w + left)];
    c = std::move(t);
}

bool Marked(const Cells& c, int r, int col) {
    return (c.Get(r, col / 64) >> (col % 64) & 1) != 0;
}

// b clipped to the hull of the cells of `cells` that it meets, or nothing when it meets
// none. The clip in psi is made only when b's psi lies in one run of cells.
std::optional<box> Clip(const Grid& g, const box& b, const Cells& cells) {
    int r0, r1;
    if (IsEmpty(b) || !g.Rows(b[1].inf, b[1].sup, r0, r1)) return std::nullopt;
    const int rlo = std::max(r0, cells.r0), rhi = std::min(r1, cells.r0 + cells.nr - 1);
    if (rlo > rhi) return std::nullopt;  // most of a paving's boxes, once the set is small
    std::pair<int, int> runs[3];  // PsiRuns gives at most three
    int n_runs = 0;
    PsiRuns(b[2], [&](int c0, int c1) { runs[n_runs++] = {c0, c1}; });
    int rmin = NA, rmax = -1, cmin = NP, cmax = -1;
    // A word at a time: the marked cells of each run, their first and last.
    for (int k = 0; k < n_runs; ++k) {
        const int c0 = runs[k].first, c1 = runs[k].second;
        for (int w = c0 / 64; w <= c1 / 64; ++w) {
            const int i = ((w - cells.w0) % NW + NW) % NW;
            if (i >= cells.nw) continue;
            const Word mask = RunMask(c0, c1, w);
            const Word* at = cells.bits.data() + i;
            for (int r = rlo; r <= rhi; ++r) {
                const Word x = at[static_cast<std::ptrdiff_t>((r - cells.r0) * cells.nw)] & mask;
                if (!x) continue;
                rmin = std::min(rmin, r), rmax = std::max(rmax, r);
                cmin = std::min(cmin, w * 64 + std::countr_zero(x));
                cmax = std::max(cmax, w * 64 + 63 - std::countl_zero(x));
            }
        }
    }
    if (rmax < 0) return std::nullopt;
    box out = b;
    if (rmin > r0) out[1].inf = std::max(out[1].inf, g.Edge(rmin));
    if (rmax < r1) out[1].sup = std::min(out[1].sup, g.Edge(rmax + 1));
    if (n_runs == 1 && (cmin > runs[0].first || cmax < runs[0].second)) {
        // b's psi, less whole turns, lies in [0, 2π]: the cells' edges go back by as many.
        const double n = std::floor(b[2].inf / TwoPi);
        if (cmin > runs[0].first) out[2].inf = std::max(out[2].inf, Shift(PsiEdge(cmin), PsiEdge(cmin), n).first);
        if (cmax < runs[0].second)
            out[2].sup = std::min(out[2].sup, Shift(PsiEdge(cmax + 1), PsiEdge(cmax + 1), n).second);
        if (out[2].inf > out[2].sup) return std::nullopt;
    }
    return out;
}

// The cells as boxes: each run of marked psi cells of a row, rows with the same runs
// merged; v as the prior's.
std::vector<box> CellBoxes(const Grid& g, const Cells& c, const interval& v) {
    std::vector<box> out;
    struct Open {
        int c0, c1, r0;
    };
    std::vector<Open> open, next;
    const auto close = [&](const Open& o, int rEnd) {
        box b(3);
        b[1] = interval(g.Edge(o.r0), g.Edge(rEnd + 1));
        b[2] = interval(PsiEdge(o.c0), PsiEdge(o.c1 + 1));
        b[3] = v;
        out.push_back(b);
    };
    for (int r = c.r0; r <= c.r0 + c.nr; ++r) {
        std::vector<std::pair<int, int>> runs;
        if (r < c.r0 + c.nr)
            for (int col = 0; col < NP; ++col) {
                if (!Marked(c, r, col)) continue;
                int e = col;
                while (e + 1 < NP && Marked(c, r, e + 1)) ++e;
                runs.emplace_back(col, e);
                col = e;
            }
        next.clear();
        for (const std::pair<int, int>& run : runs) {
            const int c0 = run.first, c1 = run.second;  // a lambda may not capture a binding (C++17)
            auto it = std::find_if(open.begin(), open.end(), [&](const Open& o) { return o.c0 == c0 && o.c1 == c1; });
            if (it != open.end()) {
                next.push_back(*it);
                it->c0 = -1;
            } else {
                next.push_back({c0, c1, r});
            }
        }
        for (const Open& o : open)
            if (o.c0 >= 0) close(o, r - 1);
        std::swap(open, next);
    }
    return out;
}

}  // namespace

std::string FusionOptionsError(const FusionOptions& o) {
    const auto rate = [](double r) { return !std::isnan(r) && r >= 0; };
    if (!rate(o.drift_a)) return "--drift-a takes a rate of 0 or more, per second";
    if (!rate(o.drift_psi)) return "--drift-psi takes a rate of 0 or more, radians per second";
    if (!(o.lag > 0)) return "--lag takes a number of seconds above 0";
    if (o.outliers < 0) return "--outliers takes a count of 0 or more";
    if (o.outliers > 0 && !(o.window > o.outliers)) return "--window must be above --outliers";
    return {};
}

FusedEstimate SummarizeFused(const Testcase& tc, std::int32_t k, const FusedStep& f) {
    Paving p;
    p.kept = f.kept;
    FusedEstimate e;
    e.estimate = Summarize(tc, k, p);
    e.reset = f.reset;
    return e;
}

// Threads kept for a run's batches: starting a fresh set for every batch cost more than
// the batch's work. Run hands out runs of neighbouring indices (they share their steps'
// growths) to the caller and up to threads - 1 of the pool's, and returns when all are done.
class BatchPool {
public:
    BatchPool() = default;
    BatchPool(const BatchPool&) = delete;
    BatchPool& operator=(const BatchPool&) = delete;
    ~BatchPool() {
        {
            std::lock_guard lock(m_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    void Run(std::int64_t from, std::int64_t to, int threads, const std::function<void(std::int64_t)>& fn) {
        const std::int64_t n = to - from;
        // Several runs a thread, so that a slow run does not leave the others idle.
        const std::int64_t chunk = std::max<std::int64_t>(1, n / (std::int64_t{4} * threads));
        {
            std::lock_guard lock(m_);
            while (static_cast<int>(threads_.size()) < threads - 1) {
                try {
                    threads_.emplace_back([this] { Serve(); });
                } catch (const std::system_error&) {
                    break;  // fewer helpers; the caller does the rest
                }
            }
            job_ = Job{&fn, from, to, chunk};
            next_.store(from, std::memory_order_relaxed);
            helpers_ = std::min(threads - 1, static_cast<int>(threads_.size()));
            busy_ = helpers_;
            error_ = nullptr;
            ++generation_;
        }
        wake_.notify_all();
        Take(job_);
        std::unique_lock lock(m_);
        idle_.wait(lock, [&] { return busy_ == 0; });
        job_ = Job{};
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    struct Job {
        const std::function<void(std::int64_t)>* fn = nullptr;
        std::int64_t from = 0, to = 0, chunk = 1;
    };

    void Take(const Job& job) {
        try {
            for (;;) {
                const std::int64_t i0 = next_.fetch_add(job.chunk, std::memory_order_relaxed);
                if (i0 >= job.to) return;
                for (std::int64_t i = i0; i < std::min(job.to, i0 + job.chunk); ++i) (*job.fn)(i);
            }
        } catch (...) {
            next_.store(job.to, std::memory_order_relaxed);  // the others stop at their run's end
            std::lock_guard lock(m_);
            if (!error_) error_ = std::current_exception();
        }
    }

    void Serve() {
        std::uint64_t seen = 0;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_);
                wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && helpers_ > 0); });
                if (stopping_) return;
                seen = generation_;
                --helpers_;
                job = job_;
            }
            Take(job);
            {
                std::lock_guard lock(m_);
                if (--busy_ == 0) idle_.notify_all();
            }
        }
    }

    std::mutex m_;
    std::condition_variable wake_, idle_;
    std::vector<std::thread> threads_;
    Job job_;
    std::atomic<std::int64_t> next_{0};
    std::uint64_t generation_ = 0;
    int helpers_ = 0;  // helpers still to join the job
    int busy_ = 0;     // helpers of the job not yet done
    std::exception_ptr error_;
    bool stopping_ = false;
};

// One step held for the windows it belongs to.
struct Held {
    StepEstimate estimate;
    Paving paving;
    // The kept boxes as Add took them, dim intervals a box, made into `paving` on the fusion's
    // threads: a copy of the intervals costs the caller, which hands on every solved step,
    // far less than one of the boxes.
    std::vector<interval> flat;
    int dim = 0;
    double t = 0, tau = 0;  // its time, and the time along the run (the sum of |dt|)
    // A record that lacks a value the estimate reads says nothing of the wind: the step is
    // absent to the others (its time too), and has no fused set of its own.
    bool missing = false;
    std::int64_t ord = 0;      // the steps with an estimate up to this one
    std::int64_t before = -1;  // the last step with an estimate before this one, or -1
    Cells cells;
    RowRuns runs;  // the same cells, for growing them
    // The causal pass: the horizon it ran with, the fused cells of the steps before (the
    // smoother goes on from them), the result, and whether the step restarted.
    std::int64_t horizon = -1;
    Cells causal;
    FusedStep fused;
    bool restart = false;  // the causal pass restarted at this step
};

struct StepFusion::Impl {
    Impl(const Testcase& tc, const StepsOptions& steps, const FusionOptions& o, FusedDone done)
        : tc(tc), steps(steps), o(o), done(std::move(done)), prior(PriorBox(steps.priors)) {}

    const Testcase& tc;
    StepsOptions steps;
    FusionOptions o;
    FusedDone done;
    Grid grid;
    box prior;
    std::deque<Held> held;
    std::int64_t base = 0;       // the index of held.front()
    std::int64_t next_new = 0;   // first held step without cells
    std::int64_t next_emit = 0;  // first held step not yet handed on
    std::int64_t horizon = 0;    // the first step the windows may reach back to
    std::int64_t unordered = 0;
    double tau = 0;
    std::int64_t present = 0;        // steps added with an estimate
    std::int64_t last_present = -1;  // the last of them
    std::int64_t added = 0;          // steps added (on the caller's thread, as the three above)
    std::optional<double> last_t, before_last_t;  // of the last two steps with an estimate

    // The fusion runs on a thread of its own beside the solvers: Add queues each step for
    // it, and it queues the fused steps back for Add and Finish to hand on, so that the
    // solvers never wait for it and `done` still runs on the caller's thread, in order.
    struct Fused {
        StepEstimate estimate;
        Paving paving;
        FusedStep fused;
    };
    std::mutex qm;
    std::condition_variable qcv;
    std::deque<Held> incoming;
    std::deque<Fused> outgoing;
    bool finishing = false, stopping = false;
    std::exception_ptr error;  // the fusion thread's, thrown on the caller's
    std::thread worker;
    bool no_worker = false;  // no thread could start: the caller fuses
    BatchPool pool;

    // Steps queued for the fusion thread before Add waits: bounds what is held.
    static constexpr std::size_t MaxQueued = 4096;
    // Batches large enough for the threads to share, small enough to hold little.
    static constexpr std::size_t Batch = 256;

    void Work() {
        try {
            for (;;) {
                std::deque<Held> batch;
                bool last = false;
                {
                    std::unique_lock lock(qm);
                    qcv.wait(lock, [&] { return stopping || finishing || incoming.size() >= Batch; });
                    if (stopping) return;
                    batch.swap(incoming);
                    last = finishing;
                }
                qcv.notify_all();
                for (Held& h : batch) held.push_back(std::move(h));
                Process(last);
                if (last) return;
            }
        } catch (...) {
            {
                std::lock_guard lock(qm);
                error = std::current_exception();
            }
            qcv.notify_all();  // a caller waiting for room in the queue
        }
    }

    // Hands on the fused steps queued so far, on the caller's thread.
    void HandOn() {
        std::deque<Fused> ready;
        {
            std::lock_guard lock(qm);
            ready.swap(outgoing);
            if (error) std::rethrow_exception(error);
        }
        for (const Fused& f : ready) done(f.estimate, f.paving, f.fused);
    }

    void Stop() {
        if (!worker.joinable()) return;
        {
            std::lock_guard lock(qm);
            stopping = true;
        }
        qcv.notify_all();
        worker.join();
    }

    Held& At(std::int64_t i) { return held[static_cast<std::size_t>(i - base)]; }
    std::int64_t End() const { return base + static_cast<std::int64_t>(held.size()); }

    bool OwnOnly() const { return std::isinf(o.drift_a) && std::isinf(o.drift_psi); }

    // Fills each index of [from, to) by fn on the threads of the solve: the caller and the
    // pool's, kept from batch to batch.
    template <class Fn>
    void Parallel(std::int64_t from, std::int64_t to, Fn fn) {
        const std::int64_t n = to - from;
        if (n <= 0) return;
        const int threads = static_cast<int>(std::min<std::int64_t>(SolverThreads(steps.jobs, static_cast<std::size_t>(n), 0), n));
        if (threads <= 1) {
            for (std::int64_t i = from; i < to; ++i) fn(i);
            return;
        }
        pool.Run(from, to, threads, [&](std::int64_t i) { fn(i); });
    }

    // The steps of i's window on one side, nearest first, from `from` (inclusive) stepping by dir.
    template <class Fn>
    void Side(std::int64_t i, int dir, std::int64_t lo, std::int64_t hi, Fn fn) {
        lo = std::max(lo, base);  // what is no longer held is out of every window in flight
        for (std::int64_t j = i + dir; j >= lo && j < hi; j += dir) {
            if (At(j).missing) continue;
            if (std::fabs(At(j).tau - At(i).tau) > o.lag) break;
            if (!fn(j)) break;
        }
    }

    // The steps of the filter's window before a step at time t (tau along the run) that would
    // come at index i, nearest first, with their growths: what Side gives.
    struct Neighbour {
        std::int64_t j;
        Growth gr;
    };
    void WindowBefore(std::int64_t i, double t, double tau, std::int64_t h, std::vector<Neighbour>& out) {
        out.clear();
        for (std::int64_t j = i - 1; j >= std::max(h, base); --j) {
            if (At(j).missing) continue;
            if (std::fabs(At(j).tau - tau) > o.lag) break;
            out.push_back({j, GrowthOver(grid, o, t, At(j).t)});
        }
    }

    // ANDs step j's grown cells into acc; false once acc is empty.
    bool AndStep(Cells& acc, std::int64_t i, std::int64_t j) { return AndGrown(acc, j, GrowthOver(grid, o, At(i).t, At(j).t)); }

    bool AndGrown(Cells& acc, std::int64_t j, const Growth& gr) {
        if (gr.none) return true;
        if (GrownHolds(At(j).runs, gr.na, gr.np, acc) || GrownHoldsRowByRow(At(j).runs, gr.np, acc)) return true;
        thread_local std::vector<Word> grown;
        GrownOn(At(j).runs, gr.na, gr.np, acc.r0, acc.nr, acc.w0, acc.nw, grown);
        for (std::size_t w = 0; w < acc.bits.size(); ++w) acc.bits[w] &= grown[w];
        Trim(acc);
        return acc.nr > 0;
    }

    std::vector<box> Clipped(const std::vector<box>& kept, const Cells& cells) {
        std::vector<box> out;
        for (const box& b : kept)
            if (std::optional<box> c = Clip(grid, b, cells)) out.push_back(*c);
        return out;
    }

    // The relaxed intersection over the steps `js`: cells missing at most Q of them.
    std::optional<Cells> Relaxed(std::int64_t i, const std::vector<std::int64_t>& js) {
        const int q = o.outliers;
        // A wind of the result lies in the grown cells of one of any Q + 1 of the steps.
        int rlo = NA, rhi = -1;
        for (std::size_t n = 0; n < js.size() && n <= static_cast<std::size_t>(q); ++n) {
            const Held& h = At(js[n]);
            const Growth gr = GrowthOver(grid, o, At(i).t, h.t);
            if (gr.none) return std::nullopt;
            if (h.cells.nr == 0) continue;
            rlo = std::min(rlo, std::max(0, h.cells.r0 - gr.na));
            rhi = std::max(rhi, std::min(NA - 1, h.cells.r0 + h.cells.nr - 1 + gr.na));
        }
        if (rhi < rlo) return Cells{};
        Cells region;
        region.r0 = rlo, region.nr = rhi - rlo + 1, region.w0 = 0, region.nw = NW;
        const std::size_t size = static_cast<std::size_t>(region.nr * NW);
        std::vector<std::vector<Word>> e(static_cast<std::size_t>(q + 1), std::vector<Word>(size, 0));
        std::fill(e[0].begin(), e[0].end(), ~Word{0});
        for (std::int64_t j : js) {
            const Growth gr = GrowthOver(grid, o, At(i).t, At(j).t);
            if (gr.none) continue;
            thread_local std::vector<Word> m;
            GrownOn(At(j).runs, gr.na, gr.np, region.r0, region.nr, region.w0, region.nw, m);
            for (std::size_t w = 0; w < size; ++w) {
                for (int n = q; n >= 1; --n) e[n][w] = (e[n][w] & m[w]) | (e[n - 1][w] & ~m[w]);
                e[0][w] &= m[w];
            }
        }
        region.bits.assign(size, 0);
        for (const auto& plane : e)
            for (std::size_t w = 0; w < size; ++w) region.bits[w] |= plane[w];
        Trim(region);
        return region;
    }

    // The W steps of i's relaxed window within [lo, hi): the filter's ending at i, the
    // smoother's centred on it; nearest first. Steps without an estimate are passed over,
    // and nearness counts only the others.
    std::vector<std::int64_t> RelaxedWindow(std::int64_t i, std::int64_t lo, std::int64_t hi) {
        lo = std::max(lo, base);
        std::vector<std::int64_t> js{i};
        std::int64_t back = i - 1, ahead = i + 1, nback = 0, nahead = 0;
        while (static_cast<int>(js.size()) < o.window) {
            while (back >= lo && At(back).missing) --back;
            while (!o.filter && ahead < hi && At(ahead).missing) ++ahead;
            const bool canBack = back >= lo, canAhead = !o.filter && ahead < hi;
            if (!canBack && !canAhead) break;
            if (canBack && (!canAhead || nback <= nahead)) js.push_back(back--), ++nback;
            else js.push_back(ahead++), ++nahead;
        }
        return js;
    }

    // The causal pass of step i with the windows reaching back to h.
    void Causal(std::int64_t i, std::int64_t h) {
        Held& s = At(i);
        s.horizon = h;
        s.fused = FusedStep{};
        s.causal = Cells{};
        if (s.missing) return;
        if (OwnOnly() && o.outliers == 0) {
            s.fused.kept = s.paving.kept;
            return;
        }
        if (o.outliers > 0) {
            std::vector<std::int64_t> js = RelaxedWindow(i, h, End());
            if (!o.filter) js.erase(std::remove_if(js.begin(), js.end(), [&](std::int64_t j) { return j > i; }), js.end());
            const std::optional<Cells> c = Relaxed(i, js);
            if (!c) {
                s.fused.kept = s.paving.kept;
                return;
            }
            if (c->nr == 0) {
                s.fused.kept = s.paving.kept;
                s.fused.reset = true;
                return;
            }
            s.causal = *c;
            if (o.filter) s.fused.kept = CellBoxes(grid, *c, prior[3]);
            return;
        }
        Cells acc = s.cells;
        bool alive = acc.nr > 0;
        if (alive) {
            thread_local std::vector<Neighbour> window;
            WindowBefore(i, s.t, s.tau, h, window);
            alive = AndWindow(acc, i, h, window);
        }
        if (!alive) {
            s.fused.kept = s.paving.kept;
            s.fused.reset = true;
            return;
        }
        if (!o.filter) {
            s.causal = std::move(acc);  // the smoother goes on from it
            return;
        }
        if (s.before < h) {  // no step with an estimate since the horizon
            s.fused.kept = s.paving.kept;
            return;
        }
        // Paved again inside what the steps before allow.
        const Paving again = PaveStep(tc.p1, Inside(acc), MeasurementsAt(tc, s.estimate.k), steps.mode);
        s.fused.kept = Clipped(again.kept, acc);
        if (s.fused.kept.empty()) {
            s.fused.kept = s.paving.kept;
            s.fused.reset = true;
        }
    }

    // The live filter works out, once a step is handed on, what the steps before allow at the
    // time the next record would come at the same interval: the AND of their grown cells,
    // made while no record waits. The farthest two are left out, as the time along the run
    // may put them in or out of the window by a rounding. When the record comes, the nearest
    // neighbours of its window and their whole-cell growths are checked to be the very ones
    // the prediction ANDed; its cells ANDed with the prediction, then with the neighbours
    // after those one by one, are then exactly those of the ANDs one by one (an intersection
    // of cells, in any order, trimmed to the step's own span as each AND would have).
    struct Prediction {
        bool valid = false;
        std::int64_t i = 0, h = 0, base = 0;
        std::vector<Neighbour> window;  // those ANDed
        bool any = false;               // some of them constrains the step: `cells` holds what they allow
        Cells cells;
    };
    Prediction predicted;
    std::function<bool()> waiting;  // whether a record waits, which the prediction yields to

    void Predict(double t, double tau) {
        Prediction& p = predicted;
        p.valid = false;
        p.i = End(), p.h = horizon, p.base = base;
        WindowBefore(p.i, t, tau, p.h, p.window);
        p.window.resize(p.window.size() > 2 ? p.window.size() - 2 : 0);
        p.any = false;
        p.cells = Cells{};
        std::size_t looked = 0;
        for (const Neighbour& n : p.window) {
            // Given up for a record that has come (looked for every few steps, as the look
            // may be a system call): its step ANDs what is left itself.
            if (waiting && ++looked % 4 == 0 && waiting()) return;
            if (n.gr.none) continue;
            if (!p.any) {
                // The region: the first neighbour's cells grown, whole words in psi.
                p.any = true;
                const Held& h = At(n.j);
                if (h.cells.nr == 0) break;  // nothing is allowed
                const int e = std::min(n.gr.np, NP) / 64 + 1;
                Cells& c = p.cells;
                c.r0 = std::max(0, h.cells.r0 - n.gr.na);
                c.nr = std::min(NA - 1, h.cells.r0 + h.cells.nr - 1 + n.gr.na) - c.r0 + 1;
                if (h.cells.nw + 2 * e >= NW) c.w0 = 0, c.nw = NW;
                else c.w0 = ((h.cells.w0 - e) % NW + NW) % NW, c.nw = h.cells.nw + 2 * e;
                c.bits.assign(static_cast<std::size_t>(c.nr * c.nw), ~Word{0});
            }
            if (!AndGrown(p.cells, n.j, n.gr)) break;
        }
        p.valid = !p.window.empty();
    }

    // acc (step i's own cells) ANDed with its window's steps, `window` nearest first: the
    // prediction for as many of them as it holds, then the others one by one. False once acc
    // is empty.
    bool AndWindow(Cells& acc, std::int64_t i, std::int64_t h, const std::vector<Neighbour>& window) {
        std::size_t from = 0;
        const Prediction& p = predicted;
        if (p.valid && p.i == i && p.h == h && p.base == base && p.window.size() <= window.size()) {
            from = p.window.size();
            for (std::size_t k = 0; k < from; ++k) {
                const Growth &a = window[k].gr, &b = p.window[k].gr;
                if (window[k].j != p.window[k].j || a.na != b.na || a.np != b.np || a.none != b.none) from = 0;
            }
        }
        if (from > 0 && p.any) {
            for (int r = 0; r < acc.nr; ++r)
                for (int k = 0; k < acc.nw; ++k) {
                    Word& x = acc.bits[static_cast<std::size_t>(r * acc.nw + k)];
                    if (x) x &= p.cells.Get(acc.r0 + r, (acc.w0 + k) % NW);
                }
            Trim(acc);
            if (acc.nr == 0) return false;
        }
        for (std::size_t k = from; k < window.size(); ++k)
            if (!AndGrown(acc, window[k].j, window[k].gr)) return false;
        return true;
    }

    // The prior box cut to the hull of the cells (psi only when one turn of the prior holds
    // that hull).
    box Inside(const Cells& c) {
        box b = prior;
        b[1] = Inter(b[1], interval(grid.Edge(c.r0), grid.Edge(c.r0 + c.nr)));
        if (c.nw < NW) {
            // The span's words of every row ORed: its first and last marked cell.
            std::vector<Word> any(static_cast<std::size_t>(c.nw), 0);
            for (int r = 0; r < c.nr; ++r)
                for (int i = 0; i < c.nw; ++i) any[static_cast<std::size_t>(i)] |= c.bits[static_cast<std::size_t>(r * c.nw + i)];
            int cmin = -1, cmax = -1;
            for (int i = 0; i < c.nw; ++i) {
                const Word x = any[static_cast<std::size_t>(i)];
                if (!x) continue;
                if (cmin < 0) cmin = i * 64 + std::countr_zero(x);
                cmax = i * 64 + 63 - std::countl_zero(x);
            }
            // Unwrapped: from the span's first cell on, past NP meaning a turn further.
            const int u0 = c.w0 * 64 + cmin, u1 = c.w0 * 64 + cmax + 1;
            const double lo = u0 >= NP ? Shift(PsiEdge(u0 - NP), 0, 1).first : PsiEdge(u0);
            const double hi = u1 > NP ? Shift(0, PsiEdge(u1 - NP), 1).second : PsiEdge(u1);
            const interval p = prior[2];
            if (p.sup - p.inf <= 2 * TwoPi) {
                interval hull;
                for (double n = std::floor((p.inf - hi) / TwoPi) - 1; n <= std::ceil((p.sup - lo) / TwoPi) + 1; ++n) {
                    const auto [l, u] = Shift(lo, hi, n);
                    const interval x = Inter(p, interval(l, u));
                    if (!x.empty) hull = Union(hull, x);
                }
                if (!hull.empty) b[2] = hull;
            }
        }
        return b;
    }

    // The smoother's second pass of step i: on from its causal cells over the steps after
    // it, up to (not into) the next restart.
    void Smooth(std::int64_t i, std::int64_t end) {
        Held& s = At(i);
        if (s.missing || s.fused.reset || (OwnOnly() && o.outliers == 0)) return;
        if (o.outliers > 0) {
            const std::optional<Cells> c = Relaxed(i, RelaxedWindow(i, s.horizon, end));
            if (!c) {
                s.fused.kept = s.paving.kept;
            } else if (c->nr == 0) {
                s.fused.kept = s.paving.kept;
                s.fused.reset = true;
            } else {
                s.fused.kept = CellBoxes(grid, *c, prior[3]);
            }
            return;
        }
        Cells acc = std::move(s.causal);
        bool alive = true;
        Side(i, 1, 0, end, [&](std::int64_t j) { return alive = AndStep(acc, i, j); });
        s.fused.kept = alive ? Clipped(s.paving.kept, acc) : std::vector<box>{};
        if (s.fused.kept.empty()) {
            s.fused.kept = s.paving.kept;
            s.fused.reset = true;
        }
    }

    // The first restart after i, or the end of the steps in.
    std::int64_t SegmentEnd(std::int64_t i, std::int64_t end) {
        for (std::int64_t j = i + 1; j < end; ++j)
            if (At(j).restart) return j;
        return end;
    }

    void Process(bool finishing) {
        const std::int64_t end = End();
        const std::int64_t from = next_new;
        Parallel(from, end, [&](std::int64_t i) {
            Held& h = At(i);
            if (h.dim > 0) {
                h.paving.kept.assign(h.flat.size() / static_cast<std::size_t>(h.dim), box(h.dim));
                const interval* at = h.flat.data();
                for (box& b : h.paving.kept)
                    for (int d = 1; d <= h.dim; ++d) b[d] = *at++;
                h.flat = {};
            }
            h.cells = Rasterize(grid, h.paving.kept);
            h.runs = RunsOf(h.cells);
        });
        next_new = end;
        // The causal pass on the threads with today's horizon, then in order: a restart
        // moves the horizon and the steps after it are done again.
        std::int64_t first = from;
        while (first < end) {
            const std::int64_t h = horizon;
            Parallel(first, end, [&](std::int64_t i) { Causal(i, h); });
            std::int64_t i = first;
            for (; i < end; ++i) {
                Held& s = At(i);
                if (s.horizon != horizon) break;
                s.restart = s.fused.reset;
                // The steps after a restart forget it too: a bad record is the likeliest
                // cause, and it would empty their sets again.
                if (s.restart) horizon = i + 1;
            }
            first = i;
        }
        // The smoother hands a step on once the steps within its lag after it are in.
        std::int64_t ready = end;
        if (!o.filter && !finishing) {
            ready = next_emit;
            while (ready < end && At(end - 1).tau - At(ready).tau > o.lag &&
                   (o.outliers == 0 || At(end - 1).ord - At(ready).ord >= o.window))
                ++ready;
        }
        if (!o.filter) {
            const std::int64_t stop = ready;
            Parallel(next_emit, stop, [&](std::int64_t i) { Smooth(i, SegmentEnd(i, end)); });
        }
        for (; next_emit < ready; ++next_emit) {
            Held& s = At(next_emit);
            {
                // Handed on by HandOn, on the caller's thread: `done` never runs on this one.
                const std::lock_guard lock(qm);
                outgoing.push_back({s.estimate, std::move(s.paving), std::move(s.fused)});
            }
            s.paving = Paving{};
            s.fused = FusedStep{};
            s.causal = Cells{};

        }
        // Steps no window still in flight reaches: before the horizon, or farther back than
        // the lag (with outliers, than the window's count) from the first step not handed on.
        const std::int64_t ref = next_emit < end ? next_emit : end - 1;
        const auto needed = [&] {
            if (base < horizon) return false;
            if (o.outliers > 0) return At(ref).ord - held.front().ord <= o.window;
            return !(At(ref).tau - held.front().tau > o.lag);
        };
        while (!held.empty() && base < next_emit && !needed()) {
            held.pop_front();
            ++base;
        }
    }
};

StepFusion::StepFusion(const Testcase& tc, const StepsOptions& steps, const FusionOptions& options, FusedDone done)
    : impl_(new Impl(tc, steps, options, std::move(done))) {
    Grid& g = impl_->grid;
    g.a0 = steps.priors.a_lo;
    g.a1 = steps.priors.a_hi;
    g.h = g.a1 > g.a0 ? (g.a1 - g.a0) / NA : 1;
    impl_->base = steps.first;
    impl_->next_new = impl_->next_emit = impl_->horizon = steps.first;
}

StepFusion::~StepFusion() {
    impl_->Stop();
    delete impl_;
}

static void Push(StepFusion::Impl& m, Held h);
static void FuseNow(StepFusion::Impl& m);

void StepFusion::Add(const StepEstimate& e, const Paving& p) {
    Held h;
    h.estimate = e;
    h.paving.n_bissect = p.n_bissect;
    h.dim = p.kept.empty() ? 0 : p.kept.front().Size();
    if (std::all_of(p.kept.begin(), p.kept.end(), [&](const box& b) { return b.Size() == h.dim; })) {
        h.flat.resize(p.kept.size() * static_cast<std::size_t>(h.dim));
        interval* at = h.flat.data();
        for (const box& b : p.kept)
            for (int d = 1; d <= h.dim; ++d) *at++ = b[d];
    } else {
        h.paving.kept = p.kept;
        h.dim = 0;
    }
    Push(*impl_, std::move(h));
}

// Takes a step in, for the fusion thread or, with none, for the caller.
static void Push(StepFusion::Impl& m, Held h) {
    const StepEstimate& e = h.estimate;
    h.t = m.tc.t[static_cast<std::size_t>(e.k)];
    h.missing = !MissingForEstimate(m.tc, e.k).empty();
    if (!h.missing) {
        if (m.last_t) {
            if (!(h.t > *m.last_t)) ++m.unordered;
            m.tau += std::fabs(h.t - *m.last_t);
        }
        m.before_last_t = m.last_t;
        m.last_t = h.t;
        ++m.present;
    }
    h.tau = m.tau;
    h.ord = m.present;
    h.before = m.last_present;
    if (!h.missing) m.last_present = m.steps.first + m.added;
    ++m.added;
    bool wake = false;
    {
        std::unique_lock lock(m.qm);
        m.qcv.wait(lock, [&] { return m.incoming.size() < StepFusion::Impl::MaxQueued || m.error; });
        m.incoming.push_back(std::move(h));
        // The fusion thread waits for a whole batch: waking it for less costs the caller,
        // which hands every solved step on, a system call a step.
        wake = m.incoming.size() >= StepFusion::Impl::Batch;
        if (!m.worker.joinable() && !m.no_worker) {
            try {
                m.worker = std::thread([&m] { m.Work(); });
            } catch (const std::system_error&) {
                m.no_worker = true;
            }
        }
        if (m.no_worker) {
            // No thread to spare: the steps are fused here, in the same batches.
            for (Held& x : m.incoming) m.held.push_back(std::move(x));
            m.incoming.clear();
            lock.unlock();
            if (m.End() - m.next_new >= static_cast<std::int64_t>(StepFusion::Impl::Batch)) m.Process(false);
            m.HandOn();
            return;
        }
    }
    if (wake) m.qcv.notify_all();
    m.HandOn();
}

void StepFusion::AddNow(const StepEstimate& e, const Paving& p) {
    // Never a thread of its own: the step's record may be gone once this returns.
    impl_->no_worker = true;
    Add(e, p);
    FuseNow(*impl_);
}

void StepFusion::AddNow(const StepEstimate& e, Paving&& p) {
    impl_->no_worker = true;
    // Its boxes as they are: on the caller's thread there is no copy to spare it.
    Held h;
    h.estimate = e;
    h.paving = std::move(p);
    Push(*impl_, std::move(h));
    FuseNow(*impl_);
}

// The live step just taken in fused and handed on, on the caller's thread.
static void FuseNow(StepFusion::Impl& m) {
    if (m.End() > m.next_new) m.Process(false);
    m.HandOn();
    // The row is out: the next step's neighbours are ANDed while no record waits.
    m.predicted.valid = false;
    if (m.o.filter && m.o.outliers == 0 && !m.OwnOnly() && m.last_t && m.before_last_t && !(m.waiting && m.waiting())) {
        const double t = *m.last_t + (*m.last_t - *m.before_last_t);
        m.Predict(t, m.tau + std::fabs(t - *m.last_t));
    }
}

void StepFusion::Finish() {
    Impl& m = *impl_;
    if (m.worker.joinable()) {
        {
            std::lock_guard lock(m.qm);
            m.finishing = true;
        }
        m.qcv.notify_all();
        m.worker.join();
    } else {
        for (Held& x : m.incoming) m.held.push_back(std::move(x));
        m.incoming.clear();
        m.Process(true);
    }
    m.HandOn();
}

std::int64_t StepFusion::UnorderedTimes() const { return impl_->unordered; }

void StepFusion::YieldTo(std::function<bool()> waiting) { impl_->waiting = std::move(waiting); }

StepThreads SolveFusedSteps(const Testcase& tc, const StepsOptions& steps, const FusionOptions& options,
                            const FusedDone& done, std::int64_t* unordered_times) {
    StepFusion fusion(tc, steps, options, done);
    const StepThreads run = SolveSteps(tc, steps, [&](const StepEstimate& e, const Paving& p) { fusion.Add(e, p); });
    fusion.Finish();
    if (unordered_times) *unordered_times = fusion.UnorderedTimes();
    return run;
}
