#pragma once
// Reading an input whole, once, into memory: a file, or "-" for standard input, so that
// pipes, FIFOs and /dev/stdin work like files (they can be read only once). A limit keeps
// an endless or huge input (/dev/zero) from taking all memory: reading stops just past it.

#include <cstdint>
#include <string>

struct [[nodiscard]] ReadResult {
    bool ok = true;
    bool too_large = false;  // more than `limit` bytes; error says so
    int err = 0;             // errno of a failure to open or read
    std::string error;       // "NAME: cannot open: reason", "NAME: cannot read: reason"
};

// The name messages use for `path`: "standard input" for "-", else the path.
std::string InputName(const std::string& path);

// Reads all of `path` ("-": standard input) into `bytes`, refusing more than `limit` bytes.
ReadResult ReadWholeFile(const std::string& path, std::uint64_t limit, std::string& bytes);
