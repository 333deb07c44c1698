#pragma once
// Random operands for the bit-identity tests: ordinary values of every magnitude mixed with
// the ones that break code paths (signed zeros, infinities, NaN, the -999 bounds of the empty
// value, subnormals, the angle constants and their neighbours), and intervals that are
// ordered, points, touching each other, inverted (as Bisect leaves a point component) or
// empty, with the default bounds or with the shifted ones Inflate leaves.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "interval/interval.h"

class RandomOperands {
public:
    explicit RandomOperands(std::uint64_t seed) : rng_(seed) {}

    double Special() {
        static constexpr double kInf = std::numeric_limits<double>::infinity();
        static const double kSpecial[] = {
            0.0, -0.0, kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), -999, 999, 1, -1,
            0.5, -0.5, 2, 1e-6, -1e-6, 1e-5, -1e-5, 0.1, -0.1,
            std::numeric_limits<double>::min(), -std::numeric_limits<double>::min(),
            std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
            Pi, -Pi, HalfPi, -HalfPi, TwoPi, -TwoPi, ThreeHalfPi, FiveHalfPi, SevenHalfPi,
            std::nextafter(TwoPi, 0.0), std::nextafter(HalfPi, 4.0), std::nextafter(ThreeHalfPi, 0.0),
            2147483647.0 * TwoPi, -2147483649.0 * TwoPi, 1e300, -1e300, 1e12, 40, 15, 6.28};
        return kSpecial[Index(std::size(kSpecial))];
    }

    double Ordinary() {
        switch (Index(4)) {
            case 0: return Uniform(-10, 10);
            case 1: return Uniform(-1.2, 1.2);
            case 2: {  // any magnitude, either sign
                const double m = std::exp2(Uniform(-1074, 1023));
                return Index(2) ? m : -m;
            }
            default: return static_cast<double>(static_cast<int>(Index(21)) - 10);
        }
    }

    double Value() { return Index(4) == 0 ? Special() : Ordinary(); }

    // A value near v: equal, a few ulps away, or the other zero.
    double Near(double v) {
        switch (Index(4)) {
            case 0: return v;
            case 1: return v == 0 ? -v : v;
            case 2: return std::nextafter(v, Index(2) ? 1e308 : -1e308);
            default: return v + Uniform(-1e-6, 1e-6);
        }
    }

    interval Interval() {
        switch (Index(16)) {
            case 0: return interval();
            case 1: {  // empty with the bounds an inflated empty value keeps
                interval e;
                e.inf = -999 - 0.5;
                e.sup = -999 + 0.5;
                return e;
            }
            case 2: return interval(Value());
            case 3: {  // inverted, as the cut of a point component leaves one half
                interval r;
                r.inf = Value();
                r.sup = Near(r.inf);
                r.empty = false;
                return r;
            }
            case 4: {  // raw bounds, in whatever order
                interval r;
                r.inf = Value();
                r.sup = Value();
                r.empty = false;
                return r;
            }
            case 5: {  // a bound exactly at a special value
                const double a = Special();
                return Index(2) ? interval(a, a + std::fabs(Ordinary())) : interval(a - std::fabs(Ordinary()), a);
            }
            default: {
                const double a = Ordinary();
                const double w = Index(3) == 0 ? std::fabs(Ordinary()) : Uniform(0, 1) * Uniform(0, 4);
                return interval(a, a + w);
            }
        }
    }

    // An interval related to x: sharing a bound, overlapping, or unrelated.
    interval Related(const interval& x) {
        switch (Index(5)) {
            case 0: return interval(Near(x.sup), Near(x.sup) + std::fabs(Ordinary()));
            case 1: return interval(Near(x.inf) - std::fabs(Ordinary()), Near(x.inf));
            case 2: return interval(Near(x.inf), Near(x.sup));
            default: return Interval();
        }
    }

    int Dir() {
        static const int kDirs[] = {1, -1, 1, -1, 0, 2};
        return kDirs[Index(6)];
    }

    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    std::size_t Index(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
    std::mt19937_64 rng_;
};
