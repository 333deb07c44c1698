#pragma once
// Skipping the figures of a step that would paint the very same pixels again. Within one
// step a pane's figures repeat: boxes that differ only across a variable the pane does
// not show land on the same pixel corners, segments on the same rows, estimated boats on
// the same lines. Drawing such a figure again, with nothing else drawn in between, paints
// nothing new, so it is skipped, and a frame's observer does not hear it either: it would
// draw the same picture. The pixels compared are those the frame itself would draw
// through (drawing/Pixels.h), so skipping never changes a pixel.
//
// The sets of pixel keys are the thread's, kept from step to step, so a step allocates
// nothing for them.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "box/box.h"
#include "drawing/Repere.h"
#include "stepdrawing/StepFigures.h"

// Two ints as the high and low halves of one key.
inline std::uint64_t Pack(int a, int b) noexcept {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// Storage that a thread keeps from step to step, lent to one user at a time; a user that
// comes while it is out (a frame's observer drawing a step of its own) gets its own.
template <class T>
class ThreadStorage {
public:
    ThreadStorage() {
        Kept& k = Shared();
        if (k.out) {
            value_ = &own_.emplace();
        } else {
            k.out = true;
            value_ = &k.value;
        }
    }
    ~ThreadStorage() {
        if (!own_) Shared().out = false;
    }
    ThreadStorage(const ThreadStorage&) = delete;
    ThreadStorage& operator=(const ThreadStorage&) = delete;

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
    ThreadStorage<Table> table_;
    std::size_t mask_;
    unsigned shift_;
};

// A finalizer's mixing steps: every bit of h moves every bit of the result.
inline std::uint64_t Mix(std::uint64_t h) noexcept {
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

// Which of a step's estimated boats an identical later boat paints over, and the pixels
// the others are drawn through. An arrow and sail that a later boat draws again on the
// very same pixels (the same colours through the same ends) are painted over by it
// wherever they paint; the last boat's never is skipped: its hull and rudder come with it.
// A boat whose points are all near is drawn through its pixels, those the frame would
// draw through.
class RepeatedBoats {
public:
    // Without a mapping no boat is skipped, and none has pixels.
    RepeatedBoats(const std::optional<PixelMapping>& mapping, const StepFigures& s);
    bool Skipped(std::size_t i) const noexcept { return (*hidden_)[i] != 0; }
    // The pixels boat i is drawn through, or null when it is drawn from its points.
    const HatPixels* NearPixels(std::size_t i) const noexcept {
        return mapped_ && (*pixels_)[i].valid ? &(*pixels_)[i] : nullptr;
    }

private:
    bool mapped_;
    ThreadStorage<std::vector<unsigned char>> hidden_;
    ThreadStorage<std::vector<HatPixels>> pixels_;
};
