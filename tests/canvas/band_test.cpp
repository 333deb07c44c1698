#include "canvas/Pane.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Rows top .. bottom-1 of a pane, as the pixels it shows.
std::vector<TColor> Rows(const Pane& p, int top, int bottom) {
    std::vector<TColor> out;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < p.ClientWidth(); ++x) out.push_back(p.PixelAt(x, y));
    return out;
}

// The row limits of `count` bands covering h rows, even or uneven.
std::vector<int> Splits(int h, int count, std::mt19937& rng, bool even) {
    std::vector<int> at{0};
    for (int b = 1; b < count; ++b) {
        if (even) {
            at.push_back(h * b / count);
        } else {
            std::uniform_int_distribution<int> row(at.back(), h);
            at.push_back(row(rng));
        }
    }
    at.push_back(h);
    return at;
}

using Figure = std::function<void(Pane&)>;

// A random call of the canvas with a random pen: lines of widths 1 to 5 (a few with ends
// far outside the pane or at the int limits), rectangles and ellipses, filled or not.
Figure RandomFigure(std::mt19937& rng, int w, int h) {
    std::uniform_int_distribution<int> kind(0, 9), width(1, 5), colour(0, 0xFFFFFF), style(0, 3);
    std::uniform_int_distribution<int> x(-20, w + 20), y(-20, h + 20), far(-100000, 100000);
    std::uniform_int_distribution<int> huge(0, 3);
    const int k = kind(rng);
    const int pen = width(rng), c = colour(rng), fill = colour(rng), st = style(rng);
    auto coordinate = [&](int near) {
        switch (huge(rng)) {
            case 0: return far(rng);
            case 1: return near < 0 ? INT_MIN : INT_MAX;
            default: return near;
        }
    };
    int x1 = x(rng), y1 = y(rng), x2 = x(rng), y2 = y(rng);
    if (k == 9) {
        x1 = coordinate(x1);
        y2 = coordinate(y2 - h / 2);
    }
    return [=](Pane& p) {
        p.Pen.Color = static_cast<TColor>(c);
        p.Pen.Width = pen;
        p.Pen.Style = st == 3 ? psClear : psSolid;
        p.Brush.Color = static_cast<TColor>(fill);
        p.Brush.Style = st == 2 ? bsClear : bsSolid;
        if (k < 2) {
            p.Rectangle(x1, y1, x2, y2);
        } else if (k < 4) {
            p.Ellipse(x1, y1, x2, y2);
        } else {
            if (k == 4) p.MoveTo(x1, y1);  // otherwise from where the last line ended
            p.LineTo(x2, y2);
        }
    };
}

void ExpectSameState(const Pane& band, const Pane& whole) {
    EXPECT_EQ(band.Pen.Color, whole.Pen.Color);
    EXPECT_EQ(band.Pen.Width, whole.Pen.Width);
    EXPECT_EQ(band.Pen.Style, whole.Pen.Style);
    EXPECT_EQ(band.Brush.Color, whole.Brush.Color);
    EXPECT_EQ(band.Brush.Style, whole.Brush.Style);
    EXPECT_EQ(band.PenPos().X, whole.PenPos().X);
    EXPECT_EQ(band.PenPos().Y, whole.PenPos().Y);
    EXPECT_EQ(band.HasPicture(), whole.HasPicture());
}

// Each figure alone: drawn in a band, it paints exactly the whole pane's pixels of those
// rows, so a line cut at a band's edge keeps every pixel it has when drawn whole.
TEST(PaneBand, EachFigurePaintsTheWholePanesPixelsOfItsRows) {
    std::mt19937 rng(21);
    for (const auto& [w, h] : {std::pair{37, 29}, std::pair{513, 73}, std::pair{9, 64}}) {
        for (int trial = 0; trial < 300; ++trial) {
            const Figure f = RandomFigure(rng, w, h);
            Pane whole(w, h);
            f(whole);
            const int count = 1 + trial % 16;
            const std::vector<int> at = Splits(h, count, rng, trial % 2 == 0);
            for (int b = 0; b < count; ++b) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " trial " + std::to_string(trial) +
                             " band " + std::to_string(b) + " of " + std::to_string(count));
                Pane band = Pane(w, h).Band(at[b], at[b + 1]);
                f(band);
                EXPECT_EQ(band.Pixels(), Rows(whole, at[b], at[b + 1]));
                ExpectSameState(band, whole);
            }
        }
    }
}

// Many figures on one pane that already holds a picture, in bands of 1 to 16 put back
// together: the same pane, pixel for pixel, as drawing it whole.
TEST(PaneBand, BandsPutBackMakeTheWholePane) {
    std::mt19937 rng(5);
    for (int count = 1; count <= 16; ++count) {
        for (const bool even : {true, false}) {
            SCOPED_TRACE(std::to_string(count) + (even ? " even bands" : " uneven bands"));
            const int w = 61, h = 47;
            std::vector<Figure> figures;
            for (int i = 0; i < 200; ++i) figures.push_back(RandomFigure(rng, w, h));
            Pane whole(w, h);
            whole.Rectangle(3, 4, 20, 30);  // what the pane held before
            Pane banded = whole;
            for (const Figure& f : figures) f(whole);
            const std::vector<int> at = Splits(h, count, rng, even);
            std::vector<Pane> bands;
            for (int b = 0; b < count; ++b) bands.push_back(banded.Band(at[b], at[b + 1]));
            for (const Figure& f : figures)
                for (Pane& band : bands) f(band);
            for (const Pane& band : bands) banded.PutBand(band);
            EXPECT_EQ(banded.Pixels(), whole.Pixels());
            ExpectSameState(banded, whole);
        }
    }
}

TEST(PaneBand, ABandOfNoRowsDrawsNothingButKeepsThePen) {
    Pane whole(8, 8);
    Pane band = whole.Band(3, 3);
    band.Pen.Width = 3;
    band.MoveTo(0, 0);
    band.LineTo(7, 7);
    band.Rectangle(0, 0, 8, 8);
    EXPECT_TRUE(band.HasPicture());
    EXPECT_TRUE(band.Pixels().empty());
    EXPECT_EQ(band.PenPos().X, 7);
    whole.PutBand(band);
    EXPECT_TRUE(whole.HasPicture());
    EXPECT_EQ(whole.PixelAt(4, 4), clWhite);
    EXPECT_EQ(whole.Pen.Width, 3);
}

TEST(PaneBand, ABandOfAPaneWithNoPictureHasNoneUntilDrawnOn) {
    Pane whole(5, 5);
    Pane band = whole.Band(1, 4);
    EXPECT_FALSE(band.HasPicture());
    whole.PutBand(band);
    EXPECT_FALSE(whole.HasPicture());
    band.Brush.Color = clBlack;
    band.Ellipse(-1, -1, 6, 6);
    whole.PutBand(band);
    EXPECT_TRUE(whole.HasPicture());
    EXPECT_EQ(whole.PixelAt(2, 0), clWhite);  // a row the band did not hold
    EXPECT_EQ(whole.PixelAt(2, 2), clBlack);
}

// Rows asked beyond the pane, or in the wrong order, give the rows that exist.
TEST(PaneBand, RowsAreLimitedToThePane) {
    Pane whole(4, 6);
    whole.Rectangle(0, 0, 4, 6);
    EXPECT_EQ(whole.Band(-5, 2).Top(), 0);
    EXPECT_EQ(whole.Band(-5, 2).Bottom(), 2);
    EXPECT_EQ(whole.Band(4, 50).Bottom(), 6);
    EXPECT_EQ(whole.Band(5, 2).Top(), 5);
    EXPECT_EQ(whole.Band(5, 2).Bottom(), 5);
    const Pane inner = whole.Band(1, 5).Band(0, 3);
    EXPECT_EQ(inner.Top(), 1);
    EXPECT_EQ(inner.Bottom(), 3);
    EXPECT_EQ(inner.Pixels().size(), 8u);
}

}  // namespace
