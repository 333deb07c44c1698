#pragma once
// The breadth-first paver over any contractor: boxes come off the front of a first-in,
// first-out list, are contracted until a call moves them by less than 0.1 (or empties
// them), and are bisected while fewer than `budget` bisections are counted; after that
// every box still coming off the list is contracted the same way and kept if not empty.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "box/box.h"
#include "estimation/Paving.h"

// A contraction that moves a box by less than this ends its contraction loop.
constexpr double ContractionThreshold = 0.1;

// Contracts b until a call moves it by less than the threshold or empties it. The test is
// "not at least the threshold" so that a NaN distance (infinite measurements) ends the loop
// as well as every distance below it.
template <class ContractFn>
inline void ContractFully(ContractFn& contract, box& b) {
    const int n = b.Size();
    if (n == 0 || n > box::InlineDim) {
        for (;;) {
            const box b0 = b;
            contract(b);
            if (IsEmpty(b)) return;
            if (!(Distance(b0, b) >= ContractionThreshold)) return;
        }
    }
    // The same loop with the components kept field by field instead of a whole box copy,
    // and IsEmpty and Distance in one pass.
    double inf0[box::InlineDim], sup0[box::InlineDim];
    bool empty0[box::InlineDim];
    for (;;) {
        for (int i = 0; i < n; ++i) {
            inf0[i] = b[i + 1].inf;
            sup0[i] = b[i + 1].sup;
            empty0[i] = b[i + 1].empty;
        }
        contract(b);
        if (b.Size() != n) {  // a contractor that resized the box: the general tests
            box b0(n);
            for (int i = 0; i < n; ++i) {
                b0[i + 1].inf = inf0[i];
                b0[i + 1].sup = sup0[i];
                b0[i + 1].empty = empty0[i];
            }
            if (IsEmpty(b) || !(Distance(b0, b) >= ContractionThreshold)) return;
            continue;
        }
        for (int i = 1; i <= n; ++i)
            if (b[i].empty) return;
        double d = 0;
        for (int i = 0; i < n; ++i) {
            if (empty0[i]) return;  // Distance is -1
            const double di = std::max(std::fabs(inf0[i] - b[i + 1].inf), std::fabs(sup0[i] - b[i + 1].sup));
            if (di > d) d = di;
        }
        if (!(d >= ContractionThreshold)) return;
    }
}

template <class ContractFn>
Paving PaveWith(ContractFn&& contract, const box& prior, std::int32_t budget, std::int32_t n_start) {
    Paving result;
    result.n_bissect = n_start;
    // At most 2 * budget + 1 boxes ever enter, so a vector with a moving head is the queue
    // (reserved whole for the budgets of a step, left to grow for huge ones).
    std::vector<box> list;
    const std::int64_t bisections = budget > n_start ? std::int64_t{budget} - n_start : 0;
    list.reserve(static_cast<std::size_t>(std::min<std::int64_t>(2 * bisections + 1, 4096)));
    list.push_back(prior);
    std::size_t head = 0;
    while (head < list.size()) {
        box b = std::move(list[head]);
        ++head;
        ContractFully(contract, b);
        if (IsEmpty(b)) continue;
        if (result.n_bissect < budget) {
            // The halves are cut straight into their places at the back of the list.
            list.emplace_back();
            list.emplace_back();
            Bisect(b, list[list.size() - 2], list[list.size() - 1]);
            ++result.n_bissect;
        } else {
            result.kept.push_back(std::move(b));
        }
    }
    return result;
}
