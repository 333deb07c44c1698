#pragma once
// The steps of a run solved without drawing, on several threads if asked, and handed on
// in step order on the calling thread, so that what comes out does not depend on the
// number of threads: what the tables and Python's solve need.

#include <cstdint>
#include <functional>

#include "solver/Estimate.h"
#include "solver/Paving.h"
#include "solver/Priors.h"
#include "solver/StepRing.h"
#include "solver/StepSolver.h"
#include "testcase/Testcase.h"

struct StepsOptions {
    std::int32_t first = 1;  // steps first..last; last < first means none
    std::int32_t last = 0;
    int jobs = 1;
    Priors priors = DefaultPriors;
    PaveMode mode;
};

// Each step's estimate and paving, in step order, on the calling thread. An exception
// from a solve or from `done` stops the solve and comes out of it.
using StepDone = std::function<void(const StepEstimate&, const Paving&)>;

// The solver threads a solve of `count` steps on `jobs` threads runs beside the caller's,
// leaving `others` of the usable cores to threads of its own.
std::size_t SolverThreads(int jobs, std::size_t count, int others);

StepThreads SolveSteps(const Testcase& tc, const StepsOptions& options, const StepDone& done);
