// The compiled half of the Python package: the core's loader, sweep, estimates table and
// simulator, with numbers handed over as arrays of the very doubles the core computed.
// The package's Python half (python/tavrel) wraps these in classes with docstrings and
// turns error values into exceptions; nothing here is meant to be called by users.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "estimation/Cores.h"
#include "estimation/Sweep.h"
#include "report/Boxes.h"
#include "report/Estimates.h"
#include "testcase/Csv.h"
#include "testcase/Fields.h"
#include "testcase/Load.h"
#include "tools/sim/Options.h"
#include "tools/sim/Run.h"
#include "workspace/SolveAll.h"
#include "workspace/Workspace.h"

namespace py = pybind11;

namespace {

py::array_t<double> Array(const std::vector<double>& v) {
    py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

std::vector<double> Vector(const py::array_t<double, py::array::c_style | py::array::forcecast>& a) {
    return std::vector<double>(a.data(), a.data() + a.size());
}

const char* UseName(FieldUse u) {
    switch (u) {
    case FieldUse::Measured: return "measured";
    case FieldUse::Shown:    return "shown";
    case FieldUse::Truth:    return "truth";
    case FieldUse::Unread:   return "unread";
    }
    return "";
}

const char* KindName(EstimateKind k) {
    switch (k) {
    case EstimateKind::Integer: return "integer";
    case EstimateKind::Real:    return "real";
    case EstimateKind::Flag:    return "flag";
    }
    return "";
}

// The lower bounds, upper bounds and empty flags of an interval series.
py::tuple IntervalArrays(const std::vector<interval>& s) {
    const auto n = static_cast<py::ssize_t>(s.size());
    py::array_t<double> lo(n), hi(n);
    py::array_t<bool> empty(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        lo.mutable_data()[i] = s[static_cast<std::size_t>(i)].inf;
        hi.mutable_data()[i] = s[static_cast<std::size_t>(i)].sup;
        empty.mutable_data()[i] = s[static_cast<std::size_t>(i)].empty;
    }
    return py::make_tuple(lo, hi, empty);
}

// A Testcase kept whole, so that pickling (to send a run to a cluster's workers) gives
// back the same bits, intervals included, without loading the text again.
py::tuple TestcaseState(const Testcase& tc) {
    py::dict header, series, intervals;
    for (const HeaderField& f : HeaderFields) header[f.name] = tc.*f.member;
    for (const RecordField& f : RecordFields) series[f.name] = Array(tc.*f.series);
    for (const MeasuredField& f : MeasuredFields) intervals[f.name] = IntervalArrays(tc.*f.series);
    return py::make_tuple(2, header, series, intervals, tc.kmax, tc.tmax, tc.truth_known);
}

Testcase TestcaseFromState(const py::tuple& t) {
    if (t.size() != 7 || t[0].cast<int>() != 2) throw std::runtime_error("not a pickled test case of this version");
    Testcase tc;
    const auto header = t[1].cast<py::dict>();
    const auto series = t[2].cast<py::dict>();
    const auto intervals = t[3].cast<py::dict>();
    for (const HeaderField& f : HeaderFields) tc.*f.member = header[f.name].cast<double>();
    for (const RecordField& f : RecordFields)
        tc.*f.series = Vector(series[f.name].cast<py::array_t<double, py::array::c_style | py::array::forcecast>>());
    for (const MeasuredField& f : MeasuredFields) {
        const auto parts = intervals[f.name].cast<py::tuple>();
        const std::vector<double> lo = Vector(parts[0].cast<py::array_t<double, py::array::c_style | py::array::forcecast>>());
        const std::vector<double> hi = Vector(parts[1].cast<py::array_t<double, py::array::c_style | py::array::forcecast>>());
        const auto empty = parts[2].cast<py::array_t<bool, py::array::c_style | py::array::forcecast>>();
        std::vector<interval> s(lo.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            s[i].inf = lo[i];
            s[i].sup = hi[i];
            s[i].empty = empty.data()[i];
        }
        tc.*f.series = std::move(s);
    }
    tc.kmax = t[4].cast<std::int32_t>();
    tc.tmax = t[5].cast<double>();
    tc.truth_known = t[6].cast<bool>();
    // The solver indexes every series by step without checking.
    const auto n = static_cast<std::size_t>(tc.kmax);
    bool whole = tc.kmax >= 0;
    for (const RecordField& f : RecordFields) whole = whole && (tc.*f.series).size() == n;
    for (const MeasuredField& f : MeasuredFields) whole = whole && (tc.*f.series).size() == n;
    if (!whole) throw std::runtime_error("a pickled test case whose series are not all kmax long");
    return tc;
}

// What a load takes besides the bytes: the layout (0 detects it, 3 is a CSV log), the
// header values from a parameters file and from keywords, and whether to drop the truth.
struct LoadRequest {
    int layout = 0;
    std::string params;                      // a parameters file, or empty
    std::map<std::string, double> header;    // p1 ... e7 set by name
    bool no_truth = false;
};

constexpr int CsvLayout = 3;

py::dict LoadFailure(const std::string& error, int layout) {
    py::dict out;
    out["testcase"] = py::none();
    out["layout"] = layout;
    out["warnings"] = py::list();
    out["error"] = error;
    return out;
}

py::dict Load(std::string_view bytes, const std::string& name, const LoadRequest& q) {
    HeaderValues given;
    std::vector<std::string> warnings;
    if (!q.params.empty()) {
        const LoadResult r = ReadHeaderValuesFile(q.params, given);
        if (!r.ok) return LoadFailure(r.error, q.layout);
        warnings = r.warnings;
    }
    for (const auto& [key, value] : q.header) {
        int i = 0;
        while (i < HeaderFieldCount && key != HeaderFields[i].name) ++i;
        if (i == HeaderFieldCount) return LoadFailure("no header field " + key, q.layout);
        given.values[i] = value;
    }
    int layout = q.layout;
    Testcase tc;
    LoadResult r;
    if (layout == CsvLayout) {
        if (std::string missing = MissingHeaderValue(given, name); !missing.empty())
            return LoadFailure(missing, layout);
        r = LoadCsvText(tc, bytes, name, given);
    } else {
        if (layout == 0) {
            const LayoutResult detected = DetectLayoutText(bytes, name);
            if (detected.layout == 0)
                return LoadFailure(detected.error + (detected.undecided ? "; pass layout=1 or layout=2" : ""), 0);
            layout = detected.layout;
        }
        r = LoadTestcaseText(tc, bytes, layout, name, given);
    }
    warnings.insert(warnings.end(), r.warnings.begin(), r.warnings.end());
    py::dict out = LoadFailure(r.ok ? "" : r.error, layout);
    out["warnings"] = warnings;
    if (!r.ok) return out;
    if (q.no_truth) tc.truth_known = false;
    out["testcase"] = std::move(tc);
    return out;
}

struct SolveRequest {
    double a_lo, a_hi, psi_lo, psi_hi;
    std::int32_t budget, first, last;
    bool certified;
    int jobs;
    bool boxes;
};

struct Columns {
    std::vector<std::vector<double>> cells;  // one per estimate column; NaN for an empty cell
    std::vector<double> box_k, box_n, box_bounds[6];
};

Columns RunSweep(const Testcase& tc, const SolveRequest& q) {
    Workspace ws;
    ws.testcase = tc;
    ws.a_lo = q.a_lo, ws.a_hi = q.a_hi, ws.psi_lo = q.psi_lo, ws.psi_hi = q.psi_hi;
    SweepOptions so;
    so.first = q.first;
    so.last = q.last;
    so.jobs = q.jobs;
    so.budget = q.budget;
    so.draw = false;
    so.certified = q.certified;

    const auto columns = EstimateColumns();
    Columns out;
    out.cells.resize(columns.size());
    const std::size_t steps = q.last >= q.first ? static_cast<std::size_t>(q.last - q.first) + 1 : 0;
    for (auto& c : out.cells) c.reserve(steps);
    Sweep(ws, so, [&](const StepEstimate& e, const Paving& p) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            out.cells[i].push_back(columns[i].value(ws.testcase, e).value_or(std::nan("")));
        if (!q.boxes) return;
        for (std::size_t j = 0; j < p.kept.size(); ++j) {
            const box& b = p.kept[j];
            out.box_k.push_back(e.k);
            out.box_n.push_back(static_cast<double>(j + 1));
            for (int c = 0; c < 3; ++c) {
                out.box_bounds[2 * c].push_back(b[c + 1].inf);
                out.box_bounds[2 * c + 1].push_back(b[c + 1].sup);
            }
        }
    });
    return out;
}

py::array Typed(const std::vector<double>& v, const char* kind) {
    const std::string k = kind;
    if (k == "integer") {
        py::array_t<std::int64_t> a(static_cast<py::ssize_t>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i) a.mutable_data()[i] = static_cast<std::int64_t>(v[i]);
        return a;
    }
    // A flag without a value (covered, when the run has no true wind) leaves the column
    // as reals: 1, 0 and NaN, which a bool cannot hold.
    if (k == "flag" && std::none_of(v.begin(), v.end(), [](double x) { return std::isnan(x); })) {
        py::array_t<bool> a(static_cast<py::ssize_t>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i) a.mutable_data()[i] = v[i] != 0;
        return a;
    }
    return Array(v);
}

py::dict Solve(const Testcase& tc, double a_lo, double a_hi, double psi_lo, double psi_hi,
               std::int32_t budget, bool certified, std::int32_t first, std::int32_t last, int jobs,
               bool boxes) {
    if (first < 1 || (last >= first && last > tc.kmax - 1))
        throw std::out_of_range("steps " + std::to_string(first) + ":" + std::to_string(last) +
                                " are not within 1:" + std::to_string(tc.kmax - 1));
    if (budget < 0 || budget > MaxBudget) throw std::out_of_range("budget out of range");
    if (jobs <= 0) jobs = UsableCores();
    const SolveRequest q{a_lo, a_hi, psi_lo, psi_hi, budget, first, last, certified, jobs, boxes};
    Columns c;
    {
        // The sweep reads only its own copy of the test case; Python may run meanwhile.
        py::gil_scoped_release release;
        c = RunSweep(tc, q);
    }
    py::dict table;
    const auto columns = EstimateColumns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        table[py::str(std::string(columns[i].name))] = Typed(c.cells[i], KindName(columns[i].kind));
    py::dict out;
    out["estimates"] = table;
    if (boxes) {
        py::dict b;
        // The columns after k and box are the bounds of a, psi and v, as RunSweep keeps them.
        b[py::str(std::string(BoxColumns[0]))] = Typed(c.box_k, "integer");
        b[py::str(std::string(BoxColumns[1]))] = Typed(c.box_n, "integer");
        for (int i = 0; i < 6; ++i) b[py::str(std::string(BoxColumns[i + 2]))] = Array(c.box_bounds[i]);
        out["boxes"] = b;
    } else {
        out["boxes"] = py::none();
    }
    return out;
}

py::dict Simulate(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"tavrel-sim"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const sim::ParsedOptions parsed = sim::ParseOptions(static_cast<int>(argv.size()), argv.data());
    py::dict out;
    out["error"] = parsed.error;
    out["text"] = py::bytes("");
    out["warnings"] = py::list();
    out["layout"] = parsed.options.layout;
    if (!parsed.error.empty()) return out;
    if (parsed.options.help || parsed.options.version || !parsed.options.output.empty()) {
        out["error"] = "the options of a run only; the Python call writes the file itself";
        return out;
    }
    sim::MadeRun made;
    {
        py::gil_scoped_release release;
        made = sim::MakeRun(parsed.options);
    }
    out["error"] = made.error;
    out["text"] = py::bytes(made.text);
    out["warnings"] = made.warnings;
    return out;
}

}  // namespace

PYBIND11_MODULE(_tavrel, m) {
    m.doc() = "The compiled core of the tavrel package; use the tavrel module instead.";

    py::class_<Testcase>(m, "Testcase")
        .def_readonly("kmax", &Testcase::kmax)
        .def_readonly("tmax", &Testcase::tmax)
        .def_readonly("truth_known", &Testcase::truth_known)
        .def("header", [](const Testcase& tc) {
            py::dict d;
            for (const HeaderField& f : HeaderFields) d[f.name] = tc.*f.member;
            return d;
        })
        .def("series", [](const Testcase& tc) {
            py::dict d;
            for (const RecordField& f : RecordFields) d[f.name] = Array(tc.*f.series);
            return d;
        })
        .def("intervals", [](const Testcase& tc) {
            py::dict d;
            for (const MeasuredField& f : MeasuredFields) d[f.name] = IntervalArrays(tc.*f.series);
            return d;
        })
        .def(py::pickle([](const Testcase& tc) { return TestcaseState(tc); },
                        [](const py::tuple& t) { return TestcaseFromState(t); }));

    m.def("record_fields", [] {
        py::list l;
        for (const RecordField& f : RecordFields) l.append(py::make_tuple(f.name, UseName(f.use)));
        return l;
    });
    m.def("header_fields", [] {
        py::list l;
        for (const HeaderField& f : HeaderFields) l.append(f.name);
        return l;
    });
    m.def("measured_fields", [] {
        py::list l;
        for (const MeasuredField& f : MeasuredFields)
            l.append(py::make_tuple(f.name, RecordFields[f.field].name, f.bound, f.scale));
        return l;
    });
    m.def("box_columns", [] {
        py::list l;
        for (std::string_view c : BoxColumns) l.append(std::string(c));
        return l;
    });
    m.def("estimate_columns", [] {
        py::list l;
        for (const EstimateColumn& c : EstimateColumns())
            l.append(py::make_tuple(std::string(c.name), KindName(c.kind)));
        return l;
    });
    py::class_<LoadRequest>(m, "LoadRequest")
        .def(py::init<>())
        .def_readwrite("layout", &LoadRequest::layout)
        .def_readwrite("params", &LoadRequest::params)
        .def_readwrite("header", &LoadRequest::header)
        .def_readwrite("no_truth", &LoadRequest::no_truth);
    m.attr("CSV_LAYOUT") = CsvLayout;
    m.def("load_bytes", [](const py::bytes& data, const std::string& name, const LoadRequest& q) {
        return Load(std::string_view(data), name, q);
    });
    m.def("load_file", [](const std::string& path, const LoadRequest& q) {
        std::string bytes, error;
        if (!ReadFileBytes(path, bytes, error)) return LoadFailure(error, q.layout);
        return Load(bytes, path, q);
    });
    m.def("is_csv_name", [](const std::string& path) { return IsCsvName(path); });
    m.def("solve", &Solve);
    m.def("default_budget", [] { return DefaultBudget; });
    m.def("default_priors", [] {
        return std::make_pair(std::make_pair(DefaultPriors.a_lo, DefaultPriors.a_hi),
                              std::make_pair(DefaultPriors.psi_lo, DefaultPriors.psi_hi));
    });
    m.def("max_budget", [] { return MaxBudget; });
    m.def("simulate", &Simulate);
    m.def("simulator_help", &sim::HelpText);
}
