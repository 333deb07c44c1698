#pragma once
// A box: a vector of intervals, numbered from 1, copied deeply. The estimator copies
// boxes all the time, so up to InlineDim components live inside the object and a copy
// allocates nothing; larger boxes fall back to the heap. New components are empty
// intervals. Indices are not checked (a broken index is a caller's error).

#include <cassert>
#include <cmath>
#include <memory>

#include "interval/interval.h"

class box {
public:
    static constexpr int InlineDim = 4;

    box() noexcept = default;
    explicit box(int n) : dim_(n) {
        assert(n >= 0);
        if (n > InlineDim) heap_ = std::make_unique<interval[]>(static_cast<std::size_t>(n));
    }
    box(const box& b) : dim_(b.dim_) {
        if (dim_ > InlineDim) heap_ = std::make_unique<interval[]>(static_cast<std::size_t>(dim_));
        CopyFrom(b);
    }
    box& operator=(const box& b) {
        if (this != &b) {
            if (b.dim_ > InlineDim && (heap_ == nullptr || dim_ < b.dim_))
                heap_ = std::make_unique<interval[]>(static_cast<std::size_t>(b.dim_));
            dim_ = b.dim_;
            CopyFrom(b);
        }
        return *this;
    }
    // A moved-from box has dimension 0, so its size never promises a heap array it lost.
    box(box&& b) noexcept : heap_(std::move(b.heap_)), dim_(b.dim_) {
        if (dim_ <= InlineDim) CopyFrom(b);
        b.dim_ = 0;
    }
    box& operator=(box&& b) noexcept {
        if (this != &b) {
            heap_ = std::move(b.heap_);
            dim_ = b.dim_;
            if (dim_ <= InlineDim) CopyFrom(b);
            b.dim_ = 0;
        }
        return *this;
    }

    interval& operator[](int i) noexcept { return data()[i - 1]; }
    const interval& operator[](int i) const noexcept { return data()[i - 1]; }
    int Size() const noexcept { return dim_; }

private:
    interval* data() noexcept { return dim_ > InlineDim ? heap_.get() : small_; }
    const interval* data() const noexcept { return dim_ > InlineDim ? heap_.get() : small_; }
    void CopyFrom(const box& b) noexcept {
        const interval* src = b.data();
        interval* dst = data();
        for (int i = 0; i < dim_; ++i) dst[i] = src[i];
    }

    interval small_[InlineDim];
    std::unique_ptr<interval[]> heap_;
    int dim_ = 0;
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
// half, B2 the upper. Only those two bounds change, empty flags stay as copied.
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
