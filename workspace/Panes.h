#pragma once
// The ten image panes, one row each: what a pane is called, its size, what its frame maps,
// how its figures are drawn, whether a step starts it afresh, the files it is saved to and
// where the window shows it. Everything that sizes, frames, draws, clears, saves or places
// a pane reads it here.

#include <array>
#include <cstddef>
#include <string>

// The panes in frame order: the order of the table's rows.
enum class PaneId {
    Image1, Image2, Image_trueword, Image_wordhat, Image_fs, Image_fr, Image_a, Image_psi,
    Image_cond, Image_deltas
};
constexpr int PaneCount = 10;

// The world window of the two boat panes, one per bundled test case.
enum class BoatWindow { Testcase1, Testcase2 };

// Where one axis of a frame takes its bounds from: fixed ones, or a quantity of the run.
enum class AxisFrom {
    Fixed,     // lo to hi
    Time,      // 0 to the run's tmax
    PriorA,    // the prior of the wind force
    PriorPsi,  // the prior of the wind direction
    WindA,     // -a_hi to a_hi: every wind vector the prior of the force allows
    BoatX,     // the boat window, across
    BoatY,     // the boat window, up
};
struct AxisRange {
    AxisFrom from = AxisFrom::Fixed;
    double lo = 0, hi = 0;  // of a fixed axis
};

// A caption of the window, beside the pane it names. Its size is the least it takes: it
// grows to its text.
struct PaneLabel {
    const char* name = nullptr;  // none for a pane without a caption
    const char* text = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
};

struct PaneRow {
    PaneId id;
    const char* name;  // of the pane's widget, and in messages
    int width, height;
    AxisRange x, y;
    // Of a time series: how far each box's segment reaches past its range, in y units.
    double margin;
    // Cleared before each step draws on it: the panes of one step's values, not a history.
    bool cleared_each_step;
    // The name of its files without the extension, and its place among the saved panes;
    // none and -1 for a pane that is not saved.
    const char* saved;
    int saved_order;
    int left, top;  // in the window
    PaneLabel label;
};

namespace pane_table {
constexpr AxisRange Fixed(double lo, double hi) { return {AxisFrom::Fixed, lo, hi}; }
constexpr AxisRange From(AxisFrom from) { return {from}; }
}  // namespace pane_table

constexpr std::array<PaneRow, PaneCount> PaneTable = [] {
    using namespace pane_table;
    const AxisRange time = From(AxisFrom::Time);
    return std::array<PaneRow, PaneCount>{{
        {PaneId::Image1, "Image1", 177, 177, From(AxisFrom::WindA), From(AxisFrom::WindA), 0, true, nullptr, -1,
         128, 8, {}},
        {PaneId::Image2, "Image2", 177, 177, Fixed(-400, 800), Fixed(-11000, 11000), 0, true, nullptr, -1,
         312, 8, {}},
        {PaneId::Image_trueword, "Image_trueword", 329, 329, From(AxisFrom::BoatX), From(AxisFrom::BoatY), 0,
         false, "trueword", 7, 536, 336, {"Label2", "True word", 808, 352, 70, 20}},
        {PaneId::Image_wordhat, "Image_wordhat", 329, 329, From(AxisFrom::BoatX), From(AxisFrom::BoatY), 0,
         false, "wordhat", 6, 536, 0, {"Label1", "Estimated word", 776, 8, 110, 20}},
        {PaneId::Image_fs, "Image_fs", 513, 73, time, Fixed(-10000, 10000), 50, false, "fs", 0,
         8, 272, {"Label6", "Force of the sail", 392, 280, 113, 20}},
        {PaneId::Image_fr, "Image_fr", 513, 73, time, Fixed(-1000, 1000), 20, false, "fr", 1,
         8, 192, {"Label5", "Force on the rudder", 392, 200, 140, 20}},
        {PaneId::Image_a, "Image_a", 513, 73, time, From(AxisFrom::PriorA), 0.1, false, "a", 2,
         8, 352, {"Label3", "Force of the wind", 392, 360, 122, 20}},
        {PaneId::Image_psi, "Image_psi", 513, 73, time, From(AxisFrom::PriorPsi), 0.02, false, "psi", 3,
         8, 432, {"Label7", "Direction of the wind", 368, 440, 144, 20}},
        {PaneId::Image_cond, "Image_cond", 513, 73, time, Fixed(-2, 2), 0.03, false, "cond", 4,
         8, 512, {"Label4", "Tight sheet condition", 368, 520, 147, 20}},
        {PaneId::Image_deltas, "Image_deltas", 513, 73, time, Fixed(-2, 2), 0.02, false, "deltas", 5,
         8, 592, {"Label8", "Sail angle", 432, 600, 69, 20}},
    }};
}();

constexpr const PaneRow& Row(PaneId id) noexcept { return PaneTable[static_cast<std::size_t>(id)]; }
constexpr const char* PaneName(PaneId id) noexcept { return Row(id).name; }

// A boat window: a square of the world, from its side and lower-left corner.
struct BoatSquare {
    int side, left, bottom;
};
constexpr BoatSquare BoatSquareOf(BoatWindow w) noexcept {
    return w == BoatWindow::Testcase1 ? BoatSquare{120, -80, -30} : BoatSquare{150, -120, -80};
}

// The saved panes, in the order they are saved (and listed, and reported).
constexpr int SavedPaneCount = [] {
    int n = 0;
    for (const PaneRow& r : PaneTable) n += r.saved != nullptr;
    return n;
}();
constexpr std::array<PaneId, SavedPaneCount> SavedPanes = [] {
    std::array<PaneId, SavedPaneCount> order{};
    for (const PaneRow& r : PaneTable)
        if (r.saved != nullptr) order[static_cast<std::size_t>(r.saved_order)] = r.id;
    return order;
}();

// The formats a pane is saved in.
enum class PaneFormat { Bmp, Png, Svg };
constexpr std::array<PaneFormat, 3> PaneFormats = {PaneFormat::Bmp, PaneFormat::Png, PaneFormat::Svg};

// The name of a saved pane's file in a format: "fs.bmp"; empty for a pane that is not saved.
std::string PaneFileName(PaneId id, PaneFormat format);

// The saved panes' names, in order, as a list for people: "fs, fr, ..., trueword".
std::string SavedPaneList();
