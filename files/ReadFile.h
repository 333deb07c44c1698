#pragma once
// Reading an input whole, once, into memory: a file, or "-" for standard input, so that
// pipes, FIFOs and /dev/stdin work like files (they can be read only once). A limit keeps
// an endless or huge input (/dev/zero) from taking all memory: reading stops just past it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Inputs past this are refused before they can take the machine's memory.
constexpr std::uint64_t DefaultMaxInputSize = std::uint64_t{1} << 30;

struct [[nodiscard]] ReadResult {
    bool ok = true;
    bool too_large = false;  // more than `limit` bytes; error says so
    int err = 0;             // errno of a failure to open or read (EAGAIN: nothing ready)
    std::string error;       // "NAME: cannot open: reason", "NAME: cannot read: reason"
};

// What a read does when a pipe, FIFO or device has nothing ready to give.
enum class Waiting {
    Wait,   // waits for data or the end, however long that takes
    Never,  // fails at once ("NAME: gives no data ..."), so that a thread that must stay
            // responsive (an event loop) never stops on an input: a FIFO without a writer,
            // a terminal, a writer that writes nothing
};

// The name messages use for `path`: "standard input" for "-", else the path.
std::string InputName(const std::string& path);

// Reads all of `path` ("-": standard input) into `bytes`, refusing more than `limit` bytes.
ReadResult ReadWholeFile(const std::string& path, std::uint64_t limit, std::string& bytes,
                         Waiting waiting = Waiting::Wait);

// Reads `path` as ReadWholeFile does, with the same limit and messages, but hands the
// bytes to `sink` in pieces as they are read instead of keeping them: memory stays that of
// one piece. `opened` runs once the input is open and not refused for its size, with the
// size of a regular file (else 0); a false from it ends the read at once (ok, with nothing
// read). A false from `sink` ends it too.
ReadResult ReadInChunks(const std::string& path, std::uint64_t limit,
                        const std::function<bool(std::string_view)>& sink, Waiting waiting = Waiting::Wait,
                        const std::function<bool(std::uint64_t)>& opened = {});
