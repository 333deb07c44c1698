#pragma once
// A regular file that another program appends to, read as far as it goes without ever
// waiting: for a window that follows a run on its event loop. Like `tail -F`, a file
// truncated or replaced under its name is read again from its beginning.
//
// A FIFO, or standard input ("-") of any kind, is a stream instead: read as far as the
// writer has written, never waiting either, until the writer closes it (Ended). Standard
// input is read through a descriptor of its own, left blocking (its flags are shared with
// the program that started this one); only what poll says is there is read.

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

    // Opens the regular file or FIFO at `path`, or standard input for "-"; the reason when
    // it cannot be followed, else empty.
    std::string Open(const std::string& path);

    enum class Change { None, Truncated, Replaced };
    // Appends to `out` what the file holds past what was read, at most `max` bytes. A
    // change says the file started over: what `out` gets then is the new file's first
    // bytes, and what it held before the change came with an earlier Read. A read error
    // goes to `error`.
    Change Read(std::string& out, std::size_t max, std::string& error);
    // Whether the last Read reached the file's end (a short read: nothing more for now).
    bool AtEnd() const { return at_end_; }
    // A FIFO or standard input; and, once its writer has closed it and every byte has been
    // read, that it has ended.
    bool Stream() const { return stream_; }
    bool Ended() const { return ended_; }
    // The descriptor read, to be told when there is more (-1 before Open).
    int Descriptor() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
    struct stat st_ {};
    std::uint64_t offset_ = 0;
    bool at_end_ = false;
    bool stream_ = false;
    bool ended_ = false;

    Change ReadStream(std::string& out, std::size_t max, std::string& error);
};
