#pragma once
// Saving a pane's picture to a file: a Windows bitmap (24 bits per pixel, uncompressed,
// rows bottom-up) or a PNG (8-bit RGB), both of the pane's size and with its colours
// exactly. A pane with no picture (never drawn on) writes no file, and that is no error.
// The file is written whole (files/ReplaceFile.h): a save that fails leaves any earlier
// file of the name as it was.

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/Pane.h"
#include "files/ReplaceFile.h"

// ok and written: the file holds the picture. ok and not written: the pane has no
// picture and no file was touched. Not ok: nothing was written, error names the file and
// the system's reason, as in
//   cannot write "out/fs.bmp": No such file or directory
// and err is that reason's errno value (ENOMEM when memory ran out), 0 when the picture
// cannot be held by the format.
struct [[nodiscard]] SaveResult {
    bool ok = true;
    bool written = false;
    std::string error;
    int err = 0;
};

SaveResult SaveBmp(const Pane& pane, const std::string& fileName);
SaveResult SavePng(const Pane& pane, const std::string& fileName);

// The same pictures into a file the caller commits, for outputs that are renamed together.
// A pane with no picture writes nothing; a failure abandons the file.
SaveResult WriteBmp(const Pane& pane, ReplaceFile& file);
SaveResult WritePng(const Pane& pane, ReplaceFile& file);

// The bytes SaveBmp writes; empty for a pane with no picture.
std::vector<std::uint8_t> BmpBytes(const Pane& pane);
