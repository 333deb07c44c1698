#pragma once
// A regular file that another program appends to, read as far as it goes without ever
// waiting: for a window that follows a run on its event loop. Like `tail -F`, a file
// truncated or replaced under its name is read again from its beginning.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

class GrowingFile {
public:
    GrowingFile() = default;
    ~GrowingFile();
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;

    // Opens the regular file at `path`; the reason when it cannot be followed, else empty.
    std::string Open(const std::string& path);

    enum class Change { None, Truncated, Replaced };
    // Appends to `out` what the file holds past what was read, at most `max` bytes. A
    // change says the file started over: what `out` gets then is the new file's first
    // bytes, and what it held before the change came with an earlier Read. A read error
    // goes to `error`.
    Change Read(std::string& out, std::size_t max, std::string& error);
    // Whether the last Read reached the file's end (a short read: nothing more for now).
    bool AtEnd() const { return at_end_; }

private:
    std::string path_;
    int fd_ = -1;
    struct stat st_ {};
    std::uint64_t offset_ = 0;
    bool at_end_ = false;
};
