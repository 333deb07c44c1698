#pragma once
// Files written whole. The bytes go to a temporary file in the target's own folder, and
// only a complete file is renamed over the target, so a failure, a crash or an interrupt
// leaves the earlier file as it was, and readers never see a torn one. Several processes
// writing the same name each leave a whole file: whichever renamed last wins.
//
// A target that exists and is not a regular file (a terminal, /dev/null, a FIFO) cannot be
// replaced and is written in place. A symbolic link stays a link: the file it points to is
// replaced. Failures come back as values naming the file and the system's reason, as in
//   cannot write "out/fs.bmp": No such file or directory
// and nothing is thrown but std::bad_alloc.
//
// Live temporaries are listed where a signal handler can reach them (see Cleanup.h).
// A temporary is named ".TARGET.tmpPID-HOST-N-M": the writer's process, a token of the
// machine's boot and process namespace in which that number means it, and two counters.

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct [[nodiscard]] FileResult {
    bool ok = true;
    int err = 0;        // the errno value of the failure; ENOMEM when memory ran out
    std::string error;  // when !ok
};

// The failure of writing `name` for the system reason `err`.
FileResult WriteFailure(const std::string& name, int err);

class ReplaceFile {
public:
    // Creates the temporary file; a failure shows in Ok() and in Commit().
    explicit ReplaceFile(std::string target);
    // Removes the temporary file unless Commit() succeeded.
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // Appends bytes; after the first failure every later write is ignored and the failure
    // is kept for Commit().
    void Write(const void* data, std::size_t size) noexcept;
    void Write(std::string_view text) noexcept { Write(text.data(), text.size()); }
    ReplaceFile& operator<<(std::string_view text) noexcept {
        Write(text);
        return *this;
    }

    // True while nothing has failed.
    bool Ok() const noexcept { return err_ == 0; }

    // Flushes and closes the file, keeping it as the temporary: a failure here (a full
    // disk often shows only now) can still leave every target of a set untouched. The
    // thread that wrote a file may close it, so that the closing of a set is shared.
    FileResult Close() noexcept;

    // Closes the file if need be and renames the temporary over the target. On failure
    // the temporary is removed and the target is untouched.
    FileResult Commit() noexcept;

    // Drops what was written; the target is untouched.
    void Abandon() noexcept;

    // Lets go of the file that Commit() replaced. The system frees a file's pages when the
    // last hold on it goes, which for a large file takes a good part of a millisecond: a
    // caller with many files may do it for all of them side by side. The destructor does
    // it otherwise.
    void LetGoOfReplaced() noexcept;

    const std::string& Target() const noexcept { return target_; }

    // The status of the file written so far (the temporary, which the commit renames with
    // its inode and times unchanged); false when it is written in place or has failed.
    bool WrittenStatus(struct stat& st) const noexcept;

private:
    friend class ReplaceFileSet;

    void Flush() noexcept;
    FileResult Result() const noexcept;
    void Fail(int err) noexcept;

    std::string target_;     // as the caller named it, for messages
    std::string final_;      // where the rename goes (a link's target resolved)
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    int replaced_ = -1;      // the file Commit() renamed over, held open
    int slot_ = -1;          // in the registry of live temporaries
    int err_ = 0;
    bool closed_ = false;
    bool done_ = false;
    static constexpr std::size_t BufferSize = 1 << 16;
    char buffer_[BufferSize];
    std::size_t used_ = 0;
};

// Writes `bytes` as the whole content of `target`.
FileResult WriteWholeFile(const std::string& target, std::string_view bytes);

// Removes from `folder` the temporaries of a target named one of `bases` whose writer is
// gone: killed (SIGKILL, the kernel's out-of-memory killer) before it could remove them.
// The writer counts as gone when no process of its number runs in this boot and process
// namespace, or the one that does started after the temporary was last written to. A name
// of any other shape, and anything not a regular file, is never touched. Returns the paths
// removed.
std::vector<std::string> RemoveDeadTemporaries(const std::string& folder, const std::vector<std::string>& bases);
