#pragma once
// Saving a pane's picture to a file: a Windows bitmap (24 bits per pixel, uncompressed,
// rows bottom-up) or a PNG (8-bit RGB), both of the pane's size and with its colours
// exactly. A pane with no picture (never drawn on) writes no file, and that is no error.
// An existing file of the name is replaced. A write that fails part way is reported as a
// failure; what reached the file stays there.

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/Pane.h"

// ok and written: the file holds the picture. ok and not written: the pane has no
// picture and no file was touched. Not ok: the file is missing or incomplete, and error
// names the file and the system's reason, as in
//   cannot write "out/fs.bmp": No such file or directory
struct [[nodiscard]] SaveResult {
    bool ok = true;
    bool written = false;
    std::string error;
};

SaveResult SaveBmp(const Pane& pane, const std::string& fileName);
SaveResult SavePng(const Pane& pane, const std::string& fileName);

// The bytes SaveBmp writes; empty for a pane with no picture.
std::vector<std::uint8_t> BmpBytes(const Pane& pane);
