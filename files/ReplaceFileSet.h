#pragma once
// The files of one run, replaced together or not at all. Each is written to its own
// temporary (see ReplaceFile.h); Commit() then checks that every target can be replaced,
// swaps each temporary with its target, and if any swap fails swaps back the ones already
// made: the targets then hold what they held before. No ending signal splits a commit (see
// BeginCommit in Cleanup.h): an interrupted run leaves the whole earlier set or the whole
// new one, never a mix.
//
// An earlier file sits under its temporary's name until the set is in; it is then removed,
// several side by side (the system frees a file's pages as its last name goes, which for
// a large file takes a good part of a millisecond).

#include <sys/stat.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/ReplaceFile.h"

class ReplaceFileSet {
public:
    ReplaceFileSet() = default;
    ReplaceFileSet(const ReplaceFileSet&) = delete;
    ReplaceFileSet& operator=(const ReplaceFileSet&) = delete;

    // A new file of the set, written to its temporary until Commit().
    ReplaceFile& Add(std::string target);
    std::size_t Size() const noexcept { return files_.size(); }
    ReplaceFile& operator[](std::size_t i) noexcept { return *files_[i]; }
    // The names the files were added under, in order.
    std::vector<std::string> Targets() const;

    // Replaces every target, or none: on failure every target holds what it held before,
    // no temporary is left, and the result names the file that failed.
    FileResult Commit() noexcept;
    // Drops every file; no target is touched.
    void Abandon() noexcept;

    // Temporaries of writers that died, removed by the last Commit() from the folders it
    // wrote into (see RemoveDeadTemporaries).
    const std::vector<std::string>& RemovedTemporaries() const noexcept { return removed_; }

    // For tests: called before the swap of file `index`; a nonzero return is taken as the
    // errno of that swap's failure.
    static int (*BeforeSwap)(std::size_t index);

private:
    enum class Swap { None, Exchanged, Created, Overwritten };
    struct FolderCheck {
        int err = 0;
        struct stat st {};
    };
    int CheckReplaceable(const ReplaceFile& f, std::map<std::string, FolderCheck>& folders) const noexcept;
    int Put(ReplaceFile& f, Swap& how) noexcept;
    void Undo(const std::vector<Swap>& done) noexcept;
    void RemoveEarlierFiles() noexcept;

    std::vector<std::unique_ptr<ReplaceFile>> files_;
    std::vector<std::string> removed_;
};
