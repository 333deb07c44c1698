#include "workspace/SolveAll.h"

#include <filesystem>
#include <future>
#include <memory>
#include <vector>

SaveResult WriteSavedPanes(const Workspace& ws, const std::string& folder, bool png, const OpenFile& open) {
    const std::filesystem::path dir(folder);
    // The files are opened in order, then each pane is encoded on a thread of its own (or,
    // when no thread can start, here, as its result is taken).
    std::vector<std::future<SaveResult>> written;
    for (const SavedPane& p : SavedPanes) {
        const Pane& pane = ws.pane(p.id);
        if (!pane.HasPicture()) continue;
        ReplaceFile& bmp = open((dir / (std::string(p.name) + ".bmp")).string());
        ReplaceFile* const png_file = png ? &open((dir / (std::string(p.name) + ".png")).string()) : nullptr;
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
    std::vector<std::unique_ptr<ReplaceFile>> files;
    const SaveResult r = WriteSavedPanes(ws, folder, png, [&files](const std::string& path) -> ReplaceFile& {
        files.push_back(std::make_unique<ReplaceFile>(path));
        return *files.back();
    });
    if (!r.ok) return r;
    SaveResult saved;
    for (auto& f : files) {
        const FileResult c = f->Commit();
        if (!c.ok) return SaveResult{false, false, c.error, c.err};
        saved.written = true;
    }
    return saved;
}
