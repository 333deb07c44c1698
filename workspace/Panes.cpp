/*
 * Checks PaneTable's order at compile time and builds file names and a readable list from its
 * rows.
 */
#include "workspace/Panes.h"

namespace {

constexpr bool RowsInIdOrder() {
    for (int i = 0; i < PaneCount; ++i)
        if (static_cast<int>(PaneTable[static_cast<std::size_t>(i)].id) != i) return false;
    return true;
}
static_assert(RowsInIdOrder(), "a pane's row is found by its id");

// A row without a saved name must have order -1; the others need distinct places from 0 to
// SavedPaneCount - 1.
constexpr bool SavedOrderComplete() {
    std::array<bool, SavedPaneCount> taken{};
    for (const PaneRow& r : PaneTable) {
        if (r.saved == nullptr) {
            if (r.saved_order != -1) return false;
            continue;
        }
        if (r.saved_order < 0 || r.saved_order >= SavedPaneCount) return false;
        if (taken[static_cast<std::size_t>(r.saved_order)]) return false;
        taken[static_cast<std::size_t>(r.saved_order)] = true;
    }
    return true;
}
static_assert(SavedOrderComplete(), "each saved pane has a place of its own among them");

}  // namespace

std::string PaneFileName(PaneId id, PaneFormat format) {
    // Indexed by the value of PaneFormat, so the order here must follow that enum.
    constexpr const char* extensions[] = {".bmp", ".png", ".svg"};
    // A pane that is not saved gives an empty name, never a bare extension.
    if (Row(id).saved == nullptr) return {};
    return std::string(Row(id).saved) + extensions[static_cast<int>(format)];
}

std::string SavedPaneList() {
    std::string list;
    for (const PaneId id : SavedPanes) list += (list.empty() ? "" : ", ") + std::string(Row(id).saved);
    return list;
}
