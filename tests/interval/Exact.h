#pragma once
// Exact reference values for the outward-rounding tests, through MPFR: results of +, -, *,
// / on doubles, sin, cos and asin, computed at 256 bits and rounded to a double downward or
// upward, so that "a bound is at or below the exact value" can be tested with doubles.

#include <mpfr.h>

class Exact {
public:
    Exact() { mpfr_init2(v_, 256); }
    explicit Exact(double x) : Exact() { mpfr_set_d(v_, x, MPFR_RNDN); }
    Exact(const Exact& o) : Exact() { mpfr_set(v_, o.v_, MPFR_RNDN); }
    Exact& operator=(const Exact& o) {
        mpfr_set(v_, o.v_, MPFR_RNDN);
        return *this;
    }
    ~Exact() { mpfr_clear(v_); }

    // 256 bits hold a product or quotient of doubles closely enough: a sum of doubles of very
    // different magnitudes is rounded, but in the direction asked for by Down and Up below,
    // so it needs the exact rounding only at the last step: sums are taken with RNDD or RNDU.
    static Exact Add(double a, double b, mpfr_rnd_t r) { Exact e; mpfr_set_d(e.v_, a, MPFR_RNDN); mpfr_add_d(e.v_, e.v_, b, r); return e; }
    static Exact Sub(double a, double b, mpfr_rnd_t r) { Exact e; mpfr_set_d(e.v_, a, MPFR_RNDN); mpfr_sub_d(e.v_, e.v_, b, r); return e; }
    static Exact Mul(double a, double b, mpfr_rnd_t r) { Exact e; mpfr_set_d(e.v_, a, MPFR_RNDN); mpfr_mul_d(e.v_, e.v_, b, r); return e; }
    static Exact Div(double a, double b, mpfr_rnd_t r) { Exact e; mpfr_set_d(e.v_, a, MPFR_RNDN); mpfr_div_d(e.v_, e.v_, b, r); return e; }
    static Exact Sin(double a, mpfr_rnd_t r) { Exact e(a); mpfr_sin(e.v_, e.v_, r); return e; }
    static Exact Cos(double a, mpfr_rnd_t r) { Exact e(a); mpfr_cos(e.v_, e.v_, r); return e; }
    static Exact Pi(unsigned num, unsigned den) {
        Exact e;
        mpfr_const_pi(e.v_, MPFR_RNDN);
        mpfr_mul_ui(e.v_, e.v_, num, MPFR_RNDN);
        mpfr_div_ui(e.v_, e.v_, den, MPFR_RNDN);
        return e;
    }

    double Down() const { return mpfr_get_d(v_, MPFR_RNDD); }
    double Up() const { return mpfr_get_d(v_, MPFR_RNDU); }
    // Compares with a double exactly.
    bool AtLeast(double x) const { return mpfr_cmp_d(v_, x) >= 0; }
    bool AtMost(double x) const { return mpfr_cmp_d(v_, x) <= 0; }

private:
    mpfr_t v_;
};
