#pragma once
// "Solve all" as every front end does it: the eight panes it saves, with their file names.

#include <functional>
#include <string>

#include "canvas/Bitmap.h"
#include "files/ReplaceFile.h"
#include "workspace/Workspace.h"

// A saved pane and the name of its files, without the extension.
struct SavedPane {
    PaneId id;
    const char* name;
};
// In the order they are saved.
constexpr SavedPane SavedPanes[] = {
    {PaneId::Image_fs, "fs"},         {PaneId::Image_fr, "fr"},     {PaneId::Image_a, "a"},
    {PaneId::Image_psi, "psi"},       {PaneId::Image_cond, "cond"}, {PaneId::Image_deltas, "deltas"},
    {PaneId::Image_wordhat, "wordhat"}, {PaneId::Image_trueword, "trueword"}};

// Opens the file of the given path for writing; the caller commits it (with its other
// outputs, so that they are renamed together).
using OpenFile = std::function<ReplaceFile&(const std::string& path)>;

// Writes folder/<name>.bmp, and folder/<name>.png too when `png`, for every saved pane in
// order (the panes encoded side by side). A pane that was never drawn on gives no file, as
// in the window. Returns the first failure, in that order.
SaveResult WriteSavedPanes(const Workspace& ws, const std::string& folder, bool png, const OpenFile& open);

// The same, committed by itself once every file is written: a failure replaces none of
// the earlier files of those names.
SaveResult SaveSavedPanes(const Workspace& ws, const std::string& folder, bool png = false);
