// The compiled half of the Python package: the core's loader, sweep, estimates table and
// simulator, with numbers handed over as arrays of the very doubles the core computed.
// The package's Python half (python/tavrel) wraps these in classes with docstrings and
// turns error values into exceptions; nothing here is meant to be called by users.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "files/ReadFile.h"
#include "report/Boxes.h"
#include "report/Estimates.h"
#include "solver/Cores.h"
#include "solver/Fusion.h"
#include "solver/Priors.h"
#include "testcase/Measurements.h"
#include "solver/Estimate.h"
#include "solver/StepSolver.h"
#include "solver/Fusion.h"
#include "solver/Steps.h"
#include "testcase/Csv.h"
#include "testcase/Fields.h"
#include "testcase/Load.h"
#include "testcase/LogColumns.h"
#include "testcase/RunReader.h"
#include "testcase/Testcase.h"
#include "tools/sim/Options.h"
#include "tools/sim/Run.h"

namespace py = pybind11;

namespace {

// Ctrl-C reaches Python only when the main thread runs Python, so work that takes long
// looks for signals this often while it runs without the interpreter lock.
constexpr auto SignalInterval = std::chrono::milliseconds(50);

// Thrown out of a sweep's callback when a signal handler raised; the Python error is set.
struct Interrupted {};

// Runs Python's signal handlers; false when one raised (KeyboardInterrupt for Ctrl-C),
// its error then being set for this thread. Called without the interpreter lock.
bool SignalsAllowGoingOn() {
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() == 0;
}

// Runs `work` (pure C++, owning everything it touches) on a thread of its own while the
// caller, without the interpreter lock, looks for signals. A signal handler that raises
// abandons the work: its thread finishes it alone and drops the result, since a read
// blocked on a pipe or a parse of a large file cannot be stopped from outside. Without a
// thread to spare, the work runs on the caller, deaf to signals until it is done.
template <class T, class F>
T Interruptible(F work) {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::optional<T> result;
        std::exception_ptr error;
    };
    const auto state = std::make_shared<State>();
    const auto job = std::make_shared<F>(std::move(work));
    bool interrupted = false;
    {
        py::gil_scoped_release release;
        std::thread worker;
        try {
            worker = std::thread([state, job] {
                std::optional<T> r;
                std::exception_ptr e;
                try {
                    r.emplace((*job)());
                } catch (...) {
                    e = std::current_exception();
                }
                const std::lock_guard lock(state->m);
                state->result = std::move(r);
                state->error = e;
                state->done = true;
                state->cv.notify_all();
            });
        } catch (const std::system_error&) {
            return (*job)();
        }
        std::unique_lock lock(state->m);
        while (!state->cv.wait_for(lock, SignalInterval, [&] { return state->done; })) {
            lock.unlock();
            interrupted = !SignalsAllowGoingOn();
            lock.lock();
            if (interrupted) break;
        }
        lock.unlock();
        if (interrupted) worker.detach();
        else worker.join();
    }
    if (interrupted) throw py::error_already_set();
    if (state->error) std::rethrow_exception(state->error);
    return std::move(*state->result);
}

// Copies v into a new NumPy array that owns its memory, so the result stays valid after the vector
// is gone and Python can change it without touching the core's data.
py::array_t<double> Array(const std::vector<double>& v) {
    py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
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

// Typed compares against the words returned here. If "integer" or "flag" were spelled differently
// in one place only, such a column would silently come out as reals.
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
    // The three arrays run in parallel: entry i of each belongs to interval i. Emptiness travels
    // as its own flag, so a reader need not infer it from the bounds.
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
    // Series and header values are stored under their field names, not by position, so reordering
    // a field table does not mix up values between pickling and loading.
    py::dict header, series, intervals;
    for (const HeaderField& f : HeaderFields) header[f.name] = tc.*f.member;
    for (const RecordField& f : RecordFields) series[f.name] = Array(tc.*f.series);
    for (const MeasuredField& f : MeasuredFields) intervals[f.name] = IntervalArrays(tc.*f.series);
    // The leading 2 marks this tuple's layout, and TestcaseFromState accepts no other number. A
    // change to the entries or their order has to change the number in both functions.
    return py::make_tuple(2, header, series, intervals, tc.kmax, tc.tmax, tc.truth_known);
}

// A pickled state comes from anywhere: everything the solver indexes without checking is
// checked here, each refusal naming the field.
[[noreturn]] void BadState(const std::string& what) {
    throw py::value_error("not a pickled test case: " + what);
}

template <class T>
T Item(const py::object& h, const std::string& what) {
    try {
        return h.cast<T>();
    } catch (const py::cast_error&) {
        BadState(what + " is a " + std::string(py::str(py::type::handle_of(h).attr("__name__"))));
    }
}

py::object Entry(const py::dict& d, const char* key, const char* part) {
    if (!d.contains(key)) BadState(std::string(part) + " has no " + key);
    return d[key];
}

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using BoolArray = py::array_t<bool, py::array::c_style | py::array::forcecast>;

template <class A>
A Series(const py::object& h, const std::string& what, std::size_t n) {
    const A a = A::ensure(h);
    if (!a) BadState(what + " is not an array of numbers");
    if (a.ndim() != 1 || static_cast<std::size_t>(a.size()) != n)
        BadState(what + " holds " + std::to_string(a.size()) + " values, not kmax = " + std::to_string(n));
    return a;
}

std::string Bounds(const interval& x) {
    return "[" + std::string(py::str(py::float_(x.inf))) + ", " + std::string(py::str(py::float_(x.sup))) + "]";
}

Testcase TestcaseFromState(const py::tuple& t) {
    if (t.size() != 7 || !py::isinstance<py::int_>(t[0]) || Item<int>(t[0], "the version") != 2)
        BadState("not of this version");
    Testcase tc;
    const auto header = Item<py::dict>(t[1], "the header");
    const auto series = Item<py::dict>(t[2], "the series");
    const auto intervals = Item<py::dict>(t[3], "the intervals");
    const auto kmax = Item<std::int64_t>(t[4], "kmax");
    if (kmax < 0 || kmax > std::numeric_limits<std::int32_t>::max()) BadState("kmax = " + std::to_string(kmax));
    tc.kmax = static_cast<std::int32_t>(kmax);
    tc.tmax = Item<double>(t[5], "tmax");
    if (!py::isinstance<py::bool_>(t[6])) BadState("truth_known is not a bool");
    tc.truth_known = t[6].cast<bool>();
    // Header values are taken as they are: a test-case file may hold one that is not
    // finite (the loader warns), and such a run must still travel.
    for (const HeaderField& f : HeaderFields)
        tc.*f.member = Item<double>(Entry(header, f.name, "the header"), std::string("header value ") + f.name);
    const auto n = static_cast<std::size_t>(tc.kmax);
    for (const RecordField& f : RecordFields) {
        const auto a = Series<DoubleArray>(Entry(series, f.name, "the series"), std::string("series ") + f.name, n);
        tc.*f.series = std::vector<double>(a.data(), a.data() + n);
    }
    if (n > 0 && std::bit_cast<std::uint64_t>(tc.tmax) != std::bit_cast<std::uint64_t>(tc.t.back()))
        BadState("tmax is not the last t");
    if (n == 0 && tc.tmax != 0) BadState("tmax of a run without records is not 0");
    // An interval is value ± bound. A NaN or inverted one is what the loader builds from an
    // infinite value or bound, and is taken only when the series and the header give it.
    Testcase rebuilt;
    for (const HeaderField& f : HeaderFields) rebuilt.*f.member = tc.*f.member;
    const auto rebuild = [&](std::size_t i) {
        double v[RecordFieldCount];
        for (int j = 0; j < RecordFieldCount; ++j) v[j] = (tc.*RecordFields[j].series)[i];
        for (const RecordField& f : RecordFields) (rebuilt.*f.series).clear();
        for (const MeasuredField& m : MeasuredFields) (rebuilt.*m.series).clear();
        AppendRecord(rebuilt, v);
    };
    for (const MeasuredField& f : MeasuredFields) {
        const std::string name = std::string("interval ") + f.name;
        const py::object entry = Entry(intervals, f.name, "the intervals");
        if (!py::isinstance<py::tuple>(entry) || py::len(entry) != 3)
            BadState(name + " is not (lower bounds, upper bounds, empty flags)");
        const auto parts = entry.cast<py::tuple>();
        const auto lo = Series<DoubleArray>(parts[0], name + " lower bounds", n);
        const auto hi = Series<DoubleArray>(parts[1], name + " upper bounds", n);
        const auto empty = Series<BoolArray>(parts[2], name + " empty flags", n);
        std::vector<interval> s(n);
        for (std::size_t i = 0; i < n; ++i) {
            s[i].inf = lo.data()[i];
            s[i].sup = hi.data()[i];
            s[i].empty = empty.data()[i];
            if (s[i].empty) BadState(name + " is empty at record " + std::to_string(i + 1));
            if (s[i].inf <= s[i].sup) continue;
            rebuild(i);
            if (SameBits((rebuilt.*f.series)[0], s[i])) continue;
            BadState(name + " at record " + std::to_string(i + 1) + " is " + Bounds(s[i]) + ": " +
                     (std::isnan(s[i].inf) || std::isnan(s[i].sup) ? "a NaN bound" : "lower bound above upper") +
                     " the record's value and bound do not give");
        }
        tc.*f.series = std::move(s);
    }
    return tc;
}

// What a load takes besides the bytes: the layout (0 detects it, CSV_LAYOUT is a CSV log),
// the header values from a parameters file and from keywords, and whether to drop the truth.
struct LoadRequest {
    int layout = 0;
    std::string params;                      // a parameters file, or empty
    std::map<std::string, double> header;    // p1 ... e7 set by name
    bool no_truth = false;
    std::uint64_t max_input_size = DefaultMaxInputSize;  // of the file and of params
    // How a CSV log's columns give the fields (testcase/LogColumns.h).
    std::vector<std::pair<std::string, std::string>> columns, units;
    std::string heading, sog, cog, lat, lon, time;
    std::optional<std::pair<double, double>> origin;
};

// A load's outcome, built without the interpreter lock.
struct Loaded {
    std::string error;  // empty when loaded
    int layout = 0;
    std::vector<std::string> warnings;
    std::optional<Testcase> testcase;
};

// The request as the loader takes it; an error for a header name that does not exist.
std::string ToReadRequest(const LoadRequest& q, ReadRequest& request) {
    request.format = static_cast<InputFormat>(q.layout);
    request.params = q.params;
    request.no_truth = q.no_truth;
    request.max_input_size = q.max_input_size;
    request.log.names = q.columns;
    request.log.units = q.units;
    request.log.heading = q.heading;
    request.log.sog = q.sog;
    request.log.cog = q.cog;
    request.log.lat = q.lat;
    request.log.lon = q.lon;
    request.log.time = q.time;
    request.log.origin = q.origin;
    for (const auto& [key, value] : q.header) {
        int i = 0;
        while (i < HeaderFieldCount && key != HeaderFields[i].name) ++i;
        if (i == HeaderFieldCount) return "no header field " + key;
        request.given.values[i] = value;
    }
    return {};
}

Loaded Outcome(RunLoad&& r) {
    Loaded out;
    out.layout = static_cast<int>(r.format);
    out.error = std::move(r.error);
    if (r.too_large) out.error += " (see max_input_size)";
    if (r.undecided) out.error += "; pass layout=1 or layout=2";
    out.warnings = std::move(r.warnings);
    if (r.ok) out.testcase = std::move(r.testcase);
    return out;
}

RunLoad RefusedRequest(std::string error) {
    RunLoad r;
    r.error = std::move(error);
    return r;
}

Loaded Load(std::string_view bytes, const std::string& name, const LoadRequest& q) {
    ReadRequest request;
    if (std::string e = ToReadRequest(q, request); !e.empty()) return Outcome(RefusedRequest(std::move(e)));
    return Outcome(LoadRun(bytes, name, request));
}

Loaded LoadFile(const std::string& path, const LoadRequest& q) {
    ReadRequest request;
    if (std::string e = ToReadRequest(q, request); !e.empty()) return Outcome(RefusedRequest(std::move(e)));
    return Outcome(LoadRunFile(path, request, path));
}

py::dict LoadDict(Loaded&& l) {
    py::dict out;
    out["testcase"] = l.testcase ? py::cast(std::move(*l.testcase)) : py::none();
    out["layout"] = l.layout;
    out["warnings"] = l.warnings;
    out["error"] = l.error;
    return out;
}

// A NUL would cut the path short where the system reads it.
void CheckPath(const std::string& path, const char* what) {
    if (path.find('\0') != std::string::npos) throw py::value_error(std::string(what) + " holds a NUL character");
}

struct SolveRequest {
    double a_lo, a_hi, psi_lo, psi_hi;
    std::int32_t budget, first, last;
    bool certified;
    int jobs;
    bool boxes;
    std::optional<FusionOptions> fusion;
};

// A step's boxes as the paving file's columns.
struct BoxColumnsOf {
    std::vector<double> k, n, bounds[6];
    void Add(std::int32_t step, const std::vector<box>& kept) {
        for (std::size_t j = 0; j < kept.size(); ++j) {
            const box& b = kept[j];
            k.push_back(step);
            n.push_back(static_cast<double>(j + 1));
            for (int c = 0; c < 3; ++c) {
                bounds[2 * c].push_back(b[c + 1].inf);
                bounds[2 * c + 1].push_back(b[c + 1].sup);
            }
        }
    }
};

struct Columns {
    std::vector<std::vector<double>> cells;  // one per estimate column; NaN for an empty cell
    std::vector<std::vector<double>> fused;  // one per fused column, when fused
    BoxColumnsOf boxes, fused_boxes;
    StepThreads threads;
};

// The per-step column a fused column stands for (fused_a_lo: a_lo), or none for
// fused_reset, which has no per-step counterpart.
const EstimateColumn* FusedSource(std::string_view fused_name) {
    const std::string_view name = fused_name.substr(std::string_view("fused_").size());
    for (const EstimateColumn& c : EstimateColumns())
        if (c.name == name) return &c;
    return nullptr;
}

Columns RunSweep(const Testcase& tc, const SolveRequest& q) {
    StepsOptions so;
    so.first = q.first;
    so.last = q.last;
    so.jobs = q.jobs;
    so.priors = {q.a_lo, q.a_hi, q.psi_lo, q.psi_hi};
    so.mode = {q.budget, q.certified};

    const auto columns = EstimateColumns();
    const auto fused_names = FusedColumnNames();
    Columns out;
    out.cells.resize(columns.size());
    if (q.fusion) out.fused.resize(fused_names.size());
    const std::size_t steps = q.last >= q.first ? static_cast<std::size_t>(q.last - q.first) + 1 : 0;
    for (auto& c : out.cells) c.reserve(steps);
    for (auto& c : out.fused) c.reserve(steps);
    // The cells of a step, as the batch tool writes them: a fused run hands its steps on
    // once their windows are in, still in step order.
    const auto put = [&](const StepEstimate& e, const Paving& p) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            out.cells[i].push_back(columns[i].value(tc, e).value_or(std::nan("")));
        if (q.boxes) out.boxes.Add(e.k, p.kept);
    };
    std::vector<const EstimateColumn*> sources;
    for (std::string_view n : fused_names) sources.push_back(FusedSource(n));
    std::optional<StepFusion> fusion;
    if (q.fusion)
        fusion.emplace(tc, so, *q.fusion, [&](const StepEstimate& e, const Paving& p, const FusedStep& f) {
            put(e, p);
            const FusedEstimate fe = SummarizeFused(tc, e.k, f);
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const EstimateColumn* from = sources[i];
                out.fused[i].push_back(from != nullptr ? from->value(tc, fe.estimate).value_or(std::nan(""))
                                                       : fe.reset ? 1.0 : 0.0);
            }
            if (q.boxes) out.fused_boxes.Add(e.k, f.kept);
        });
    // Steps come out in order on this thread, often enough to look for signals between
    // them; throwing from here stops the sweep's threads.
    auto next_check = std::chrono::steady_clock::now() + SignalInterval;
    out.threads = SolveSteps(tc, so, [&](const StepEstimate& e, const Paving& p) {
        if (const auto now = std::chrono::steady_clock::now(); now >= next_check) {
            if (!SignalsAllowGoingOn()) throw Interrupted{};
            next_check = now + SignalInterval;
        }
        if (fusion) fusion->Add(e, p);
        else put(e, p);
    });
    if (fusion) fusion->Finish();
    return out;
}

// Chooses the NumPy type from the column's kind; anything that is neither an integer nor a
// complete flag column is handed over as doubles.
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
               bool boxes, const std::optional<py::dict>& fuse) {
    if (first < 1 || (last >= first && last > tc.kmax - 1))
        throw std::out_of_range("steps " + std::to_string(first) + ":" + std::to_string(last) +
                                " are not within 1:" + std::to_string(tc.kmax - 1));
    if (budget < 0 || budget > MaxBudget) throw std::out_of_range("budget out of range");
    if (const std::string e = PsiPriorError(psi_lo, psi_hi); !e.empty()) throw py::value_error("prior_psi: " + e);
    if (jobs <= 0) jobs = UsableCores();
    SolveRequest q{a_lo, a_hi, psi_lo, psi_hi, budget, first, last, certified, jobs, boxes, std::nullopt};
    if (fuse) {
        FusionOptions f;
        f.drift_a = (*fuse)["drift_a"].cast<double>();
        f.drift_psi = (*fuse)["drift_psi"].cast<double>();
        f.filter = (*fuse)["filter"].cast<bool>();
        f.lag = (*fuse)["lag"].cast<double>();
        f.outliers = (*fuse)["outliers"].cast<int>();
        f.window = (*fuse)["window"].cast<int>();
        if (const std::string e = FusionOptionsError(f); !e.empty()) throw py::value_error(e);
        q.fusion = f;
    }
    Columns c;
    bool interrupted = false;
    {
        // The solve reads only its own copy of the test case; Python may run meanwhile.
        const Testcase own = tc;
        py::gil_scoped_release release;
        try {
            c = RunSweep(own, q);
        } catch (const Interrupted&) {
            interrupted = true;
        }
    }
    if (interrupted) throw py::error_already_set();
    if (c.threads.started < c.threads.wanted) {
        const std::string message = "only " + std::to_string(c.threads.started) + " of the " +
                                    std::to_string(c.threads.wanted) + " threads asked for could start; " +
                                    (c.threads.started == 0 ? "solved on one thread" : "solved on those") +
                                    ", with the same results";
        if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw py::error_already_set();
    }
    py::dict table;
    const auto columns = EstimateColumns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        table[py::str(std::string(columns[i].name))] = Typed(c.cells[i], KindName(columns[i].kind));
    if (q.fusion) {
        const auto fused_names = FusedColumnNames();
        for (std::size_t i = 0; i < fused_names.size(); ++i) {
            const EstimateColumn* from = FusedSource(fused_names[i]);
            table[py::str(std::string(fused_names[i]))] =
                Typed(c.fused[i], from != nullptr ? KindName(from->kind) : "flag");
        }
    }
    // The columns after k and box are the bounds of a, psi and v, as BoxColumnsOf keeps them.
    const auto box_dict = [](const BoxColumnsOf& b) {
        py::dict d;
        d[py::str(std::string(BoxColumns[0]))] = Typed(b.k, "integer");
        d[py::str(std::string(BoxColumns[1]))] = Typed(b.n, "integer");
        for (int i = 0; i < 6; ++i) d[py::str(std::string(BoxColumns[i + 2]))] = Array(b.bounds[i]);
        return d;
    };
    py::dict out;
    out["estimates"] = table;
    out["boxes"] = boxes ? py::object(box_dict(c.boxes)) : py::none();
    out["fused_boxes"] = boxes && q.fusion ? py::object(box_dict(c.fused_boxes)) : py::none();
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
    sim::MadeRun made = Interruptible<sim::MadeRun>([options = parsed.options] { return sim::MakeRun(options); });
    out["error"] = made.error;
    out["text"] = py::bytes(made.text);
    out["warnings"] = made.warnings;
    return out;
}


// ---- Live runs: a step solved as its record comes (tavrel.Stepper, tavrel.follow) -----
namespace live {

struct Settings {
    Priors priors = DefaultPriors;
    PaveMode mode;
    bool fuse = false;
    FusionOptions fusion;
};

// The cells of a row in the order of Columns(); none for nothing.
using Cells = std::vector<std::optional<double>>;

// The columns of a live row: estimates.csv's, then the causal filter's when fused.
py::list Columns(bool fuse) {
    py::list l;
    for (const EstimateColumn& c : EstimateColumns()) l.append(py::make_tuple(std::string(c.name), KindName(c.kind)));
    if (fuse)
        for (std::string_view n : FusedColumnNames()) {
            const char* kind = "flag";
            for (const EstimateColumn& c : EstimateColumns())
                if ("fused_" + std::string(c.name) == n) kind = KindName(c.kind);
            l.append(py::make_tuple(std::string(n), kind));
        }
    return l;
}

// A row of a live run: the step, its cells (none for a record that could not be read),
// its status (ok, missing, bad) and why when it is not ok.
struct Row {
    std::int64_t k;
    std::optional<Cells> cells;
    std::string status;
    std::string why;
};

// The steps of one run, each from the one record `run` holds when it comes: the paving of
// solve, and the fusion of solve --fuse: the filter hands each step on at once, the
// smoother once a record past its lag has come.
class Steps {
public:
    explicit Steps(const Settings& s) : s_(s), prior_(PriorBox(s.priors)) {
        shown_.t.assign(1, 0.0), shown_.a_true.assign(1, 0.0), shown_.psi_true.assign(1, 0.0);
    }

    // Solves step k; the rows it completes go to `out`, in step order.
    void Step(std::int64_t k, const Testcase& run, std::vector<Row>& out) {
        const Paving p = PaveStep(run.p1, prior_, MeasurementsAt(run, 0), s_.mode);
        const StepEstimate e = Summarize(run, 0, p);
        Pending step{k, run.t[0], run.a_true[0], run.psi_true[0], MissingForEstimate(run, 0)};
        if (!s_.fuse) {
            out.push_back(MakeRow(step, run, &e, nullptr));
            return;
        }
        if (!fusion_) {
            StepsOptions steps;
            steps.first = 1, steps.last = 1, steps.jobs = 1, steps.priors = s_.priors, steps.mode = s_.mode;
            shown_.truth_known = run.truth_known;
            fusion_ = std::make_unique<StepFusion>(run, steps, s_.fusion, [this](const StepEstimate& own, const Paving&, const FusedStep& fs) {
                const Pending at = std::move(pending_.front());
                pending_.pop_front();
                shown_.t[0] = at.t, shown_.a_true[0] = at.a_true, shown_.psi_true[0] = at.psi_true;
                const FusedEstimate fe = SummarizeFused(shown_, 0, fs);
                out_->push_back(MakeRow(at, shown_, &own, &fe));
            });
        }
        pending_.push_back(std::move(step));
        out_ = &out;
        fusion_->AddNow(e, p);
    }

    // The rows still held, at the end of the run.
    void Finish(std::vector<Row>& out) {
        if (!fusion_) return;
        out_ = &out;
        fusion_->Finish();
    }

private:
    struct Pending {
        std::int64_t k;
        double t, a_true, psi_true;
        std::string missing;  // why the step has no estimate
    };

    // The cells as solve writes them: a step lacking a value the estimate reads shows only
    // its time and truth.
    Row MakeRow(const Pending& at, const Testcase& run, const StepEstimate* e, const FusedEstimate* f) const {
        const bool missing = !at.missing.empty();
        Cells cells;
        for (const EstimateColumn& c : EstimateColumns()) {
            if (c.name == "k") cells.push_back(static_cast<double>(at.k));
            else if (!missing || c.name == "t" || c.name == "a_true" || c.name == "psi_true") cells.push_back(c.value(run, *e));
            else cells.push_back(std::nullopt);
        }
        if (f != nullptr)
            for (std::string_view n : FusedColumnNames()) {
                if (missing) {
                    cells.push_back(std::nullopt);
                } else if (n == "fused_reset") {
                    cells.push_back(f->reset ? 1 : 0);
                } else {
                    for (const EstimateColumn& c : EstimateColumns())
                        if ("fused_" + std::string(c.name) == n) cells.push_back(c.value(run, f->estimate));
                }
            }
        return {at.k, std::move(cells), missing ? "missing" : "ok", at.missing};
    }

    Settings s_;
    box prior_;
    std::unique_ptr<StepFusion> fusion_;
    std::deque<Pending> pending_;
    Testcase shown_;  // the record's cells a fused row shows: its time and truth
    std::vector<Row>* out_ = nullptr;
};

Settings MakeSettings(std::pair<double, double> a, std::pair<double, double> psi, std::int32_t budget, bool certified,
                      bool fuse, double drift_a, double drift_psi, double lag, bool smooth) {
    Settings s;
    s.priors = {a.first, a.second, psi.first, psi.second};
    s.mode.budget = budget;
    s.mode.certified = certified;
    s.fuse = fuse;
    s.fusion.drift_a = drift_a, s.fusion.drift_psi = drift_psi, s.fusion.lag = lag, s.fusion.filter = !smooth;
    return s;
}

py::list RowsObject(std::vector<Row>& rows) {
    py::list l;
    for (const Row& r : rows) {
        py::object cells = py::none();
        if (r.cells) {
            py::list c;
            for (const std::optional<double>& v : *r.cells) c.append(v ? py::object(py::float_(*v)) : py::object(py::none()));
            cells = c;
        }
        l.append(py::make_tuple(r.k, cells, r.status, r.why));
    }
    rows.clear();
    return l;
}

// Stepper: records pushed one at a time, with the header given up front.
class Stepper {
public:
    Stepper(const std::vector<double>& header, bool truth_known, const Settings& s) : steps_(s) {
        if (header.size() != static_cast<std::size_t>(HeaderFieldCount)) throw py::value_error("the header needs 17 values");
        for (int i = 0; i < HeaderFieldCount; ++i) run_.*HeaderFields[i].member = header[static_cast<std::size_t>(i)];
        run_.truth_known = truth_known;
    }

    // The rows the record completes: (k, cells, status, why).
    py::list Push(const std::vector<double>& values) {
        if (values.size() != static_cast<std::size_t>(RecordFieldCount)) throw py::value_error("a record has 20 fields");
        double v[RecordFieldCount];
        std::copy(values.begin(), values.end(), v);
        if (!run_.truth_known)
            for (int i = 0; i < RecordFieldCount; ++i)
                if (RecordFields[i].use == FieldUse::Truth) v[i] = 0;
        Testcase& r = run_;
        for (const RecordField& f : RecordFields) (r.*f.series).clear();
        for (const MeasuredField& m : MeasuredFields) (r.*m.series).clear();
        AppendRecord(r, v);
        r.kmax = 1;
        r.tmax = v[0];
        const std::int64_t k = next_++;
        std::vector<Row> rows;
        if (k > 0) {  // the first record is no step
            py::gil_scoped_release release;
            steps_.Step(k, run_, rows);
        }
        return RowsObject(rows);
    }

    py::list Finish() {
        std::vector<Row> rows;
        {
            py::gil_scoped_release release;
            steps_.Finish(rows);
        }
        return RowsObject(rows);
    }

    std::int64_t Records() const { return next_; }

private:
    Testcase run_;
    Steps steps_;
    std::int64_t next_ = 0;
};

// follow's reader: bytes in, each completed record's row out, in a live read that holds
// only the latest record.
class Follower {
public:
    // `log` gives a CSV log's columns (its other members are not read).
    Follower(const std::string& name, int format, const std::vector<std::optional<double>>& given, bool no_truth,
             const Settings& s, const LoadRequest& log)
        : name_(name), steps_(s) {
        ReadRequest request;
        LoadRequest columns;
        columns.columns = log.columns, columns.units = log.units, columns.heading = log.heading;
        columns.sog = log.sog, columns.cog = log.cog, columns.lat = log.lat, columns.lon = log.lon;
        columns.time = log.time, columns.origin = log.origin;
        (void)ToReadRequest(columns, request);
        request.format = static_cast<InputFormat>(format);
        for (int i = 0; i < HeaderFieldCount && i < static_cast<int>(given.size()); ++i) request.given.values[i] = given[i];
        request.no_truth = no_truth;
        reader_ = std::make_unique<RunReader>(name_, request);
        reader_->Live([this](std::int64_t k, const Testcase& run) {
                          if (finishing_) {
                              warnings_.push_back(name_ + ": record " + std::to_string(k + 1) +
                                                  " ends without a line end at the end of the input; it is not solved");
                          } else if (k > 0) {
                              steps_.Step(k, run, rows_);
                          }
                      },
                      [this](std::int64_t k, const std::string& why) {
                          if (k > 0) rows_.push_back({k, std::nullopt, "bad", why});
                      });
    }

    // The rows the bytes complete: (k, cells or None, status, why it is not ok).
    py::list Feed(const py::bytes& data) {
        const std::string_view bytes = data;
        {
            py::gil_scoped_release release;
            reader_->Feed(bytes);
        }
        return RowsObject(rows_);
    }

    // The end: the rows still out, the warnings, and the error ("" when none).
    py::tuple Finish() {
        finishing_ = true;
        RunLoad r;
        {
            py::gil_scoped_release release;
            r = reader_->Finish();
            steps_.Finish(rows_);
        }
        py::list rows = RowsObject(rows_);
        std::vector<std::string> w = std::move(warnings_);
        w.insert(w.begin(), r.warnings.begin(), r.warnings.end());
        return py::make_tuple(rows, w, r.ok ? std::string() : r.error);
    }

    bool Failed() const { return reader_->Failed(); }

private:
    std::string name_;
    Steps steps_;
    std::unique_ptr<RunReader> reader_;
    std::vector<Row> rows_;
    std::vector<std::string> warnings_;
    bool finishing_ = false;
};

void Bind(py::module_& m) {
    m.def("live_columns", &Columns);
    m.def("fusion_options_error", [](double drift_a, double drift_psi, double lag) {
        FusionOptions f;
        f.drift_a = drift_a, f.drift_psi = drift_psi, f.lag = lag;
        return FusionOptionsError(f);
    });
    py::class_<Settings>(m, "LiveSettings")
        .def(py::init(&MakeSettings));
    py::class_<Stepper>(m, "Stepper")
        .def(py::init<const std::vector<double>&, bool, const Settings&>())
        .def("push", &Stepper::Push)
        .def("finish", &Stepper::Finish)
        .def_property_readonly("records", &Stepper::Records);
    py::class_<Follower>(m, "Follower")
        .def(py::init<const std::string&, int, const std::vector<std::optional<double>>&, bool, const Settings&,
                      const LoadRequest&>())
        .def("feed", &Follower::Feed)
        .def("finish", &Follower::Finish)
        .def_property_readonly("failed", &Follower::Failed);
}

}  // namespace live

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
    m.def("fused_columns", [] {
        py::list l;
        for (std::string_view n : FusedColumnNames()) {
            const EstimateColumn* from = FusedSource(n);
            l.append(py::make_tuple(std::string(n), from != nullptr ? KindName(from->kind) : "flag"));
        }
        return l;
    });
    m.def("default_fusion", [] {
        const FusionOptions o;
        return py::make_tuple(o.lag, o.window);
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
        .def_readwrite("no_truth", &LoadRequest::no_truth)
        .def_readwrite("max_input_size", &LoadRequest::max_input_size)
        .def_readwrite("columns", &LoadRequest::columns)
        .def_readwrite("units", &LoadRequest::units)
        .def_readwrite("heading", &LoadRequest::heading)
        .def_readwrite("sog", &LoadRequest::sog)
        .def_readwrite("cog", &LoadRequest::cog)
        .def_readwrite("lat", &LoadRequest::lat)
        .def_readwrite("lon", &LoadRequest::lon)
        .def_readwrite("time", &LoadRequest::time)
        .def_readwrite("origin", &LoadRequest::origin);
    m.attr("CSV_LAYOUT") = static_cast<int>(InputFormat::Csv);
    m.def("load_bytes", [](const py::bytes& data, const std::string& name, const LoadRequest& q) {
        CheckPath(q.params, "params");
        std::string bytes(data);
        return LoadDict(Interruptible<Loaded>([bytes = std::move(bytes), name, q] { return Load(bytes, name, q); }));
    });
    m.def("load_file", [](const std::string& path, const LoadRequest& q) {
        CheckPath(path, "the path");
        CheckPath(q.params, "params");
        return LoadDict(Interruptible<Loaded>([path, q] { return LoadFile(path, q); }));
    });
    m.def("is_csv_name", [](const std::string& path) { return IsCsvName(path); });
    m.def("solve", &Solve, py::arg("tc"), py::arg("a_lo"), py::arg("a_hi"), py::arg("psi_lo"), py::arg("psi_hi"),
          py::arg("budget"), py::arg("certified"), py::arg("first"), py::arg("last"), py::arg("jobs"),
          py::arg("boxes"), py::arg("fuse") = py::none());
    m.def("default_budget", [] { return DefaultBudget; });
    m.def("default_priors", [] {
        return std::make_pair(std::make_pair(DefaultPriors.a_lo, DefaultPriors.a_hi),
                              std::make_pair(DefaultPriors.psi_lo, DefaultPriors.psi_hi));
    });
    m.def("max_budget", [] { return MaxBudget; });
    m.def("psi_prior_error", &PsiPriorError);
    m.def("simulate", &Simulate);
    m.def("simulator_help", &sim::HelpText);
    live::Bind(m);
}
