/*
 * Marks the hats of a step that a later hat repeats pixel for pixel. The constructor turns each
 * hat's points into whole pixels, enters the valid ones in a hash set from the last hat to the
 * first, and hides a hat whose pixels are already there.
 */
#include "stepdrawing/RepeatSkipping.h"

namespace {

// The head and barbs, the sail and its colour: a step's arrows share their tail, and the
// head is drawn to twice.
struct HatPixelsHash {
    std::size_t operator()(const HatPixels& p) const noexcept {
        constexpr std::uint64_t K = 0xff51afd7ed558ccdull;
        std::uint64_t h = Pack(p.sail_drawn, static_cast<int>(p.sail_colour));
        h = (h ^ Pack(p.arrow[2], p.arrow[3])) * K;
        h = (h ^ Pack(p.arrow[4], p.arrow[5])) * K;
        h = (h ^ Pack(p.arrow[8], p.arrow[9])) * K;
        h = (h ^ Pack(p.sail[0], p.sail[1])) * K;
        h = (h ^ Pack(p.sail[2], p.sail[3])) * K;
        // Multiplication carries differences only towards the high bits; the shift brings them
        // back down to the low ones.
        return h ^ (h >> 29);
    }
};

HatPixels PixelsOf(const PixelMapping& m, const HatPoints& p) {
    HatPixels px;
    auto put = [&m](double x, double y, int* out) {
        const double vx = PixelValue(m.sx, m.ox, x), vy = PixelValue(m.sy, m.oy, y);
        if (!IsNearPixel(vx, vy)) return false;
        // Near values are numbers well inside the int range: truncation is the cast.
        out[0] = static_cast<int>(vx);
        out[1] = static_cast<int>(vy);
        return true;
    };
    // One point that is not near leaves before valid is set, and the constructor hides only valid
    // hats.
    for (int i = 0; i < 5; ++i)
        if (!put(p.arrow_x[i], p.arrow_y[i], px.arrow + 2 * i)) return px;
    px.sail_drawn = p.sail;
    if (p.sail) {
        px.sail_colour = p.sail_colour;
        for (int i = 0; i < 2; ++i)
            if (!put(p.sail_x[i], p.sail_y[i], px.sail + 2 * i)) return px;
    }
    px.valid = true;
    return px;
}

}  // namespace

RepeatedBoats::RepeatedBoats(const std::optional<PixelMapping>& mapping, const StepFigures& s)
    : mapped_(mapping.has_value()) {
    std::vector<unsigned char>& hidden = *hidden_;
    hidden.assign(s.hats.size(), 0);
    std::vector<HatPixels>& pixels = *pixels_;
    pixels.resize(s.hats.size());
    // Without a mapping there are no pixels to compare, so every flag stays 0.
    if (!mapping) return;
    KeySet<HatPixels, HatPixelsHash> later(s.hats.size());
    // Going backwards keeps the last of equal hats: if hats 0 and 2 match, 2 is entered first and
    // 0 is hidden. The decrement after the test also ends the unsigned count cleanly when there
    // are no hats.
    for (std::size_t i = s.hats.size(); i-- > 0;) {
        HatPixels& px = pixels[i];
        px = PixelsOf(*mapping, s.hat_points[i]);
        if (px.valid && !later.Insert(px)) hidden[i] = 1;
    }
}
