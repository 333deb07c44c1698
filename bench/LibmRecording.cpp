// Compiled without the sin and asin builtins, so that the compiler does not assume the calls
// leave memory alone and keeps the recording in order.
#include "bench/LibmRecording.h"

#include "tests/solver/ReferencePaving.h"

namespace {
std::vector<LibmCall>* recording = nullptr;
}  // namespace

extern "C" double __real_sin(double);
extern "C" double __real_asin(double);
extern "C" double __wrap_sin(double x) {
    if (recording) recording->push_back({false, x});
    return __real_sin(x);
}
extern "C" double __wrap_asin(double x) {
    if (recording) recording->push_back({true, x});
    return __real_asin(x);
}

std::vector<LibmCall> LibmCallsOfOneContraction(const StepConstants& c, const box& b) {
    std::vector<LibmCall> made;
    recording = &made;
    interval a = b[1], psi = b[2], v = b[3];
    Contract(c, a, psi, v);
    recording = nullptr;
    return made;
}

std::vector<LibmCall> LibmCallsOfOnePlainSweep(double p1, const Measurements& m, const box& b) {
    std::vector<LibmCall> made;
    ref::Box plain = {ref::From(b[1]), ref::From(b[2]), ref::From(b[3])};
    const ref::Step step = ref::From(m);
    recording = &made;
    ref::WindContractor(p1, plain, step);
    recording = nullptr;
    // The sines of Theta, which the plain sweep takes at every call, are left out: the tuned
    // one takes them once a step.
    std::vector<LibmCall> per_box;
    for (const LibmCall& call : made)
        if (call.asin || (call.x != m.Theta.inf && call.x != m.Theta.sup && call.x != m.Theta.inf + HalfPi &&
                          call.x != m.Theta.sup + HalfPi))
            per_box.push_back(call);
    return per_box;
}
