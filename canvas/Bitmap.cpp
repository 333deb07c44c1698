#include "canvas/Bitmap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "files/ReplaceFile.h"

// The PNG encoder. Kept private to this file so that nothing else linked in clashes with it.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// A 24-bit BMP's header: the 14-byte file header and the 40-byte information header.
constexpr std::uint32_t BmpHeaderSize = 14 + 40;
// 96 dots per inch, the pixel density a desktop bitmap usually records.
constexpr std::uint32_t PixelsPerMetre = 3780;

std::uint8_t Red(TColor c) noexcept { return static_cast<std::uint8_t>(c & 0xFF); }
std::uint8_t Green(TColor c) noexcept { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
std::uint8_t Blue(TColor c) noexcept { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Rows padded to a multiple of 4 bytes, as the format wants.
std::uint64_t BmpStride(const Pane& pane) noexcept {
    return (static_cast<std::uint64_t>(pane.ClientWidth()) * 3 + 3) / 4 * 4;
}

bool FitsBmp(const Pane& pane) noexcept {
    return BmpHeaderSize + BmpStride(pane) * static_cast<std::uint64_t>(pane.ClientHeight()) <=
           std::numeric_limits<std::uint32_t>::max();
}

std::string Failure(const std::string& fileName, const char* reason) {
    return "cannot write \"" + fileName + "\": " + reason;
}

SaveResult Failed(const std::string& fileName, const char* reason) {
    return SaveResult{false, false, Failure(fileName, reason), 0};
}

// A failed write shows when the file is committed, with the system's reason.
SaveResult Staged(ReplaceFile& file, bool encoded) {
    if (!encoded) {
        file.Abandon();
        return SaveResult{false, false, Failure(file.Target(), std::strerror(ENOMEM)), ENOMEM};
    }
    return SaveResult{true, true, {}};
}

template <class Write>
SaveResult Save(const Pane& pane, const std::string& fileName, const Write& write) {
    if (!pane.HasPicture()) return SaveResult{};
    ReplaceFile file(fileName);
    const SaveResult r = write(pane, file);
    if (!r.ok) return r;
    const FileResult c = file.Commit();
    if (!c.ok) return SaveResult{false, false, c.error, c.err};
    return r;
}

}  // namespace

namespace {

// A picture that fits, as the file's bytes: the header, then a row at a time, bottom up.
template <class Sink>
void EncodeBmp(const Pane& pane, const Sink& sink) {
    std::vector<std::uint8_t> out;
    const auto w = static_cast<std::uint32_t>(pane.ClientWidth());
    const auto h = static_cast<std::uint32_t>(pane.ClientHeight());
    const auto stride = static_cast<std::uint32_t>(BmpStride(pane));
    const std::uint32_t imageSize = stride * h;

    out.push_back('B');
    out.push_back('M');
    Put32(out, BmpHeaderSize + imageSize);
    Put32(out, 0);  // two reserved words
    Put32(out, BmpHeaderSize);

    Put32(out, 40);
    Put32(out, w);
    Put32(out, h);  // positive: the rows run bottom-up
    Put16(out, 1);  // planes
    Put16(out, 24);
    Put32(out, 0);  // uncompressed
    Put32(out, imageSize);
    Put32(out, PixelsPerMetre);
    Put32(out, PixelsPerMetre);
    Put32(out, 0);  // no palette
    Put32(out, 0);

    sink(out.data(), out.size());

    const std::vector<TColor>& px = pane.Pixels();
    std::vector<std::uint8_t> line(stride, 0);  // the padding stays 0
    for (std::uint32_t row = h; row-- > 0;) {
        const TColor* from = px.data() + static_cast<std::size_t>(row) * w;
        std::uint8_t* to = line.data();
        for (std::uint32_t x = 0; x < w; ++x, to += 3) {
            to[0] = Blue(from[x]);
            to[1] = Green(from[x]);
            to[2] = Red(from[x]);
        }
        sink(line.data(), line.size());
    }
}

}  // namespace

std::vector<std::uint8_t> BmpBytes(const Pane& pane) {
    std::vector<std::uint8_t> out;
    if (!pane.HasPicture() || !FitsBmp(pane)) return out;
    out.reserve(BmpHeaderSize + BmpStride(pane) * static_cast<std::size_t>(pane.ClientHeight()));
    EncodeBmp(pane, [&out](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

SaveResult WriteBmp(const Pane& pane, ReplaceFile& file) {
    if (!pane.HasPicture()) return SaveResult{};
    if (!FitsBmp(pane)) {
        file.Abandon();
        return Failed(file.Target(), "picture too large for a bitmap file");
    }
    // Straight into the file: a picture's worth of fresh memory would cost more than the
    // encoding.
    EncodeBmp(pane, [&file](const std::uint8_t* p, std::size_t n) { file.Write(p, n); });
    return Staged(file, true);
}

SaveResult WritePng(const Pane& pane, ReplaceFile& file) {
    if (!pane.HasPicture()) return SaveResult{};
    const int w = pane.ClientWidth(), h = pane.ClientHeight();
    if (static_cast<std::uint64_t>(w) * 3 * static_cast<std::uint64_t>(h) >
        static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        file.Abandon();
        return Failed(file.Target(), "picture too large for the PNG encoder");
    }
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(w) * 3 * static_cast<std::size_t>(h));
    for (const TColor c : pane.Pixels()) {
        rgb.push_back(Red(c));
        rgb.push_back(Green(c));
        rgb.push_back(Blue(c));
    }
    const auto put = [](void* context, void* data, int size) {
        static_cast<ReplaceFile*>(context)->Write(data, static_cast<std::size_t>(size));
    };
    // The encoder's only failure is memory it could not get.
    return Staged(file, stbi_write_png_to_func(put, &file, w, h, 3, rgb.data(), w * 3) != 0);
}

SaveResult SaveBmp(const Pane& pane, const std::string& fileName) { return Save(pane, fileName, WriteBmp); }

SaveResult SavePng(const Pane& pane, const std::string& fileName) { return Save(pane, fileName, WritePng); }
