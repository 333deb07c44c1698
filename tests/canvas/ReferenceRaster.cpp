#include "ReferenceRaster.h"

#include <algorithm>
#include <cstddef>

namespace {

// Coordinates are ints and the line may span the whole int range: its products need
// 128 bits, and plain 128-bit arithmetic keeps every step exact.
__extension__ typedef __int128 i128;

i128 Abs(i128 v) { return v < 0 ? -v : v; }
i128 Sign(i128 v) { return (v > 0) - (v < 0); }

// i * d / n rounded to nearest, a half rounded up (away from the start), for i, d >= 0,
// n > 0.
i128 RoundedShare(i128 i, i128 d, i128 n) {
    const i128 q = i * d / n, r = i * d % n;
    return 2 * r >= n ? q + 1 : q;
}

}  // namespace

void ReferenceLine(std::vector<TColor>& px, int width, int height, int x0, int y0, int x1, int y1, int penWidth,
                   TColor colour) {
    const i128 w = std::max(penWidth, 1), before = w / 2, after = w - 1 - before;
    const i128 dx = i128{x1} - x0, dy = i128{y1} - y0;
    const bool xlonger = Abs(dx) >= Abs(dy);
    const i128 n = std::max(Abs(dx), Abs(dy));
    if (n == 0) return;
    // The longer axis moves one pixel a step, so the pixels whose stamps can reach the
    // picture on that axis are a run of i found by subtraction; walking only those keeps
    // a line across the int range quick, and leaves every pixel's place to the rule.
    const i128 start = xlonger ? x0 : y0, sign = Sign(xlonger ? dx : dy);
    const i128 extent = xlonger ? width : height;
    i128 first = 0, last = n - 1;
    const i128 lo = -after, hi = extent - 1 + before;  // where the longer coordinate may lie
    if (sign > 0) {
        first = std::max(first, lo - start);
        last = std::min(last, hi - start);
    } else {
        first = std::max(first, start - hi);
        last = std::min(last, start - lo);
    }
    const i128 d = xlonger ? Abs(dy) : Abs(dx), shorter_sign = Sign(xlonger ? dy : dx);
    for (i128 i = first; i <= last; ++i) {
        const i128 along = start + sign * i;
        const i128 across = (xlonger ? y0 : x0) + shorter_sign * RoundedShare(i, d, n);
        const i128 x = xlonger ? along : across, y = xlonger ? across : along;
        for (i128 sy = y - before; sy <= y + after; ++sy)
            for (i128 sx = x - before; sx <= x + after; ++sx)
                if (0 <= sx && sx < width && 0 <= sy && sy < height)
                    px[static_cast<std::size_t>(sy * width + sx)] = colour;
    }
}
