/*
 * Saves panes as BMP and PNG files and reads them back through decoders that share no code with
 * the savers: ParseBmp below for BMP, stb_image for PNG. Both rebuild TColor values, red in the
 * low byte and blue in the third, to compare with Pane::Pixels. The Save tests put both savers
 * through one table and check how SaveResult tells a saved picture, nothing to save and a failure
 * apart. Files go to the working directory and stay there.
 */
#include "canvas/Bitmap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& name) { return std::ifstream(name).good(); }

// Little-endian; the caller makes sure at + 3 is inside b. The top byte is cast first because a
// uint8_t promotes to int, and 0x80 or more shifted by 24 would not fit.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint32_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// A picture with colours in every byte position, drawn by the canvas itself.
Pane Painted(int w, int h) {
    Pane p(w, h);
    // Red 0x56, green 0x34 and blue 0x12 all differ, so a saver that swaps channels cannot pass.
    p.Pen.Color = 0x123456;
    p.Brush.Color = 0xA0B0C0;
    p.Rectangle(0, 0, w / 2 + 1, h / 2 + 1);
    p.Pen.Color = clRed;
    p.MoveTo(0, h - 1);
    p.LineTo(w, 0);
    p.Pen.Color = 0x00FF01;
    p.Brush.Color = clBlue;
    p.Ellipse(w / 3, h / 3, w, h);
    return p;
}

// Parses a 24-bit bottom-up BMP the way a reader of the format would, and checks every
// header field on the way.
std::vector<TColor> ParseBmp(const std::vector<std::uint8_t>& b, int w, int h) {
    EXPECT_GE(b.size(), 54u);
    // EXPECT_GE only records the failure, and ASSERT_GE cannot be used in a function that returns
    // a value, so this return keeps the header reads inside b.
    if (b.size() < 54) return {};
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), b.size());
    EXPECT_EQ(U32(b, 6), 0u);
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(static_cast<int>(U32(b, 18)), w);
    EXPECT_EQ(static_cast<int>(U32(b, 22)), h);
    EXPECT_EQ(U16(b, 26), 1u);
    EXPECT_EQ(U16(b, 28), 24u);
    EXPECT_EQ(U32(b, 30), 0u);
    // Rows are padded to a multiple of 4 bytes: width 5 has 15 bytes and takes 16, width 3 has 9
    // and takes 12.
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
    EXPECT_EQ(U32(b, 34), stride * h);
    EXPECT_EQ(b.size(), 54 + stride * h);
    if (b.size() != 54 + stride * h) return {};
    std::vector<TColor> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // The bottom row comes first in the file, so y = 0 is read from the last one.
        const std::size_t row = 54 + stride * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const std::size_t at = row + 3 * x;
            px[static_cast<std::size_t>(y) * w + x] = b[at + 2] | b[at + 1] << 8 | b[at] << 16;
        }
        for (std::size_t pad = 3 * w; pad < stride; ++pad) EXPECT_EQ(b[row + pad], 0);
    }
    return px;
}

struct SizeCase {
    const char* name;
    int w, h;
};
const SizeCase kSizes[] = {
    {"one pixel",          1, 1},
    {"rows padded by 1",   5, 3},
    {"rows padded by 2",   2, 4},
    {"rows padded by 3",   3, 2},
    {"rows not padded",    4, 3},
    {"time-series pane", 513, 73},
    {"boat pane",        329, 329},
};

TEST(SaveBmp, ReadsBackBitExactly) {
    for (const auto& c : kSizes) {
        SCOPED_TRACE(c.name);
        const Pane p = Painted(c.w, c.h);
        const std::string name = std::string("readback_") + std::to_string(c.w) + "x" + std::to_string(c.h) + ".bmp";
        const SaveResult r = SaveBmp(p, name);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.written);
        EXPECT_EQ(r.error, "");
        const std::vector<std::uint8_t> bytes = ReadFile(name);
        EXPECT_EQ(bytes, BmpBytes(p));
        EXPECT_EQ(ParseBmp(bytes, c.w, c.h), p.Pixels());
    }
}

TEST(SaveBmp, ReplacesAnExistingFile) {
    const std::string name = "replaced.bmp";
    ASSERT_TRUE(SaveBmp(Painted(40, 30), name).written);
    // The second file is 78 bytes against 3654 for the first, so any tail left from the old one
    // would break the comparison.
    const Pane small = Painted(3, 2);
    ASSERT_TRUE(SaveBmp(small, name).written);
    EXPECT_EQ(ReadFile(name), BmpBytes(small));
}

TEST(SavePng, DecodesToThePanePixels) {
    for (const auto& c : kSizes) {
        SCOPED_TRACE(c.name);
        const Pane p = Painted(c.w, c.h);
        const std::string name = std::string("readback_") + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
        const SaveResult r = SavePng(p, name);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.written);
        int w = 0, h = 0, comp = 0;
        unsigned char* rgb = stbi_load(name.c_str(), &w, &h, &comp, 3);
        // Must stop the test here, as the loop below reads through rgb.
        ASSERT_NE(rgb, nullptr);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // Sized by what the decoder reported, not by the case, so the loop stays inside rgb even
        // when the size checks above have failed.
        std::vector<TColor> px(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = rgb[3 * i] | rgb[3 * i + 1] << 8 | static_cast<TColor>(rgb[3 * i + 2]) << 16;
        stbi_image_free(rgb);
        EXPECT_EQ(px, p.Pixels());
    }
}

using Saver = SaveResult (*)(const Pane&, const std::string&);
struct SaverCase {
    const char* name;
    Saver save;
    const char* file;
};
const SaverCase kSavers[] = {
    {"bmp", SaveBmp, "never_drawn.bmp"},
    {"png", SavePng, "never_drawn.png"},
};

TEST(Save, PaneWithNoPictureWritesNoFile) {
    for (const auto& c : kSavers) {
        SCOPED_TRACE(c.name);
        // A file left by an earlier run would make the Exists check below fail.
        std::remove(c.file);
        Pane p(513, 73);
        p.MoveTo(3, 3);  // moving draws nothing
        const SaveResult r = c.save(p, c.file);
        // Having nothing to save counts as success; only written tells it from a real save.
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.written);
        EXPECT_EQ(r.error, "");
        EXPECT_FALSE(Exists(c.file));
    }
    EXPECT_TRUE(BmpBytes(Pane(4, 4)).empty());
}

TEST(Save, FailureNamesTheFileAndTheReason) {
    for (const auto& c : kSavers) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("no_such_folder/fs.") + c.name;
        const SaveResult r = c.save(Painted(5, 3), name);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.written);
        EXPECT_EQ(r.error, "cannot write \"" + name + "\": " + std::strerror(ENOENT));
    }
}

TEST(Save, WriteErrorOnAFullDeviceIsAFailure) {
    if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (const auto& c : kSavers) {
        SCOPED_TRACE(c.name);
        // Opening /dev/full works and writing to it gives ENOSPC, so this covers errors that show
        // up only when data is written or flushed, unlike the missing folder above.
        const SaveResult r = c.save(Painted(64, 64), "/dev/full");
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.written);
        EXPECT_EQ(r.error, std::string("cannot write \"/dev/full\": ") + std::strerror(ENOSPC));
    }
}

}  // namespace
