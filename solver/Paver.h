#pragma once
// The breadth-first paver over any contractor: boxes come off the front of a first-in,
// first-out list, are contracted until a call moves them by less than 0.1 (or empties
// them), and are bisected while fewer than `budget` bisections are counted; after that
// every box still coming off the list is contracted the same way and kept if not empty.

#include <cstdint>
#include <deque>
#include <utility>

#include "box/box.h"
#include "solver/Paving.h"

// A contraction that moves a box by less than this ends its contraction loop.
constexpr double ContractionThreshold = 0.1;

// Contracts b until a call moves it by less than the threshold or empties it. The test is
// "not at least the threshold" so that a NaN distance (infinite measurements) ends the loop
// as well as every distance below it.
template <class ContractFn>
void ContractFully(ContractFn& contract, box& b) {
    for (;;) {
        const box b0 = b;
        contract(b);
        if (IsEmpty(b)) return;
        if (!(Distance(b0, b) >= ContractionThreshold)) return;
    }
}

template <class ContractFn>
Paving PaveWith(ContractFn&& contract, const box& prior, std::int32_t budget, std::int32_t n_start) {
    Paving result;
    result.n_bissect = n_start;
    std::deque<box> list{prior};
    while (!list.empty()) {
        box b = std::move(list.front());
        list.pop_front();
        ContractFully(contract, b);
        if (IsEmpty(b)) continue;
        if (result.n_bissect < budget) {
            box b1, b2;
            Bisect(b, b1, b2);
            list.push_back(std::move(b1));
            list.push_back(std::move(b2));
            ++result.n_bissect;
        } else {
            result.kept.push_back(std::move(b));
        }
    }
    return result;
}
