/*
 * Decides where a solve run writes and refuses clashing outputs before work starts, then manages
 * the folders and old files around the results. PlanOutputs gives each input a folder, checks that
 * the path can hold one, lists the planned files and hands them with the inputs to SpoiledInput.
 * Both compare files through Identity values held in Seen tables, and planning changes nothing on
 * disk. During the run MakeFolders creates folders and records them in a list shared with
 * RemoveFailedFolders and KeepMadeFolders. RemoveStaleFiles belongs after the new files are in
 * place, with the manifest read before it was replaced.
 */
#include "tools/batch/Outputs.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <utility>

#include "files/Cleanup.h"
#include "files/OutputManifest.h"
#include "workspace/Panes.h"

namespace fs = std::filesystem;

namespace batch {

namespace {

// Two keys for one file: the path also works for a file not created yet, while device and inode
// catch hard links, whose paths differ. dev and ino mean something only when exists is true.
struct Identity {
    std::string path;  // absolute, normal, links resolved where they exist
    bool exists = false;
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

Identity IdentityOf(const fs::path& p) {
    Identity id;
    std::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(p, ec), ec);
    // When links cannot be resolved, as in a loop of them, the path is only tidied as text: a/../b
    // becomes b without a look at the disk.
    if (ec) full = fs::absolute(p, ec).lexically_normal();
    id.path = full.string();
    struct stat st {};
    // stat follows links, so a link takes the identity of its target. A failure for whatever
    // reason counts as not existing and leaves the path as the only key.
    if (stat(p.c_str(), &st) == 0) {
        id.exists = true;
        id.regular = S_ISREG(st.st_mode);
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

// Files seen so far, each with what it is for, found again by path or by inode.
class Seen {
public:
    // The role of an earlier entry that is the same file as p, or nullptr.
    const std::string* Find(const Identity& id) const {
        if (const auto it = byPath_.find(id.path); it != byPath_.end()) return &it->second;
        if (id.exists)
            if (const auto it = byInode_.find({id.dev, id.ino}); it != byInode_.end()) return &it->second;
        return nullptr;
    }
    void Add(const Identity& id, const std::string& role) {
        // emplace keeps the first role stored under a key, so a message names the earliest of
        // several duplicates.
        byPath_.emplace(id.path, role);
        if (id.exists) byInode_.emplace(std::make_pair(id.dev, id.ino), role);
    }

private:
    std::map<std::string, std::string> byPath_;
    std::map<std::pair<dev_t, ino_t>, std::string> byInode_;
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// With several inputs the folders typed in the name are dropped: tables/x.csv with dir out/run1
// becomes out/run1/x.csv. With one input the name is used as typed, not placed under dir.
std::string OutputName(const std::string& name, bool several, const fs::path& dir) {
    return several ? (dir / fs::path(name).filename()).string() : name;
}

// Goes through PaneFormats whatever the current options ask for, so a run without --png can still
// find PNG files left by an earlier one.
std::vector<std::string> FolderFileNames() {
    std::vector<std::string> names;
    for (const PaneId id : SavedPanes)
        for (const PaneFormat format : PaneFormats) names.push_back(PaneFileName(id, format));
    names.push_back("estimates.csv");
    return names;
}

OutputPlan PlanOutputs(const SolveOutputs& s) {
    OutputPlan plan;
    const bool several = s.inputs.size() > 1;

    // Each input's folder: one of its own, inside DIR.
    Seen folders;
    for (const std::string& input : s.inputs) {
        fs::path dir = s.out;
        if (several) {
            // Only the last extension goes: a/run.v2.txt gives run.v2. A stem that is empty or
            // made of dots would put the outputs in DIR itself or above it, hence the refusal.
            const std::string stem = input == "-" ? "stdin" : fs::path(input).stem().string();
            if (stem.empty() || stem == "." || stem == "..") {
                plan.error = "input " + Quoted(input) + " has no name to give its folder in " +
                             Quoted(s.out) + "; rename it or solve it alone";
                return plan;
            }
            dir /= stem;
            // a/run.txt and b/run.csv both lead to DIR/run and are refused, as is one input given
            // twice. Folders that exist already are also matched by inode, so a link from one to
            // the other is found.
            const Identity id = IdentityOf(dir);
            if (const std::string* other = folders.Find(id)) {
                plan.error = "inputs " + Quoted(*other) + " and " + Quoted(input) +
                             " would both write into " + Quoted(dir.string()) +
                             "; rename one or solve them apart";
                return plan;
            }
            folders.Add(id, input);
        }
        plan.dirs.push_back(dir);
    }

    // A folder that is there already must be a folder: an input without an extension is
    // just where its own folder would go. Found now, before any input is read.
    Seen inputs;
    for (const std::string& input : s.inputs)
        if (input != "-") inputs.Add(IdentityOf(input), input);
    for (std::size_t i = 0; i < s.inputs.size(); ++i) {
        // Climbs to the nearest part that exists. For out/run with neither there, p goes from
        // out/run to out to the empty path, which means the current folder and passes; if out is a
        // plain file, the climb stops there and is refused.
        fs::path p = plan.dirs[i];
        std::error_code ec;
        while (!p.empty() && !fs::exists(fs::status(p, ec)) && p != p.parent_path()) p = p.parent_path();
        if (p.empty() || fs::is_directory(fs::status(p, ec))) continue;
        const std::string what = "the outputs" + (several ? " of " + Quoted(s.inputs[i]) : std::string()) +
                                 " go into the folder " + Quoted(plan.dirs[i].string()) + ", but ";
        const Identity id = IdentityOf(p);
        if (const std::string* input = id.exists ? inputs.Find(id) : nullptr)
            plan.error = what + Quoted(p.string()) + " is the input " + Quoted(*input) +
                         ", a file; give --out DIR, or rename the input";
        else
            plan.error = what + Quoted(p.string()) + " is there and is not a folder";
        return plan;
    }

    // A named table must keep a file name of its own inside each folder.
    if (several)
        for (const auto* name : {&s.csv, &s.boxes})
            if (*name && **name != "-") {
                // Only the last component survives in OutputName, so tables/ or .. would leave no
                // usable file name.
                const std::string base = fs::path(**name).filename().string();
                if (base.empty() || base == "." || base == "..") {
                    plan.error = Quoted(**name) + " names no file to write into each input's folder";
                    return plan;
                }
            }

    std::vector<OutputFile> written;
    for (std::size_t i = 0; i < s.inputs.size(); ++i) {
        const fs::path& dir = plan.dirs[i];
        const std::string of = several ? " of " + Quoted(s.inputs[i]) : "";
        // Three cases: no --csv means estimates.csv in the input's folder, a name goes through
        // OutputName as it does when the file is opened, and - is standard output, with no file to
        // compare.
        if (!s.csv) written.push_back({dir / "estimates.csv", "the table" + of});
        else if (*s.csv != "-") written.push_back({OutputName(*s.csv, several, dir), "--csv" + of});
        if (s.boxes) written.push_back({OutputName(*s.boxes, several, dir), "--boxes" + of});
        if (s.images)
            for (const PaneId id : SavedPanes) {
                written.push_back({dir / PaneFileName(id, PaneFormat::Bmp), "the bitmap" + of});
                if (s.png) written.push_back({dir / PaneFileName(id, PaneFormat::Png), "the PNG" + of});
                if (s.svg) written.push_back({dir / PaneFileName(id, PaneFormat::Svg), "the SVG" + of});
            }
    }
    if (s.summary_json) written.push_back({*s.summary_json, "--summary-json"});
    // The list of a folder's files that solve keeps there is its own: a table written
    // over it would make a later run remove what it names.
    for (const OutputFile& out : written)
        if (out.path.filename() == ManifestName) {
            plan.error = out.role + " " + Quoted(out.path.string()) + " has the name of the list of files solve keeps "
                         "in each folder it writes into; give it another name";
            return plan;
        }
    // The --params file is read as well, so an output must not land on it either.
    std::vector<std::string> read = s.inputs;
    read.insert(read.end(), s.other_inputs.begin(), s.other_inputs.end());
    plan.error = SpoiledInput(read, written);
    return plan;
}

std::string SpoiledInput(const std::vector<std::string>& inputs, const std::vector<OutputFile>& outputs) {
    // Every file written, and every input: no two may be the same file. Devices and FIFOs
    // (/dev/null twice) are not files that an output could spoil.
    Seen read;
    for (const std::string& input : inputs) {
        if (input == "-") continue;
        const Identity id = IdentityOf(input);
        if (id.exists && !id.regular) continue;
        read.Add(id, input);
    }
    Seen written;
    for (const OutputFile& out : outputs) {
        const Identity id = IdentityOf(out.path);
        // Only an existing target that is not a regular file is skipped; one not created yet is
        // still compared by path. Thus x.csv and ./x.csv clash even before either exists.
        if (id.exists && !id.regular) continue;
        if (const std::string* input = read.Find(id))
            return out.role + " " + Quoted(out.path.string()) + " is the input " + Quoted(*input) +
                   "; it would be overwritten";
        if (const std::string* other = written.Find(id))
            return out.role + " " + Quoted(out.path.string()) + " is the same file as " + *other;
        written.Add(id, out.role + " " + Quoted(out.path.string()));
    }
    return {};
}

void RemoveStaleFiles(const fs::path& dir, const std::vector<std::string>& keep, const Manifest& earlier) {
    std::vector<Identity> fresh;
    for (const std::string& w : keep)
        if (w != "-") fresh.push_back(IdentityOf(w));
    for (const std::string& name : FolderFileNames()) {
        const fs::path p = dir / name;
        std::error_code ec;
        // symlink_status does not follow links, so a link bearing one of these names is passed
        // over without removal or warning.
        if (!fs::is_regular_file(fs::symlink_status(p, ec))) continue;
        const Identity id = IdentityOf(p);
        bool ours = false;
        // The inode test also spares a file that is a hard link to an input or to a table written
        // under another name.
        for (const Identity& f : fresh)
            ours = ours || f.path == id.path || (f.exists && f.dev == id.dev && f.ino == id.ino);
        if (ours) continue;
        const ManifestEntry* listed = nullptr;
        for (const ManifestEntry& e : earlier.files)
            if (e.name == name) listed = &e;
        if (listed == nullptr) {
            std::fprintf(stderr,
                         "tavrel-batch: warning: %s was not written by tavrel-batch (no earlier run in %s "
                         "lists it); left as it is\n",
                         p.string().c_str(), dir.string().c_str());
        } else if (!StillAsListed(dir.string(), *listed)) {
            std::fprintf(stderr,
                         "tavrel-batch: warning: %s has changed since an earlier run wrote it; left as it is\n",
                         p.string().c_str());
        } else if (fs::remove(p, ec)) {
            std::fprintf(stderr, "tavrel-batch: removed %s, left by an earlier run\n", p.string().c_str());
        } else if (ec) {
            // remove() returning false without an error means the file had already gone, which
            // needs no message.
            std::fprintf(stderr, "tavrel-batch: warning: cannot remove %s, left by an earlier run: %s\n",
                         p.string().c_str(), ec.message().c_str());
        }
    }
}

void MakeFolders(const fs::path& dir, std::vector<MadeFolder>& made, std::error_code& ec) {
    std::vector<fs::path> missing;  // deepest first
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        std::error_code e;
        // Without following links, a dangling link counts as present, so it is not recorded as a
        // folder this run made.
        if (fs::exists(fs::symlink_status(p, e))) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Listed before they exist, so that no signal finds one made and unlisted.
    std::vector<int> slots;
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) slots.push_back(ListMadeFolder(p->c_str()));
    // A failure may come after some levels were created, so the loop below runs regardless of ec:
    // it records the folders that now exist and takes the others off the signal list.
    fs::create_directories(dir, ec);
    std::size_t i = 0;
    for (auto p = missing.rbegin(); p != missing.rend(); ++p, ++i) {
        std::error_code e;
        if (fs::is_directory(fs::symlink_status(*p, e))) made.push_back({*p, false, slots[i]});
        else UnlistMadeFolder(slots[i]);
    }
}

void RemoveFailedFolders(const std::vector<MadeFolder>& made) {
    // Parents were added before children, so going backwards empties a parent before its turn. If
    // input a failed after making out and out/a, and b then filled out/b, out/a goes but out stays
    // because it is not empty.
    for (auto m = made.rbegin(); m != made.rend(); ++m) {
        std::error_code ec;
        // A folder that holds anything stays: remove() takes only an empty one.
        if (m->failed && fs::is_directory(fs::symlink_status(m->path, ec))) fs::remove(m->path, ec);
    }
}

void KeepMadeFolders(std::vector<MadeFolder>& made, std::size_t first) {
    for (std::size_t i = first; i < made.size(); ++i) {
        UnlistMadeFolder(made[i].slot);
        // RunSolve calls this after each solved input and once more over the whole list, so an
        // entry can come round again; it then carries -1 instead of the slot it gave up.
        made[i].slot = -1;
    }
}

}  // namespace batch
