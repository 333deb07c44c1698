#pragma once
// The breadth-first paver over any contractor: boxes come off the front of a first-in,
// first-out list, are contracted until a call moves them by less than 0.1 (or empties
// them), and are bisected while fewer than `budget` bisections are counted; after that
// every box still coming off the list is contracted the same way and kept if not empty.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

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

// The kept boxes are gathered in room this thread keeps from step to step, then moved into
// a vector of their exact size: the vector the step hands on, often to another thread, is
// then written once, not again at each of its growths, and no larger than needed. Room of
// more than this many boxes, which only large budgets need, is given back after the step.
// The room is the thread's, so a contraction must not pave in turn.
constexpr std::size_t KeptRoomKept = 4096;

template <class ContractFn>
Paving PaveWith(ContractFn&& contract, const box& prior, std::int32_t budget, std::int32_t n_start) {
    Paving result;
    result.n_bissect = n_start;
    thread_local std::vector<box> kept;
    kept.clear();
    // The first-in, first-out list: boxes come off at `next`; the part already taken off
    // is dropped once it is the larger part, so the room stays within twice the list.
    thread_local std::vector<box> list;
    list.clear();
    list.push_back(prior);
    std::size_t next = 0;
    while (next < list.size()) {
        if (next > 64 && 2 * next > list.size()) {
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(next));
            next = 0;
        }
        box b = std::move(list[next++]);
        ContractFully(contract, b);
        if (IsEmpty(b)) continue;
        if (result.n_bissect < budget) {
            box b1, b2;
            Bisect(b, b1, b2);
            list.push_back(std::move(b1));
            list.push_back(std::move(b2));
            ++result.n_bissect;
        } else {
            kept.push_back(std::move(b));
        }
    }
    result.kept.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    if (kept.capacity() > KeptRoomKept) std::vector<box>().swap(kept);
    if (list.capacity() > KeptRoomKept) std::vector<box>().swap(list);
    return result;
}
