#pragma once
// The table of estimates, one row per solved step: what `tavrel-batch solve` writes as
// estimates.csv and what the Python module hands over as arrays. The column list is the
// one place that says which columns there are, in which order, and how each value comes
// from a step's estimate, so a new column is one line in Estimates.cpp and every user of
// the table gets it.
//
// A cell is a double or nothing (an empty cell: a hull of a paving that kept no box, or
// the truth of a run that does not know it). Integer columns always have a value, small
// enough to be exact as a double; a flag has none where what it states is unknown.
// Text: integers in decimal, reals in their shortest round-trip form, flags 0 or 1,
// nothing as an empty field; cells are joined by ',' and a row ends with '\n'.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "solver/Estimate.h"
#include "solver/Fusion.h"
#include "testcase/Testcase.h"

enum class EstimateKind { Integer, Real, Flag };

struct EstimateColumn {
    std::string_view name;
    EstimateKind kind;
    // The cell of step e.k of run tc.
    std::optional<double> (*value)(const Testcase& tc, const StepEstimate& e);
};

std::span<const EstimateColumn> EstimateColumns();

// The names joined by ',', with the '\n'.
std::string EstimatesHeader();

std::string EstimateCellText(const EstimateColumn& c, std::optional<double> v);
std::string EstimatesRow(const Testcase& tc, const StepEstimate& e);

// The columns of estimates across steps, appended after the others when a run is fused:
// fused_ and the name of the per-step column the fused set's value stands for, then
// fused_reset (1 where the estimate restarted from the step's own paving).
std::span<const std::string_view> FusedColumnNames();

// The header and the rows with the fused columns at the end.
std::string FusedEstimatesHeader();
std::string FusedEstimatesRow(const Testcase& tc, const StepEstimate& e, const FusedEstimate& f);
