#pragma once
// A box: a vector of intervals, numbered from 1, copied deeply. The estimator copies
// boxes all the time, so up to InlineDim components live inside the object and a copy
// allocates nothing; larger boxes fall back to the heap. New components are empty
// intervals. An index outside 1..Size() is a caller's error, caught only by assert.

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <memory>

#include "interval/interval.h"

class box {
public:
    static constexpr int InlineDim = 4;

    box() noexcept = default;
    explicit box(int n) : dim_(n) {
        assert(n >= 0);
        if (n > InlineDim) Allocate(n);
    }
    box(const box& b) : dim_(b.dim_) {
        if (dim_ > InlineDim) Allocate(dim_);
        std::copy_n(b.data_, dim_, data_);
    }
    box& operator=(const box& b) {
        if (this == &b) return *this;
        if (b.dim_ <= InlineDim) {
            small_ = b.small_;
            data_ = small_.data();
        } else {
            if (capacity_ < b.dim_)
                Allocate(b.dim_);
            else
                data_ = heap_.get();
            std::copy_n(b.data_, b.dim_, data_);
        }
        dim_ = b.dim_;
        return *this;
    }
    // A moved-from box has dimension 0, so its size never promises a heap array it lost.
    box(box&& b) noexcept : small_(b.small_), dim_(b.dim_) {
        if (!b.IsInline()) TakeHeap(b);
        b.dim_ = 0;
        b.data_ = b.small_.data();
    }
    box& operator=(box&& b) noexcept {
        if (this == &b) return *this;
        if (b.IsInline()) {
            small_ = b.small_;
            data_ = small_.data();
        } else {
            TakeHeap(b);
        }
        dim_ = b.dim_;
        b.dim_ = 0;
        b.data_ = b.small_.data();
        return *this;
    }

    interval& operator[](int i) noexcept {
        assert(i >= 1 && i <= dim_);
        return data_[i - 1];
    }
    const interval& operator[](int i) const noexcept {
        assert(i >= 1 && i <= dim_);
        return data_[i - 1];
    }
    int Size() const noexcept { return dim_; }

private:
    bool IsInline() const noexcept { return data_ == small_.data(); }
    void Allocate(int n) {
        heap_ = std::make_unique<interval[]>(static_cast<std::size_t>(n));
        capacity_ = n;
        data_ = heap_.get();
    }
    void TakeHeap(box& b) noexcept {
        heap_ = std::move(b.heap_);
        capacity_ = b.capacity_;
        data_ = heap_.get();
        b.capacity_ = 0;
    }

    std::array<interval, InlineDim> small_;
    // A heap array, kept across assignments while it is large enough.
    std::unique_ptr<interval[]> heap_;
    interval* data_ = small_.data();  // small_ or heap_
    int dim_ = 0;
    int capacity_ = 0;
};

// True for dimension 0 and for any empty component.
inline bool IsEmpty(const box& b) noexcept {
    if (b.Size() == 0) return true;
    for (int i = 1; i <= b.Size(); ++i)
        if (b[i].empty) return true;
    return false;
}

// The first of equally wide components wins; empty components (width -1) lose to any
// other, and index 1 comes back when all are empty. b must have a component.
inline int WidestComponent(const box& b) noexcept {
    int best = 1;
    double w = Width(b[1]);
    for (int i = 2; i <= b.Size(); ++i) {
        const double wi = Width(b[i]);
        if (wi > w) {
            best = i;
            w = wi;
        }
    }
    return best;
}

// Cuts component i at 1.01/2.01 of its width, just above the midpoint; B1 is the lower
// half, B2 the upper. Only those two bounds change, empty flags stay as copied. The cut
// is not clamped: a point [3, 3] is cut at 3.0000000000000004, which leaves B2 with
// inf > sup (and [-3, -3] leaves B1 so); Inter, which orders its result, undoes that.
inline void BisectAt(const box& B, box& B1, box& B2, int i) {
    B2 = B;
    B1 = B2;
    const double m = (B[i].inf + 1.01 * B[i].sup) / 2.01;
    B1[i].sup = m;
    B2[i].inf = m;
}

inline void Bisect(const box& B, box& B1, box& B2) { BisectAt(B, B1, B2, WidestComponent(B)); }

// Largest move of a bound between two boxes; -1 as soon as a component of either is
// empty. B2 must have at least B1's dimension.
inline double Distance(const box& B1, const box& B2) noexcept {
    double d = 0;
    for (int i = 1; i <= B1.Size(); ++i) {
        if (B1[i].empty || B2[i].empty) return -1;
        const double di = std::max(std::fabs(B1[i].inf - B2[i].inf), std::fabs(B1[i].sup - B2[i].sup));
        if (di > d) d = di;
    }
    return d;
}
