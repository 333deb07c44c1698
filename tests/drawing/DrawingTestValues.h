#pragma once
// Small values the drawing tests share.

#include <limits>

#include "box/box.h"

namespace drawing_test {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

inline box Box2(interval x, interval y) {
    box b(2);
    b[1] = x;
    b[2] = y;
    return b;
}

}  // namespace drawing_test
