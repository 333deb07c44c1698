#include "stepdrawing/StepFigures.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "drawing/Figures.h"
#include "interval/functions.h"

namespace {

// SignSelect(condhat, pi + psi - theta, Sign(Sin(theta - psi)) * u2), working out only the
// side that condhat picks: the sine's two std::sin calls are wasted where condhat < 0.
interval DeltasHat(const interval& condhat, const Measurements& m, const interval& psi) {
    const auto below = [&] { return interval(Pi) + psi - m.Theta; };
    const auto above = [&] { return Sign(Sin(m.Theta - psi)) * m.U2; };
    if (condhat.empty) return interval();
    if (condhat.sup < 0) return below();
    if (condhat.inf > 0) return above();
    return Union(below(), above());
}

// What a box's figures owe to its psi alone, with the step's measurements.
struct PsiParts {
    interval condhat, deltashat;
    interval sine;  // Sin((theta + deltashat) - psi), fshat's factor
};

PsiParts PsiPartsOf(const Measurements& m, const interval& cosU2, const interval& psi) {
    PsiParts p;
    p.condhat = Cos(m.Theta - psi) + cosU2;
    p.deltashat = DeltasHat(p.condhat, m, psi);
    p.sine = Sin((m.Theta + p.deltashat) - psi);
    return p;
}

// The parts of the last two psi met.
class RecentPsi {
public:
    const PsiParts& Of(const Measurements& m, const interval& cosU2, const interval& psi) {
        if (count_ > 0 && SameBits(met_[newest_].psi, psi)) return met_[newest_].parts;
        const int older = newest_ ^ 1;
        if (count_ > 1 && SameBits(met_[older].psi, psi)) return met_[older].parts;
        newest_ = older;
        count_ += count_ < 2;
        met_[newest_].psi = psi;
        met_[newest_].parts = PsiPartsOf(m, cosU2, psi);
        return met_[newest_].parts;
    }

private:
    struct Met {
        interval psi;
        PsiParts parts;
    };
    Met met_[2];
    int newest_ = 0, count_ = 0;
};

}  // namespace

StepFigures PrepareStepFigures(const Testcase& tc, std::int32_t k, const Measurements& m,
                               const std::vector<box>& kept, bool wind) {
    StepFigures s;
    PrepareStepFigures(s, tc, k, m, kept, wind);
    return s;
}

void PrepareStepFigures(StepFigures& s, const Testcase& tc, std::int32_t k, const Measurements& m,
                        const std::vector<box>& kept, bool wind) {
    const auto i = static_cast<std::size_t>(k);
    s.boxes.clear();
    s.hats.clear();
    s.hat_points.clear();
    s.k = k;
    s.t = tc.t[i], s.fr = tc.fr[i], s.fs = tc.fs[i], s.cond = tc.cond[i], s.deltas = tc.deltas[i];
    s.a_true = tc.a_true[i], s.psi_true = tc.psi_true[i];
    s.x = tc.x[i], s.y = tc.y[i], s.theta = tc.theta[i], s.u1 = tc.u1[i];
    s.boxes.reserve(kept.size());
    s.hats.reserve(kept.size());
    // What depends on the step only, and what depends on a and psi only: boxes that
    // differ only in v (halves of a cut across v) come one after the other.
    const interval cosU2 = Cos(m.U2), sinU1 = Sin(m.U1);
    const BoxFigures* same_wind = nullptr;
    // Boxes that differ only in a (halves of a cut across a) come near one another too,
    // a few cuts across v apart at most: what psi alone gives is worked out once for them.
    RecentPsi recent;
    const double hat_x = Center(m.X), hat_y = Center(m.Y), hat_theta = Center(m.Theta), hat_u1 = Center(m.U1);
    for (const box& b : kept) {
        const interval& a = b[1];
        const interval& psi = b[2];
        const interval& v = b[3];
        // Reserved: same_wind stays put.
        BoxFigures& f = s.boxes.emplace_back(a, psi);
        if (same_wind != nullptr && same_wind->a == a && same_wind->psi == psi) {
            f.wx = same_wind->wx;
            f.wy = same_wind->wy;
            f.condhat = same_wind->condhat;
            f.deltashat = same_wind->deltashat;
            f.fshat = same_wind->fshat;
        } else {
            if (wind) {
                f.wx = a * Cos(psi);
                f.wy = a * Sin(psi);
            }
            const PsiParts& parts = recent.Of(m, cosU2, psi);
            f.condhat = parts.condhat;
            f.deltashat = parts.deltashat;
            f.fshat = (tc.p4 * a) * parts.sine;
        }
        f.frhat = (tc.p5 * v) * sinU1;
        const HatFigure hat{hat_x,     hat_y,  Center(psi),         Center(a),
                            hat_theta, hat_u1, Center(f.deltashat), Center(f.condhat)};
        if (s.hats.empty() || !(s.hats.back() == hat)) s.hats.push_back(hat);
        same_wind = &f;
    }
    // Placing the figures' points is most of the cost of drawing the estimated boats; it
    // is done here, with the solve, so that the drawing only paints.
    // All of a step's boats stand at the measured position and heading, and boats that
    // differ only in a come one after the other: their arrows turn through the same angle.
    s.hat_points.reserve(s.hats.size());
    if (!s.hats.empty()) {
        SailPlacer sails(tc, hat_x, hat_y, hat_theta);
        std::uint64_t turned = 0;
        double c = 0, sn = 0;
        for (std::size_t i = 0; i < s.hats.size(); ++i) {
            const HatFigure& h = s.hats[i];
            const auto psi_bits = std::bit_cast<std::uint64_t>(h.psi);
            if (i == 0 || psi_bits != turned) {
                c = std::cos(h.psi);
                sn = std::sin(h.psi);
                turned = psi_bits;
            }
            HatPoints p;
            ArrowPoints(h.x, h.y, c, sn, h.a, p.arrow_x, p.arrow_y);
            p.sail = sails.Points(h.deltas, h.cond, p.sail_x, p.sail_y, p.sail_colour);
            if (!p.sail) p.sail_x[0] = p.sail_x[1] = p.sail_y[0] = p.sail_y[1] = 0;
            s.hat_points.push_back(p);
        }
    }
}

namespace {

std::uint64_t Pack(int a, int b) noexcept {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// Storage that a thread keeps from step to step, lent to one user at a time; a user that
// comes while it is out (a frame's observer drawing a step of its own) gets its own.
template <class T>
class Lent {
public:
    Lent() {
        Kept& k = Shared();
        if (k.out) {
            value_ = &own_.emplace();
        } else {
            k.out = true;
            value_ = &k.value;
        }
    }
    ~Lent() {
        if (!own_) Shared().out = false;
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

private:
    struct Kept {
        T value;
        bool out = false;
    };
    static Kept& Shared() {
        thread_local Kept kept;
        return kept;
    }
    std::optional<T> own_;
    T* value_;
};

// The pixel keys a step has drawn on one pane: open addressing sized for the step's boxes,
// so a check costs a probe or two and nothing is allocated per key. The table is the
// thread's, kept from step to step, and each slot carries the number of the use that
// filled it, so that a new use clears nothing.
template <class Key, class Hash>
class KeySet {
public:
    explicit KeySet(std::size_t expected) {
        std::size_t n = 16;
        while (n < 2 * expected) n *= 2;
        Table& t = *table_;
        if (t.slots.size() < n) {
            t.slots.assign(n, Slot{});
            t.use = 0;
        }
        if (++t.use == 0) {
            for (Slot& slot : t.slots) slot.use = 0;
            t.use = 1;
        }
        mask_ = n - 1;
        shift_ = static_cast<unsigned>(64 - std::countr_zero(n));
    }
    // A table grown for an unusually large step is not kept: it would hold its memory for
    // the thread's life.
    ~KeySet() {
        if (table_->slots.size() > KeptSlots) table_->slots = std::vector<Slot>();
    }
    KeySet(const KeySet&) = delete;
    KeySet& operator=(const KeySet&) = delete;
    // True when key was not there yet.
    bool Insert(const Key& key) {
        Table& t = *table_;
        // The high bits of a Fibonacci product: a key's every bit moves them.
        for (std::size_t i = (Hash()(key) * 0x9e3779b97f4a7c15ull) >> shift_;; i = (i + 1) & mask_) {
            Slot& slot = t.slots[i];
            if (slot.use != t.use) {
                slot.use = t.use;
                slot.key = key;
                return true;
            }
            if (slot.key == key) return false;
        }
    }

private:
    static constexpr std::size_t KeptSlots = std::size_t{1} << 14;
    struct Slot {
        std::uint32_t use = 0;
        Key key{};
    };
    struct Table {
        std::vector<Slot> slots;
        std::uint32_t use = 0;
    };
    Lent<Table> table_;
    std::size_t mask_;
    unsigned shift_;
};

std::uint64_t Mix(std::uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

struct RowsHash {
    std::uint64_t operator()(std::uint64_t k) const noexcept { return k; }
};

// The vertical segments of one time-series pane within a step. They are all black, of
// width 2, with nothing else drawn between them (the pane's disk comes after the last), so
// a segment with the same pixel ends as one already drawn would paint the same pixels
// again and is skipped (a frame's observer does not hear it either: it would draw the same
// picture).
class SegmentColumn {
public:
    // All the segments of a column stand at x, the step's time: its pixel column is worked
    // out once, and the rows make the key.
    SegmentColumn(const Repere& frame, double x, std::size_t boxes)
        : frame_(frame), x_(x), drawn_(boxes) {
        if (const auto m = frame.Mapping()) {
            m_ = *m;
            px_ = PixelValue(m_.sx, m_.ox, x);
            keyed_ = TruncatePixel(px_).has_value();
        }
    }

    // True when the segment has a key (it was skipped or drawn and remembered).
    TAVREL_INLINE bool Draw(double y1, double y2) {
        if (keyed_) {
            const double p2 = PixelValue(m_.sy, m_.oy, y2);
            if (PassesFarPointGuard(px_, p2)) {
                // Within the guard p2 is a number well inside the int range, and p1 mostly
                // is: there the truncation is the cast.
                const double p1 = PixelValue(m_.sy, m_.oy, y1);
                std::optional<int> Y1;
                if (std::fabs(p1) < 2147483647.0)
                    Y1 = static_cast<int>(p1);
                else
                    Y1 = TruncatePixel(p1);
                if (Y1) {
                    // The key just met is in the set: no need to look.
                    const std::uint64_t key = Pack(*Y1, static_cast<int>(p2));
                    if (has_last_ && key == last_) return true;
                    has_last_ = true;
                    last_ = key;
                    if (drawn_.Insert(key)) frame_.DrawSegment(x_, y1, x_, y2, clBlack, psSolid, 2);
                    return true;
                }
            }
        }
        frame_.DrawSegment(x_, y1, x_, y2, clBlack, psSolid, 2);
        return false;
    }

private:
    const Repere& frame_;
    double x_;
    PixelMapping m_{};
    double px_ = 0;
    bool keyed_ = false;  // a mapping and a column
    bool has_last_ = false;
    std::uint64_t last_ = 0;
    KeySet<std::uint64_t, RowsHash> drawn_;
};

// The black boxes of Image1 or Image2 within a step: nothing else is drawn between them
// (the pane's disk comes after the last), so a box with the same pixel corners as one
// already drawn is skipped.
class BoxStack {
public:
    BoxStack(const Repere& frame, std::size_t boxes) : frame_(frame), mapping_(frame.Mapping()), drawn_(boxes) {}

    void Draw(const interval& x, const interval& y) {
        if (x.empty || y.empty) return;  // draws nothing, and is not heard
        if (mapping_) {
            const auto corners = BoxPixels(*mapping_, x, y);
            if (corners && !drawn_.Insert(*corners)) return;
        }
        box b(2);
        b[1] = x;
        b[2] = y;
        frame_.DrawBox(b, clBlack, clBlack, bsSolid);
    }

private:
    struct KeyHash {
        std::size_t operator()(const PixelRect& k) const noexcept {
            return Mix(Pack(k.x1, k.y1) ^ Mix(Pack(k.x2, k.y2)));
        }
    };
    const Repere& frame_;
    std::optional<PixelMapping> mapping_;
    KeySet<PixelRect, KeyHash> drawn_;
};

// The pixels an estimated boat's arrow and sail are drawn through. Valid only when every
// point is near (IsNearPixel), so that equal pixels mean equal lines.
struct HatPixels {
    bool valid = false;
    int arrow[10] = {}, sail[4] = {};
    bool sail_drawn = false;
    TColor sail_colour = 0;
    bool operator==(const HatPixels&) const = default;
};

// The head and barbs, the sail and its colour: a step's arrows share their tail, and the
// head is drawn to twice.
struct HatPixelsHash {
    std::size_t operator()(const HatPixels& p) const noexcept {
        constexpr std::uint64_t K = 0xff51afd7ed558ccdull;
        std::uint64_t h = Pack(p.sail_drawn, static_cast<int>(p.sail_colour));
        h = (h ^ Pack(p.arrow[2], p.arrow[3])) * K;
        h = (h ^ Pack(p.arrow[4], p.arrow[5])) * K;
        h = (h ^ Pack(p.arrow[8], p.arrow[9])) * K;
        h = (h ^ Pack(p.sail[0], p.sail[1])) * K;
        h = (h ^ Pack(p.sail[2], p.sail[3])) * K;
        return h ^ (h >> 29);
    }
};

HatPixels PixelsOf(const PixelMapping& m, const HatPoints& p) {
    HatPixels px;
    auto put = [&m](double x, double y, int* out) {
        const double vx = PixelValue(m.sx, m.ox, x), vy = PixelValue(m.sy, m.oy, y);
        if (!IsNearPixel(vx, vy)) return false;
        // Near values are numbers well inside the int range: truncation is the cast.
        out[0] = static_cast<int>(vx);
        out[1] = static_cast<int>(vy);
        return true;
    };
    for (int i = 0; i < 5; ++i)
        if (!put(p.arrow_x[i], p.arrow_y[i], px.arrow + 2 * i)) return px;
    px.sail_drawn = p.sail;
    if (p.sail) {
        px.sail_colour = p.sail_colour;
        for (int i = 0; i < 2; ++i)
            if (!put(p.sail_x[i], p.sail_y[i], px.sail + 2 * i)) return px;
    }
    px.valid = true;
    return px;
}

// A time-series pane: one segment a box at t, its margin in the pane's units, then the
// grey disk of the true value.
template <class Range>
void DrawTimeSeries(const Repere& frame, const StepFigures& s, double margin, double truth, Range range) {
    SegmentColumn column(frame, s.t, s.boxes.size());
    // Neighbouring boxes often share the range a pane shows (halves of a cut across
    // another variable): the same bits make the same key, which the column holds already.
    const interval* last = nullptr;
    bool last_keyed = false;
    for (const BoxFigures& f : s.boxes) {
        const interval& r = range(f);
        if (last_keyed && SameBits(r, *last)) continue;
        last_keyed = column.Draw(r.inf - margin, r.sup + margin);
        last = &r;
    }
    frame.DrawDisk(s.t, truth, clGray, 1);
}

// An arrow and sail that a later boat draws again on the very same pixels (the same
// colours through the same ends) are painted over by it wherever they paint, so they are
// skipped; the last boat's never is: its hull and rudder come with it. Finds, from the last
// boat back, the boats skipped (hidden) and the pixels each is drawn through, those the
// frame would draw through: a boat whose points are all near is drawn through them.
void FindRepeatedBoats(const PixelMapping& m, const StepFigures& s, std::vector<unsigned char>& hidden,
                       std::vector<HatPixels>& pixels) {
    KeySet<HatPixels, HatPixelsHash> later(s.hats.size());
    for (std::size_t i = s.hats.size(); i-- > 0;) {
        HatPixels& px = pixels[i];
        px = PixelsOf(m, s.hat_points[i]);
        if (px.valid && !later.Insert(px)) hidden[i] = 1;
    }
}

// One estimated boat: its arrow and sail, through their pixels when `pixels` is given;
// the last boat of the step also gets the hull (under its sail) and the rudder (over it).
void DrawEstimatedBoat(const Testcase& tc, const Repere& frame, const HatFigure& h, const HatPoints& p,
                       const HatPixels* pixels, bool last) {
    if (pixels != nullptr)
        frame.DrawNearPolyline(p.arrow_x, p.arrow_y, pixels->arrow, clBlack, 1);
    else
        frame.DrawPolyline(p.arrow_x, p.arrow_y, clBlack, 1);
    if (last) DrawSailboatParts(tc, frame, h.x, h.y, h.theta, h.u1, h.deltas, h.cond, SailboatHull);
    if (p.sail) {
        if (pixels != nullptr)
            frame.DrawNearPolyline(p.sail_x, p.sail_y, pixels->sail, p.sail_colour, 1);
        else
            frame.DrawPolyline(p.sail_x, p.sail_y, p.sail_colour, 1);
    }
    if (last) DrawSailboatParts(tc, frame, h.x, h.y, h.theta, h.u1, h.deltas, h.cond, SailboatRudder);
}

// Hull and rudder are the same for every box of a step (they come from the step's
// measurements only), and the last box's hull and rudder are drawn over every earlier
// arrow and sail: only those of the last box can show.
void DrawEstimatedBoats(const Testcase& tc, const Repere& frame, const StepFigures& s) {
    const std::optional<PixelMapping> mapping = frame.Mapping();
    const Lent<std::vector<unsigned char>> lent;
    std::vector<unsigned char>& hidden = *lent;
    hidden.assign(s.hats.size(), 0);
    const Lent<std::vector<HatPixels>> lent_pixels;
    std::vector<HatPixels>& pixels = *lent_pixels;
    pixels.resize(s.hats.size());
    if (mapping) FindRepeatedBoats(*mapping, s, hidden, pixels);
    for (std::size_t i = 0; i < s.hats.size(); ++i) {
        if (hidden[i]) continue;
        const bool near = mapping && pixels[i].valid;
        DrawEstimatedBoat(tc, frame, s.hats[i], s.hat_points[i], near ? &pixels[i] : nullptr,
                          i + 1 == s.hats.size());
    }
}

}  // namespace

// Each kept box is drawn with the twenty figures of the window, in their order, pane by
// pane. Figures that do not depend on the box (the true wind and forces, the true boat,
// the grey disks) are drawn once, after the last box, instead of after every box: each of
// them is drawn over the same figures of its pane either way, so the pixels are the same.
void DrawStepOnPane(Workspace& ws, PaneId id, const StepFigures& s) {
    DrawStepOnPane(ws.testcase, ws.frame(id), id, s);
}

void DrawStepOnPane(const Testcase& tc, const Repere& frame, PaneId id, const StepFigures& s) {
    if (s.boxes.empty()) return;
    switch (id) {
    case PaneId::Image1: {
        BoxStack stack(frame, s.boxes.size());
        for (const BoxFigures& f : s.boxes) stack.Draw(f.wx, f.wy);
        frame.DrawDisk(s.a_true * std::cos(s.psi_true), s.a_true * std::sin(s.psi_true), clRed, 2);
        break;
    }
    case PaneId::Image2: {
        BoxStack stack(frame, s.boxes.size());
        for (const BoxFigures& f : s.boxes) stack.Draw(f.frhat, f.fshat);
        frame.DrawDisk(s.fr, s.fs, clRed, 2);
        break;
    }
    case PaneId::Image_fr:
        DrawTimeSeries(frame, s, 20, s.fr, [](const BoxFigures& f) -> const interval& { return f.frhat; });
        break;
    case PaneId::Image_fs:
        DrawTimeSeries(frame, s, 50, s.fs, [](const BoxFigures& f) -> const interval& { return f.fshat; });
        break;
    case PaneId::Image_cond:
        DrawTimeSeries(frame, s, 0.03, s.cond, [](const BoxFigures& f) -> const interval& { return f.condhat; });
        break;
    case PaneId::Image_a:
        DrawTimeSeries(frame, s, 0.1, s.a_true, [](const BoxFigures& f) -> const interval& { return f.a; });
        break;
    case PaneId::Image_psi:
        DrawTimeSeries(frame, s, 0.02, s.psi_true, [](const BoxFigures& f) -> const interval& { return f.psi; });
        break;
    case PaneId::Image_deltas:
        DrawTimeSeries(frame, s, 0.02, s.deltas, [](const BoxFigures& f) -> const interval& { return f.deltashat; });
        break;
    case PaneId::Image_wordhat:
        DrawEstimatedBoats(tc, frame, s);
        break;
    case PaneId::Image_trueword:
        DrawArrow(frame, s.x, s.y, s.psi_true, s.a_true, clBlack, 1);
        DrawSailboat(tc, frame, s.x, s.y, s.theta, s.u1, s.deltas, s.cond);
        break;
    }
}

void DrawPaving(Workspace& ws, const Measurements& m, const std::vector<box>& kept) {
    if (kept.empty()) return;
    const StepFigures s = PrepareStepFigures(ws.testcase, ws.k, m, kept);
    for (int i = 0; i < PaneCount; ++i) DrawStepOnPane(ws, static_cast<PaneId>(i), s);
}
