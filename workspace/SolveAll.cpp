#include "workspace/SolveAll.h"

#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "files/ReplaceFileSet.h"

SaveResult WriteSavedPanes(const Workspace& ws, const std::string& folder, bool png, const OpenFile& open) {
    const std::filesystem::path dir(folder);
    // The files are opened in order, then each pane is encoded on a thread of its own (or,
    // when no thread can start, here, as its result is taken).
    std::vector<std::future<SaveResult>> written;
    for (const PaneId id : SavedPanes) {
        const Pane& pane = ws.pane(id);
        if (!pane.HasPicture()) continue;
        ReplaceFile& bmp = open((dir / PaneFileName(id, PaneFormat::Bmp)).string());
        ReplaceFile* const png_file = png ? &open((dir / PaneFileName(id, PaneFormat::Png)).string()) : nullptr;
        written.push_back(std::async(std::launch::async | std::launch::deferred, [&pane, &bmp, png_file] {
            SaveResult r = WriteBmp(pane, bmp);
            if (r.ok && png_file != nullptr) r = WritePng(pane, *png_file);
            (void)bmp.Close();  // a failure is kept for the commit
            if (png_file != nullptr) (void)png_file->Close();
            return r;
        }));
    }
    SaveResult first;
    for (std::future<SaveResult>& w : written) {
        SaveResult r = w.get();
        if (first.ok && !r.ok) first = std::move(r);
    }
    return first;
}

SaveResult SaveSavedPanes(const Workspace& ws, const std::string& folder, bool png) {
    ReplaceFileSet files;
    const SaveResult r = WriteSavedPanes(ws, folder, png, [&files](const std::string& path) -> ReplaceFile& {
        return files.Add(path);
    });
    if (!r.ok) return r;
    if (const FileResult c = files.Commit(); !c.ok) return SaveResult{false, false, c.error, c.err};
    SaveResult saved;
    saved.written = files.Size() > 0;
    return saved;
}
