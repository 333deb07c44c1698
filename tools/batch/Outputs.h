#pragma once
// Where solve writes, settled before any work: each input's folder, and the refusal of a
// command whose outputs would land on each other or on an input. Files are compared by
// identity (device and inode when they exist, else the absolute path with the links of
// its existing part resolved), not by spelling.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "files/OutputManifest.h"

namespace batch {

struct SolveOutputs {
    std::vector<std::string> inputs;
    std::vector<std::string> other_inputs;  // read too, but given no folder (--params)
    std::string out;
    std::optional<std::string> csv, boxes, summary_json;  // csv "-": standard output
    bool images = true, png = false, svg = false;
};

struct OutputPlan {
    std::vector<std::filesystem::path> dirs;  // the folder of each input, in order
    std::string error;                        // why the command is refused; empty if it is not
};

// DIR for one input; DIR/<name without extension> each for several ("stdin" for -).
OutputPlan PlanOutputs(const SolveOutputs& s);

// A file a command writes, and what it is for as messages name it ("--csv", "the bitmap
// of 'run.txt'").
struct OutputFile {
    std::filesystem::path path;
    std::string role;
};

// Why the outputs cannot be written: one is the same file as one of `inputs` ("-" is
// standard input, never a file), or two are the same file; an empty string when neither.
// Devices and FIFOs are never the same file as anything.
std::string SpoiledInput(const std::vector<std::string>& inputs, const std::vector<OutputFile>& outputs);

// A table named by the user: with several inputs it goes, under its own file name, into
// each input's folder.
std::string OutputName(const std::string& name, bool several, const std::filesystem::path& dir);

// The names of the files solve writes into an output folder.
std::vector<std::string> FolderFileNames();

// Of the names of FolderFileNames() in `dir` that are none of `keep` (the files this run
// wrote, and its inputs): removes each that `earlier`, the folder's manifest before this
// run, lists and that is still as listed, and says so on standard error; names each other
// one in a warning and leaves it. After a run the folder holds no file of an earlier run
// that it did not write again, and every file of the user's.
void RemoveStaleFiles(const std::filesystem::path& dir, const std::vector<std::string>& keep,
                      const Manifest& earlier);

// A folder a run made for its outputs.
struct MadeFolder {
    std::filesystem::path path;
    bool failed = false;  // its input was not solved
    int slot = -1;        // on the list that an ending signal empties (Cleanup.h)
};

// Creates `dir` and the folders above it that are missing, adding each to `made`, highest
// first, and to the folders that an ending signal removes while they are empty.
void MakeFolders(const std::filesystem::path& dir, std::vector<MadeFolder>& made, std::error_code& ec);

// Removes, deepest first, each folder of `made` whose input failed, where it is empty: a run
// that stops leaves none of its own folders behind, and keeps any that hold a file.
void RemoveFailedFolders(const std::vector<MadeFolder>& made);

// Takes the folders of `made` from `first` on off the list an ending signal empties: their
// input is done with.
void KeepMadeFolders(std::vector<MadeFolder>& made, std::size_t first = 0);

}  // namespace batch
