#pragma once
// The sin and asin calls that one contractor call makes, recorded through link-time
// wrappers (-Wl,--wrap=sin,--wrap=asin) so that a benchmark can replay them alone.

#include <vector>

#include "box/box.h"
#include "solver/Contractor.h"

struct LibmCall {
    bool asin;  // else sin
    double x;
};

std::vector<LibmCall> LibmCallsOfOneContraction(const StepConstants& c, const box& b);
// The same for one sweep of the plain implementation, which takes the sines at the bounds of
// psi twice: the library work before the tuning.
std::vector<LibmCall> LibmCallsOfOnePlainSweep(double p1, const Measurements& m, const box& b);
