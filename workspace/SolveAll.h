#pragma once
// "Solve all" as every front end does it: the saved panes written (which they are, and
// their file names, are the pane table's).

#include <functional>
#include <string>

#include "canvas/Bitmap.h"
#include "files/ReplaceFile.h"
#include "workspace/Panes.h"
#include "workspace/Workspace.h"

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
