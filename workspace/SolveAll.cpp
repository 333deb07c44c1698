#include "workspace/SolveAll.h"

#include <filesystem>
#include <memory>
#include <vector>

SaveResult WriteSavedPanes(const Workspace& ws, const std::string& folder, bool png, const OpenFile& open) {
    const std::filesystem::path dir(folder);
    for (const SavedPane& p : SavedPanes) {
        const Pane& pane = ws.pane(p.id);
        if (!pane.HasPicture()) continue;
        SaveResult r = WriteBmp(pane, open((dir / (std::string(p.name) + ".bmp")).string()));
        if (r.ok && png) r = WritePng(pane, open((dir / (std::string(p.name) + ".png")).string()));
        if (!r.ok) return r;
    }
    return {};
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
