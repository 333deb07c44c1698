/*
 * Turns a run and its per-step estimates into comma-separated text. One constant table pairs each
 * column's name and kind with a function that fetches its cell, and the header and the rows both
 * walk that table, so they stay aligned. A cell passes from its fetch function as an optional
 * double to one formatter that picks the text by kind. The fused variants take the finished plain
 * line, cut its line end and append more cells, reusing the same fetch functions on the fused
 * estimate.
 */
#include "report/Estimates.h"

#include <cstdint>

#include "report/Format.h"

namespace {

// An empty interval gives no value whatever its inf holds, so the lower and upper cells of one
// hull go blank together.
std::optional<double> Lower(const interval& x) {
    if (x.empty) return std::nullopt;
    return x.inf;
}

std::optional<double> Upper(const interval& x) {
    if (x.empty) return std::nullopt;
    return x.sup;
}

// There is no range check: k must be at least 0 and below the series' size.
double At(const std::vector<double>& series, std::int32_t k) { return series[static_cast<std::size_t>(k)]; }

// A run without a true wind has nothing to put in the truth's cells.
std::optional<double> Truth(const Testcase& tc, const std::vector<double>& series, std::int32_t k) {
    if (!tc.truth_known) return std::nullopt;
    return At(series, k);
}

using Tc = const Testcase&;
using E = const StepEstimate&;
using Kind = EstimateKind;

// The order here is the order of the output. The lambdas capture nothing, so they convert to plain
// function pointers; those returning a bare number spell out the optional return type, because the
// pointer type must match exactly.
constexpr EstimateColumn Columns[] = {
    {"k",         Kind::Integer, [](Tc, E e) -> std::optional<double> { return e.k; }},
    {"t",         Kind::Real,    [](Tc tc, E e) -> std::optional<double> { return At(tc.t, e.k); }},
    {"n_bissect", Kind::Integer, [](Tc, E e) -> std::optional<double> { return e.n_bissect; }},
    {"n_boxes",   Kind::Integer, [](Tc, E e) -> std::optional<double> { return static_cast<double>(e.n_boxes); }},
    {"a_lo",      Kind::Real,    [](Tc, E e) { return Lower(e.a); }},
    {"a_hi",      Kind::Real,    [](Tc, E e) { return Upper(e.a); }},
    {"psi_lo",    Kind::Real,    [](Tc, E e) { return Lower(e.psi); }},
    {"psi_hi",    Kind::Real,    [](Tc, E e) { return Upper(e.psi); }},
    {"v_lo",      Kind::Real,    [](Tc, E e) { return Lower(e.v); }},
    {"v_hi",      Kind::Real,    [](Tc, E e) { return Upper(e.v); }},
    {"a_true",    Kind::Real,    [](Tc tc, E e) { return Truth(tc, tc.a_true, e.k); }},
    {"psi_true",  Kind::Real,    [](Tc tc, E e) { return Truth(tc, tc.psi_true, e.k); }},
    {"covered",   Kind::Flag,    [](Tc tc, E e) -> std::optional<double> {
         if (!tc.truth_known) return std::nullopt;
         return e.covered ? 1 : 0;
     }},
    {"psi_arc_lo", Kind::Real,   [](Tc, E e) { return Lower(e.psi_arc); }},
    {"psi_arc_hi", Kind::Real,   [](Tc, E e) { return Upper(e.psi_arc); }},
};

}  // namespace

std::span<const EstimateColumn> EstimateColumns() { return Columns; }

std::string EstimatesHeader() {
    std::string s;
    for (const EstimateColumn& c : Columns) {
        if (!s.empty()) s += ',';
        s += c.name;
    }
    return s + '\n';
}

std::string EstimateCellText(const EstimateColumn& c, std::optional<double> v) {
    // This must come before the switch, which dereferences v.
    if (!v) return {};
    switch (c.kind) {
    case EstimateKind::Integer: return FormatInteger(static_cast<std::int64_t>(*v));
    case EstimateKind::Flag:    return *v != 0 ? "1" : "0";
    case EstimateKind::Real:    break;
    }
    return FormatShortest(*v);
}

std::string EstimatesRow(const Testcase& tc, const StepEstimate& e) {
    std::string s;
    for (const EstimateColumn& c : Columns) {
        // The comma depends on position, not on s being empty as in the header, since a cell's
        // text may be empty.
        if (&c != Columns) s += ',';
        s += EstimateCellText(c, c.value(tc, e));
    }
    return s + '\n';
}

namespace {

// The per-step columns a fused set fills in, in the order of the fused columns.
constexpr std::string_view FusedFrom[] = {"n_boxes", "a_lo", "a_hi", "psi_lo", "psi_hi", "psi_arc_lo",
                                          "psi_arc_hi", "v_lo", "v_hi", "covered"};
constexpr std::string_view FusedNames[] = {"fused_n_boxes",   "fused_a_lo",       "fused_a_hi",
                                           "fused_psi_lo",    "fused_psi_hi",     "fused_psi_arc_lo",
                                           "fused_psi_arc_hi", "fused_v_lo",      "fused_v_hi",
                                           "fused_covered",   "fused_reset"};
// Ten source columns plus fused_reset make eleven names. Only the count is checked; the two lists
// pair up by position, so edit them together.
static_assert(std::size(FusedNames) == std::size(FusedFrom) + 1);

const EstimateColumn& ColumnNamed(std::string_view name) {
    for (const EstimateColumn& c : Columns)
        if (c.name == name) return c;
    return Columns[0];  // not reached: every name is in the list
}

}  // namespace

std::span<const std::string_view> FusedColumnNames() { return FusedNames; }

std::string FusedEstimatesHeader() {
    std::string s = EstimatesHeader();
    // Drops the '\n' so that the fused names continue the same line.
    s.pop_back();
    for (std::string_view n : FusedNames) (s += ',') += n;
    return s + '\n';
}

std::string FusedEstimatesRow(const Testcase& tc, const StepEstimate& e, const FusedEstimate& f) {
    std::string s = EstimatesRow(tc, e);
    s.pop_back();
    for (std::string_view from : FusedFrom) {
        const EstimateColumn& c = ColumnNamed(from);
        s += ',';
        // None of the columns in FusedFrom reads the estimate's k; adding one such as a_true would
        // make f.estimate.k matter.
        s += EstimateCellText(c, c.value(tc, f.estimate));
    }
    s += f.reset ? ",1" : ",0";
    return s + '\n';
}
