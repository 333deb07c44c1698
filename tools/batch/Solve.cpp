// tavrel-batch solve: what "Solve all" does, without a window. Every step is solved once
// (the window solves most steps twice, but the second solve draws the same pixels again),
// the eight bitmaps of the window are written, with a table of estimates per step.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "canvas/Bitmap.h"
#include "drawing/Svg.h"
#include "files/ReadFile.h"
#include "files/OutputManifest.h"
#include "files/ReplaceFile.h"
#include "files/ReplaceFileSet.h"
#include "solver/Cores.h"
#include "solver/Fusion.h"
#include "solver/StepSolver.h"
#include "sweep/Sweep.h"
#include "report/Boxes.h"
#include "report/Estimates.h"
#include "testcase/Fields.h"
#include "testcase/LogColumns.h"
#include "workspace/Panes.h"
#include "workspace/SolveAll.h"
#include "workspace/Workspace.h"
#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"
#include "tools/batch/Outputs.h"
#include "tools/cli/HelpFormatter.h"

namespace fs = std::filesystem;
using namespace batch;

namespace {

struct Options {
    std::vector<std::string> files;
    InputOptions in;
    std::string out = ".";
    int jobs = 0;
    std::optional<std::pair<std::int32_t, std::int32_t>> steps;
    std::optional<std::string> csv;
    bool png = false;
    bool no_images = false;
    std::pair<double, double> prior_a{DefaultPriors.a_lo, DefaultPriors.a_hi},
        prior_psi{DefaultPriors.psi_lo, DefaultPriors.psi_hi};
    std::int32_t budget = DefaultBudget;
    std::optional<std::string> summary_json;
    bool quiet = false;
    bool certified = false;
    std::optional<std::string> boxes;
    bool svg = false;
    // Estimates across steps.
    bool fuse = false;
    FusionOptions fusion;
    DriftOptions drift;
    std::optional<std::string> fused_boxes;
};

// Declares the options of solve, every one of them.
void AddOptions(CLI::App& c, Options& o) {
    c.add_option("FILE", o.files, "Test cases to solve; - reads standard input.")->required();
    AddInputOptions(c, o.in);
    c.add_option("--out", o.out, "Folder that the outputs go into (default: the current folder).")
        ->type_name("DIR")
        ->check(CLI::Validator([](std::string& v) { return v.empty() ? "takes a folder" : ""; }, ""));
    c.add_option("--jobs", o.jobs,
                 "Solve on N threads, 1 to 4096 (default: the CPUs it may run on); the outputs "
                 "are the same bytes whatever N is.")
        ->type_name("N")
        ->check(cli::Unlisted(CLI::Range(1, 4096)));
    c.add_option_function<std::string>(
         "--steps",
         [&o](const std::string& v) {
             const std::size_t colon = v.find(':');
             std::int32_t lo = 0, hi = 0;
             const auto whole = [](const std::string& t, std::int32_t& n) {
                 const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
                 return r.ec == std::errc() && r.ptr == t.data() + t.size();
             };
             if (colon == std::string::npos || !whole(v.substr(0, colon), lo) ||
                 !whole(v.substr(colon + 1), hi) || lo < 1 || hi < lo)
                 throw CLI::ValidationError("--steps", "takes A:B with 1 <= A <= B, not '" + v + "'");
             o.steps = {lo, hi};
         },
         "Solve steps A to B only (default: 1 to kmax - 1).")
        ->type_name("A:B");
    c.add_option("--csv", o.csv, "Write the table to FILE, or to standard output with -.")
        ->type_name("FILE|-");
    c.add_flag("--png", o.png, "Write each bitmap also as PNG.");
    c.add_flag("--svg", o.svg, "Write each pane also as SVG, in world coordinates.");
    c.add_flag("--no-images", o.no_images, "Write no bitmaps (faster).");
    AddRange(c, "--prior-a", o.prior_a,
             "Prior of the wind force (default " + FormatShortest(DefaultPriors.a_lo) + ":" +
                 FormatShortest(DefaultPriors.a_hi) + ").");
    AddRange(c, "--prior-psi", o.prior_psi,
             "Prior of the wind direction, radians, its bounds between -1e10 and 1e10 (default " +
                 FormatShortest(DefaultPriors.psi_lo) + ":" + FormatShortest(DefaultPriors.psi_hi) +
                 "); any prior wider than 2π covers the whole circle.");
    c.add_option("--budget", o.budget,
                 "Bisections a step (default " + std::to_string(DefaultBudget) + ", at most " +
                     std::to_string(MaxBudget) + ").")
        ->type_name("N")
        ->check(cli::Unlisted(CLI::Range(0, MaxBudget)));
    c.add_flag("--certified", o.certified,
               "Round every interval bound outward: kept boxes then hold every wind consistent "
               "with the measurements.");
    c.add_option("--boxes", o.boxes, "Write every kept box: " + BoxColumnList() + ".")
        ->type_name("FILE");
    c.add_option("--summary-json", o.summary_json, "Write the summary of every input as JSON.")
        ->type_name("FILE");
    c.add_flag("--fuse", o.fuse,
               "Estimate also across steps: each step's set intersected with the other steps' "
               "sets grown by the drift bound (--drift-a, --drift-psi); the fused_ columns go "
               "at the end of the table.");
    AddDriftOptions(c, o.drift);
    c.add_flag("--filter", o.fusion.filter,
               "With --fuse: the causal filter, each step from the steps before it only (default: "
               "the smoother, from the steps on both sides).");
    c.add_option("--lag", o.fusion.lag,
                 "With --fuse: the steps within S seconds of a step enter its set (default " +
                     FormatShortest(DefaultFusionLag) + "; inf: the whole run, with memory growing with it).")
        ->type_name("S");
    c.add_option("--outliers", o.fusion.outliers,
                 "With --fuse: keep every wind consistent with all but Q of the --window steps "
                 "nearest to a step (default 0).")
        ->type_name("Q");
    c.add_option("--window", o.fusion.window,
                 "With --outliers: the count of steps, the step itself among them (default " +
                     std::to_string(DefaultOutlierWindow) + ").")
        ->type_name("W");
    c.add_option("--fused-boxes", o.fused_boxes,
                 "With --fuse: write the boxes of every step's fused set: " + BoxColumnList() + ".")
        ->type_name("FILE");
    c.add_flag("--quiet", o.quiet,
               "No progress bar (it shows only on a terminal anyway); the summary line is still printed.");
}

// What the options cannot say one by one; an error message, or an empty string.
std::string CheckOptions(Options& o, const CLI::App& command) {
    if (std::string twice = StdinTwice(o.files, o.in); !twice.empty()) return twice;
    if (o.csv && *o.csv == "-" && o.files.size() > 1) return "--csv - takes a single file";
    if (o.svg && o.no_images) return "--svg goes with the images; drop --no-images";
    for (const std::optional<std::string>* name : {&o.csv, &o.boxes, &o.summary_json})
        if (*name && (*name)->empty()) return "an output needs a file name";
    if (std::string why = PsiPriorError(o.prior_psi.first, o.prior_psi.second); !why.empty())
        return "--prior-psi " + FormatShortest(o.prior_psi.first) + ":" + FormatShortest(o.prior_psi.second) +
               ": " + why;
    if (!o.fuse) {
        for (const char* name : {"--drift-a", "--drift-psi", "--filter", "--lag", "--outliers", "--window", "--fused-boxes"})
            if (command.count(name) > 0) return std::string(name) + " goes with --fuse";
    } else {
        if (!o.drift.a || !o.drift.psi) return "--fuse needs both --drift-a and --drift-psi";
        o.fusion.drift_a = *o.drift.a;
        o.fusion.drift_psi = *o.drift.psi;
        if (std::string why = FusionOptionsError(o.fusion); !why.empty()) return why;
        if (o.fused_boxes && o.fused_boxes->empty()) return "an output needs a file name";
    }
    if (o.jobs == 0) o.jobs = UsableCores();
    return {};
}

// The median of the values; none for no values.
std::optional<double> Median(std::vector<double> v) {
    if (v.empty()) return std::nullopt;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What became of one input.
struct Summary {
    std::string file;
    std::string error;  // why it was not solved; empty when it was
    std::int64_t steps = 0, empty = 0, covered = 0;
    std::int64_t unestimated = 0;  // steps lacking a measurement the estimate reads
    std::optional<double> median_a, median_psi;  // none without a step that kept a box
    double seconds = 0;
    bool truth_known = true;
    double header[HeaderFieldCount] = {};  // the values used
    std::string given;  // where header values came from outside the file, or ""
    // With --fuse: the fused sets' medians, the steps whose fused set holds the truth, and
    // the restarts.
    bool fused = false;
    std::optional<double> fused_median_a, fused_median_psi;
    std::int64_t fused_covered = 0, restarts = 0;
};

// "from run.params, e2 = 1": the header values a run took from outside its file.
std::string GivenText(const InputOptions& in) {
    std::string s = in.params.empty() ? "" : "from " + InputName(in.params);
    for (int i = 0; i < HeaderFieldCount; ++i) {
        if (!in.given.values[i]) continue;
        s += (s.empty() ? "" : ", ") + std::string(HeaderFields[i].name) + " = " +
             FormatShortest(*in.given.values[i]);
    }
    return s;
}

std::string SummaryLine(const Summary& s) {
    std::string line = InputName(s.file) + ": " + std::to_string(s.steps) +
                       (s.steps == 1 ? " step, " : " steps, ") + std::to_string(s.empty) +
                       " with an empty paving, " +
                       (s.unestimated > 0 ? std::to_string(s.unestimated) + " without an estimate, " : "") +
                       (s.truth_known ? std::to_string(s.covered) + " covering the truth; " : "truth unknown; ");
    if (s.median_a && s.median_psi)
        line += "median hull width a " + FormatShortest(*s.median_a) + ", psi " + FormatShortest(*s.median_psi);
    else
        line += "no kept box, so no hull width";
    if (s.fused) {
        line += "; fused: ";
        if (s.fused_median_a && s.fused_median_psi)
            line += "median hull width a " + FormatShortest(*s.fused_median_a) + ", psi " +
                    FormatShortest(*s.fused_median_psi) + ", ";
        if (s.truth_known) line += std::to_string(s.fused_covered) + " covering the truth, ";
        line += std::to_string(s.restarts) + (s.restarts == 1 ? " restart" : " restarts");
    }
    line += "; " + FormatShortest(std::round(s.seconds * 1000) / 1000) + " s";
    if (!s.given.empty()) line += "; header values " + s.given;
    return line;
}

// A text as JSON holds it: bytes that are not UTF-8 become U+FFFD, and then the exact
// bytes go beside it in hexadecimal under `key`_hex.
void PutText(nlohmann::ordered_json& j, const std::string& key, const std::string& text) {
    const nlohmann::json probe = text;
    try {
        (void)probe.dump();
        j[key] = text;
    } catch (const nlohmann::json::type_error&) {
        j[key] = nlohmann::json::parse(probe.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : text) (hex += digits[c >> 4]) += digits[c & 15];
        j[key + "_hex"] = hex;
    }
}

nlohmann::ordered_json OptionsJson(const Options& o) {
    using nlohmann::ordered_json;
    ordered_json j;
    j["layout"] = o.in.layout == 0 ? ordered_json() : ordered_json(o.in.layout);
    j["max_input_size"] = o.in.max_input_size;
    j["format"] = o.in.format.empty() ? ordered_json() : ordered_json(o.in.format);
    if (o.in.params.empty()) j["params"] = nullptr;
    else PutText(j, "params", o.in.params);
    for (int h = 0; h < HeaderFieldCount; ++h)
        if (o.in.given.values[h]) j[HeaderFields[h].name] = *o.in.given.values[h];
    j["no_truth"] = o.in.no_truth;
    j["strict"] = o.in.strict;
    PutText(j, "out", o.out);
    j["jobs"] = o.jobs;
    j["steps"] = o.steps ? ordered_json::array({o.steps->first, o.steps->second}) : ordered_json();
    j["prior_a"] = {o.prior_a.first, o.prior_a.second};
    j["prior_psi"] = {o.prior_psi.first, o.prior_psi.second};
    j["budget"] = o.budget;
    j["certified"] = o.certified;
    j["images"] = !o.no_images;
    j["png"] = o.png;
    j["svg"] = o.svg;
    for (const auto& [key, value] : {std::pair{"csv", &o.csv}, {"boxes", &o.boxes}, {"summary_json", &o.summary_json}}) {
        if (*value) PutText(j, key, **value);
        else j[key] = nullptr;
    }
    if (o.fuse) {
        // JSON has no infinity: an unbounded rate or lag is null.
        const auto number = [](double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(); };
        ordered_json f;
        f["drift_a"] = number(o.fusion.drift_a);
        f["drift_psi"] = number(o.fusion.drift_psi);
        f["mode"] = o.fusion.filter ? "filter" : "smoother";
        f["lag"] = number(o.fusion.lag);
        f["outliers"] = o.fusion.outliers;
        f["window"] = o.fusion.window;
        if (o.fused_boxes) PutText(f, "fused_boxes", *o.fused_boxes);
        else f["fused_boxes"] = nullptr;
        j["fuse"] = std::move(f);
    }
    return j;
}

std::string SummaryJson(const Options& o, const std::vector<Summary>& all) {
    using nlohmann::ordered_json;
    ordered_json doc;
    doc["program"] = "tavrel-batch";
    doc["version"] = TAVREL_VERSION;
    doc["options"] = OptionsJson(o);
    doc["inputs"] = ordered_json::array();
    for (const Summary& s : all) {
        ordered_json j;
        PutText(j, "file", s.file);
        j["solved"] = s.error.empty();
        if (!s.error.empty()) {
            PutText(j, "error", s.error);
        } else {
            j["steps"] = s.steps;
            j["empty"] = s.empty;
            if (s.unestimated > 0) j["unestimated"] = s.unestimated;
            j["covered"] = s.truth_known ? ordered_json(s.covered) : ordered_json();
            j["median_a_width"] = s.median_a ? ordered_json(*s.median_a) : ordered_json();
            j["median_psi_width"] = s.median_psi ? ordered_json(*s.median_psi) : ordered_json();
            if (s.fused) {
                ordered_json f;
                f["median_a_width"] = s.fused_median_a ? ordered_json(*s.fused_median_a) : ordered_json();
                f["median_psi_width"] = s.fused_median_psi ? ordered_json(*s.fused_median_psi) : ordered_json();
                f["covered"] = s.truth_known ? ordered_json(s.fused_covered) : ordered_json();
                f["restarts"] = s.restarts;
                j["fused"] = std::move(f);
            }
            j["seconds"] = s.seconds;
            // JSON has no infinity; a bound read as 1e999 is given as null.
            ordered_json header;
            for (int h = 0; h < HeaderFieldCount; ++h)
                header[HeaderFields[h].name] = std::isfinite(s.header[h]) ? ordered_json(s.header[h]) : ordered_json();
            j["header"] = std::move(header);
        }
        doc["inputs"].push_back(std::move(j));
    }
    return doc.dump(2) + "\n";
}

// A progress bar on standard error, redrawn at most a few times a second.
class Progress {
public:
    Progress(bool shown, std::int64_t total) : shown_(shown), total_(total) {}
    void Step(std::int64_t done) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double secs = std::chrono::duration<double>(now - start_).count();
        const double rate = secs > 0 ? done / secs : 0;
        const double left = rate > 0 ? (total_ - done) / rate : 0;
        constexpr int Width = 30;
        const int filled = total_ ? static_cast<int>(Width * done / total_) : Width;
        std::fprintf(stderr, "\r[%s%s] %lld/%lld steps  %.1f steps/s  %.0f s left ",
                     std::string(filled, '#').c_str(), std::string(Width - filled, ' ').c_str(),
                     static_cast<long long>(done), static_cast<long long>(total_), rate, left);
        if (done == total_) std::fputs("\n", stderr);
    }

private:
    bool shown_;
    std::int64_t total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// The manifest of `dir` for this run: each file of a name solve writes there that this
// run wrote, as it will be once renamed (the rename keeps its inode and times).
std::vector<ManifestEntry> WrittenInto(const fs::path& dir, ReplaceFileSet& files) {
    std::vector<ManifestEntry> entries;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(dir, ec);
    std::vector<fs::path> targets;
    for (std::size_t i = 0; i < files.Size(); ++i) targets.push_back(fs::weakly_canonical(files[i].Target(), ec));
    for (const std::string& name : FolderFileNames()) {
        const fs::path here = folder / name;
        for (std::size_t i = 0; i < files.Size(); ++i) {
            struct stat st;
            if (targets[i] == here && files[i].WrittenStatus(st)) {
                entries.push_back(EntryOf(name, st));
                break;
            }
        }
    }
    return entries;
}

// An input read and checked, ready to be solved.
struct Input {
    Loaded loaded;
    Testcase testcase;
    std::chrono::steady_clock::duration read_time{};  // counted in the input's seconds
};

// Reads `file` and checks that it can be solved with the options. Returns an exit status
// after printing what is wrong.
int LoadInput(const std::string& file, const Options& o, Input& input) {
    const auto start = std::chrono::steady_clock::now();
    if (int status = LoadForCommand(file, o.in, input.loaded, input.testcase); status != ExitOk) return status;
    const std::int32_t kmax = input.testcase.kmax;
    if (kmax < 2)
        return InputError(InputName(file) + ": " + std::to_string(kmax) +
                          (kmax == 1 ? " record" : " records") +
                          ": a run needs at least two records to have a step to solve");
    if (o.steps && o.steps->second > kmax - 1)
        return InputError(InputName(file) + ": --steps " + std::to_string(o.steps->first) + ":" +
                          std::to_string(o.steps->second) + " goes past the last step, " +
                          std::to_string(kmax - 1));
    input.read_time = std::chrono::steady_clock::now() - start;
    return ExitOk;
}

// The run of one input as the window would hold it: its test case, the priors of the
// options and the frames rebuilt from them. The frames point into `ws`, so it is set up
// where it stays.
void SetUpWorkspace(Workspace& ws, Testcase testcase, const Loaded& loaded, const Options& o) {
    ws.testcase = std::move(testcase);
    ws.priors.a_lo = o.prior_a.first, ws.priors.a_hi = o.prior_a.second;
    ws.priors.psi_lo = o.prior_psi.first, ws.priors.psi_hi = o.prior_psi.second;
    // A CSV log is drawn in the world window of layout 1.
    ws.RebuildFrames(loaded.layout == 2 ? BoatWindow::Testcase2 : BoatWindow::Testcase1);
}

// Which steps are solved, and how: every step of the run unless --steps says otherwise,
// drawn on the saved panes only.
SweepOptions PlanSweep(const Options& o, std::int32_t kmax) {
    SweepOptions so;
    so.first = 1;
    so.last = kmax - 1;
    if (o.steps) {
        so.first = o.steps->first;
        so.last = o.steps->second;
    }
    so.jobs = o.jobs;
    so.budget = o.budget;
    so.draw = !o.no_images;
    so.panes.reset();  // Image1 and Image2 are not saved
    for (const PaneId id : SavedPanes) so.panes.set(static_cast<std::size_t>(id));
    so.certified = o.certified;
    return so;
}

// The files of one input's run, added to the set in the order they are committed.
struct RunFiles {
    ReplaceFileSet files;
    ReplaceFile* csv = nullptr;  // none: the table goes to standard output
    ReplaceFile* boxes = nullptr;
    ReplaceFile* fused_boxes = nullptr;
    std::vector<SvgRecorder> recorders;  // with --svg, one per saved pane, in their order
    // Some step lacks a measurement the estimate reads: each row ends with a status cell,
    // empty where the step was solved.
    bool status = false;

    void PutRow(const std::string& row) {
        if (csv != nullptr) csv->Write(row);
        else std::fwrite(row.data(), 1, row.size(), stdout);
    }
    // A row with its status cell when the table has them.
    void PutRow(std::string row, const std::string& why) {
        if (status) {
            row.pop_back();
            row += "," + why + "\n";
        }
        PutRow(row);
    }
};

// The row of a step that was not solved: its time and truth, and empty estimate cells.
std::string UnestimatedRow(const Testcase& tc, const StepEstimate& e, bool fused) {
    std::string s;
    for (const EstimateColumn& c : EstimateColumns()) {
        if (!s.empty()) s += ',';
        if (c.name == "k" || c.name == "t" || c.name == "a_true" || c.name == "psi_true")
            s += EstimateCellText(c, c.value(tc, e));
    }
    if (fused) s += std::string(FusedColumnNames().size(), ',');
    return s + '\n';
}

// Opens the table and the paving file with their headers, and gives each saved pane's frame
// a vector recorder that hears it for the whole run.
void OpenRunFiles(RunFiles& out, Workspace& ws, const Options& o, const fs::path& dir, const SweepOptions& so) {
    const bool several = o.files.size() > 1;
    if (!o.csv || *o.csv != "-")
        out.csv = &out.files.Add(o.csv ? OutputName(*o.csv, several, dir) : (dir / "estimates.csv").string());
    out.status = AnyStepMissing(ws.testcase, so.first, so.last);
    out.PutRow(o.fuse ? FusedEstimatesHeader() : EstimatesHeader(), "status");
    if (o.boxes) {
        out.boxes = &out.files.Add(OutputName(*o.boxes, several, dir));
        out.boxes->Write(BoxColumnList() + '\n');
    }
    if (o.fuse && o.fused_boxes) {
        out.fused_boxes = &out.files.Add(OutputName(*o.fused_boxes, several, dir));
        out.fused_boxes->Write(BoxColumnList() + '\n');
    }
    out.recorders.resize(o.svg ? std::size(SavedPanes) : 0);
    for (std::size_t i = 0; i < out.recorders.size(); ++i) ws.frame(SavedPanes[i]).observer = &out.recorders[i];
}

// What the steps of a run add up to beyond the summary's counts.
struct StepTally {
    std::vector<double> widths_a, widths_psi;  // of the steps that kept a box
    // Steps with a kept box at the default prior's upper psi bound, which is short of 2π.
    std::int64_t at_prior_edge = 0;
    std::int32_t first_at_edge = 0;
    std::vector<double> fused_widths_a, fused_widths_psi;
    std::int64_t unordered_times = 0;
};

// Solves the steps, writing each one's rows as it is handed on and counting it into
// `summary` and `tally`.
void SweepSteps(Workspace& ws, const SweepOptions& so, const Options& o, RunFiles& out, Summary& summary,
                StepTally& tally, const std::string& file) {
    Progress progress(!o.quiet && isatty(STDERR_FILENO), so.last - so.first + 1);
    std::int64_t done = 0;
    std::string box_rows;
    const bool default_psi_top = ws.priors.psi_hi == DefaultPriors.psi_hi;
    std::optional<StepFusion> fusion;
    if (o.fuse) {
        StepsOptions steps;
        steps.first = so.first, steps.last = so.last, steps.jobs = so.jobs, steps.priors = ws.priors;
        steps.mode.budget = so.budget, steps.mode.certified = so.certified;
        fusion.emplace(ws.testcase, steps, o.fusion, [&](const StepEstimate& e, const Paving&, const FusedStep& f) {
            const FusedEstimate fe = SummarizeFused(ws.testcase, e.k, f);
            if (const std::string why = out.status ? MissingForEstimate(ws.testcase, e.k) : ""; !why.empty()) {
                out.PutRow(UnestimatedRow(ws.testcase, e, true), why);
                return;
            }
            out.PutRow(FusedEstimatesRow(ws.testcase, e, fe), "");
            if (out.fused_boxes != nullptr) {
                box_rows.clear();
                AppendBoxRows(box_rows, e.k, f.kept);
                out.fused_boxes->Write(box_rows);
            }
            if (fe.estimate.covered && ws.testcase.truth_known) ++summary.fused_covered;
            if (f.reset) ++summary.restarts;
            if (fe.estimate.n_boxes > 0) {
                tally.fused_widths_a.push_back(Width(fe.estimate.a));
                tally.fused_widths_psi.push_back(Width(fe.estimate.psi_arc));
            }
        });
    }
    const StepThreads threads = Sweep(ws, so, [&](const StepEstimate& e, const Paving& p) {
        if (out.boxes != nullptr) {
            box_rows.clear();
            AppendBoxRows(box_rows, e.k, p.kept);
            out.boxes->Write(box_rows);
        }
        const std::string why = out.status ? MissingForEstimate(ws.testcase, e.k) : "";
        if (fusion) fusion->Add(e, p);
        else if (!why.empty()) out.PutRow(UnestimatedRow(ws.testcase, e, false), why);
        else out.PutRow(EstimatesRow(ws.testcase, e), "");
        ++summary.steps;
        if (!why.empty()) {
            ++summary.unestimated;
            progress.Step(++done);
            return;
        }
        if (e.n_boxes == 0) ++summary.empty;
        if (e.covered && ws.testcase.truth_known) ++summary.covered;
        if (e.n_boxes > 0) {
            tally.widths_a.push_back(Width(e.a));
            tally.widths_psi.push_back(Width(e.psi_arc));
        }
        if (default_psi_top && std::any_of(p.kept.begin(), p.kept.end(),
                                           [&](const box& b) { return b[2].sup >= ws.priors.psi_hi; })) {
            if (tally.at_prior_edge++ == 0) tally.first_at_edge = e.k;
        }
        progress.Step(++done);
    });
    if (fusion) {
        fusion->Finish();
        tally.unordered_times = fusion->UnorderedTimes();
        summary.fused = true;
    }
    if (threads.started < threads.wanted)
        Warn(InputName(file) + ": only " + std::to_string(threads.started) + " of the " +
             std::to_string(threads.wanted) + " threads asked for could start; " +
             (threads.started == 0 ? "solved on one thread" : "solved on those") +
             ", with the same results");
}

// Writes the saved panes that were drawn on: their bitmaps, PNG and SVG copies as asked.
// Returns an exit status.
int WritePanes(const Workspace& ws, RunFiles& out, const Options& o, const fs::path& dir) {
    // The vector documents take the longest to write out: each is made and written on
    // a thread of its own while the bitmaps are encoded (or afterwards, on this one,
    // when no thread can start).
    std::vector<std::future<void>> documents;
    for (std::size_t i = 0; i < out.recorders.size(); ++i)
        if (ws.pane(SavedPanes[i]).HasPicture()) {
            ReplaceFile& svg = out.files.Add((dir / PaneFileName(SavedPanes[i], PaneFormat::Svg)).string());
            documents.push_back(std::async(std::launch::async | std::launch::deferred,
                                           [&recorder = out.recorders[i], &frame = ws.frame(SavedPanes[i]), &svg] {
                recorder.Write(frame, [&svg](std::string_view part) { svg.Write(part); });
                (void)svg.Close();  // a failure is kept for the commit
            }));
        }
    const SaveResult r = WriteSavedPanes(ws, dir.string(), o.png,
                                         [&out](const std::string& path) -> ReplaceFile& { return out.files.Add(path); });
    for (std::future<void>& d : documents) d.get();
    if (!r.ok) return OutputFailure(r.error, r.err);
    return ExitOk;
}

// The warning of kept boxes at the default prior's upper psi bound. Returns an exit status:
// with --strict it stops the run.
int WarnAtPriorEdge(const StepTally& tally, const Loaded& loaded, const Options& o, double psi_hi) {
    if (tally.at_prior_edge == 0) return ExitOk;
    const std::string more =
        tally.at_prior_edge > 1 ? " (and at " + std::to_string(tally.at_prior_edge - 1) + " more steps)" : "";
    if (Warning(o.in, loaded.name + ": step " + std::to_string(tally.first_at_edge) + more +
                          ": a kept box reaches psi = " + FormatShortest(psi_hi) +
                          ", the default prior's upper bound, which is short of 2π: winds "
                          "with psi between it and 2π fall outside the prior and are lost; "
                          "--prior-psi 0:6.2832 covers the whole circle"))
        return StrictStop();
    return ExitOk;
}

// What estimates across steps could not assume: times that do not increase (their |dt|
// was used) and restarts, where a fused set came out empty.
int WarnAcrossSteps(const StepTally& tally, const Summary& summary, const Loaded& loaded, const Options& o) {
    if (!o.fuse) return ExitOk;
    if (tally.unordered_times > 0 &&
        Warning(o.in, loaded.name + ": " + std::to_string(tally.unordered_times) +
                          " records do not come after the one before in time; the drift was "
                          "grown over the absolute time between records"))
        return StrictStop();
    if (summary.restarts > 0 &&
        Warning(o.in, loaded.name + ": the estimate across steps restarted " + std::to_string(summary.restarts) +
                          (summary.restarts == 1 ? " time" : " times") +
                          " (fused_reset = 1): a measurement outside its bound or a drift beyond "
                          "--drift-a or --drift-psi"))
        return StrictStop();
    return ExitOk;
}

// Closes every file, adds the folder's manifest of them, renames them all into place and
// removes what earlier runs left there that this one did not write again. Returns an exit
// status.
int CommitRunFiles(RunFiles& out, const Options& o, const fs::path& dir) {
    ReplaceFileSet& files = out.files;
    // Every file complete before the manifest records them.
    for (std::size_t i = 0; i < files.Size(); ++i)
        if (const FileResult r = files[i].Close(); !r.ok) return OutputFailure(r.error, r.err);
    const Manifest earlier = ReadManifest(dir.string());
    const std::vector<ManifestEntry> written = WrittenInto(dir, files);
    if (!earlier.error.empty())
        std::fprintf(stderr, "tavrel-batch: warning: %s; left as it is, and no file of an earlier run is removed\n",
                     earlier.error.c_str());
    else if (!written.empty() || earlier.exists)
        files.Add((dir / ManifestName).string()) << ManifestText(written);
    if (const FileResult r = files.Commit(); !r.ok) return OutputFailure(r.error, r.err);
    for (const std::string& t : files.RemovedTemporaries())
        std::fprintf(stderr, "tavrel-batch: removed %s, left by a run that was killed\n", t.c_str());
    // An input may carry one of the names (a run saved as estimates.csv): it is never stale.
    std::vector<std::string> keep = files.Targets();
    keep.insert(keep.end(), o.files.begin(), o.files.end());
    if (!o.in.params.empty()) keep.push_back(o.in.params);
    RemoveStaleFiles(dir, keep, earlier);
    return ExitOk;
}

// The rest of a solved input's summary, once its files are in place.
void FinishSummary(Summary& summary, const std::string& file, const Testcase& tc, const Options& o,
                   const StepTally& tally, std::chrono::steady_clock::time_point start) {
    summary.file = file;
    summary.truth_known = tc.truth_known;
    for (int h = 0; h < HeaderFieldCount; ++h) summary.header[h] = tc.*HeaderFields[h].member;
    summary.given = GivenText(o.in);
    summary.median_a = Median(tally.widths_a);
    summary.median_psi = Median(tally.widths_psi);
    summary.fused_median_a = Median(tally.fused_widths_a);
    summary.fused_median_psi = Median(tally.fused_widths_psi);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Solves one loaded file into `dir`, adding the folders it makes to `made`. Returns an exit
// status; fills `summary`.
int SolveFile(const std::string& file, Input input, const Options& o, const fs::path& dir,
              std::vector<MadeFolder>& made, Summary& summary) {
    const auto start = std::chrono::steady_clock::now() - input.read_time;
    const Loaded loaded = std::move(input.loaded);
    Workspace ws;
    SetUpWorkspace(ws, std::move(input.testcase), loaded, o);
    const SweepOptions so = PlanSweep(o, ws.testcase.kmax);

    std::error_code ec;
    MakeFolders(dir, made, ec);
    if (ec) return OutputFailure(dir.string() + ": cannot create the folder: " + ec.message(), ec.value());

    RunFiles out;
    OpenRunFiles(out, ws, o, dir, so);
    StepTally tally;
    SweepSteps(ws, so, o, out, summary, tally, file);
    if (!o.no_images)
        if (const int st = WritePanes(ws, out, o, dir); st != ExitOk) return st;
    if (const int st = WarnAtPriorEdge(tally, loaded, o, ws.priors.psi_hi); st != ExitOk) return st;
    if (const int st = WarnAcrossSteps(tally, summary, loaded, o); st != ExitOk) return st;
    if (const int st = CommitRunFiles(out, o, dir); st != ExitOk) return st;
    FinishSummary(summary, file, ws.testcase, o, tally, start);
    return ExitOk;
}

int RunSolve(Options& o, const CLI::App& command) {
    if (const std::string error = CheckOptions(o, command); !error.empty()) return UsageError(command, error);
    const OutputPlan plan = PlanOutputs(
        {o.files, o.in.params.empty() ? std::vector<std::string>{} : std::vector<std::string>{o.in.params},
         o.out, o.csv, o.boxes, o.summary_json, !o.no_images, o.png, o.svg});
    if (!plan.error.empty()) return UsageError(command, plan.error);

    const bool to_stdout = o.csv && *o.csv == "-";
    std::vector<Summary> summaries;
    std::vector<MadeFolder> made;
    int status = ExitOk;

    // With --strict every input is read and checked before any is solved: a warning or an
    // error in any of them stops them all, with nothing written.
    std::vector<std::optional<Input>> inputs(o.files.size());
    if (o.in.strict && o.files.size() > 1) {
        std::vector<std::string> errors(o.files.size());
        for (std::size_t i = 0; i < o.files.size(); ++i) {
            Input in;
            if (const int st = LoadInput(o.files[i], o, in); st != ExitOk) {
                status = std::max(status, st);
                errors[i] = LastError();
            } else {
                inputs[i] = std::move(in);
            }
        }
        if (status != ExitOk) {
            for (std::size_t i = 0; i < o.files.size(); ++i) {
                Summary s;
                s.file = o.files[i];
                s.error = inputs[i] ? "not solved: --strict stopped at another input" : errors[i];
                summaries.push_back(std::move(s));
            }
            inputs.clear();
        }
    }

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Summary s;
        s.file = o.files[i];
        const std::size_t first_made = made.size();
        Input in;
        int st = ExitOk;
        if (inputs[i]) in = std::move(*inputs[i]);
        else st = LoadInput(o.files[i], o, in);
        inputs[i].reset();
        if (st == ExitOk) st = SolveFile(o.files[i], std::move(in), o, plan.dirs[i], made, s);
        if (st != ExitOk) {
            for (std::size_t m = first_made; m < made.size(); ++m) made[m].failed = true;
            status = std::max(status, st);
            s.error = LastError();
        } else {
            KeepMadeFolders(made, first_made);
            std::fprintf(to_stdout ? stderr : stdout, "%s\n", SummaryLine(s).c_str());
        }
        summaries.push_back(std::move(s));
    }
    if (o.summary_json) {
        if (const FileResult r = WriteWholeFile(*o.summary_json, SummaryJson(o, summaries)); !r.ok)
            status = std::max(status, OutputFailure(r.error, r.err));
    }
    if (int st = FinishOutput(); st != ExitOk) status = std::max(status, st);
    // After the summary, which may have been written into one of them.
    RemoveFailedFolders(made);
    KeepMadeFolders(made);
    // Any file that failed to load makes the whole run an input failure.
    return status;
}

}  // namespace

batch::Command batch::AddSolve(CLI::App& tool) {
    static_assert(SavedPaneCount == 8, "the help counts the saved panes in words");
    CLI::App* command = tool.add_subcommand(
        "solve",
        "Estimate the wind at every step, as the window's \"Solve all\" does, and write into "
        "DIR the eight bitmaps it saves (" + SavedPaneList() + " .bmp) "
        "and estimates.csv, one row per step: " + EstimatesHeader() +
            " (the hull of the kept boxes, empty cells when none; covered is 1 when the true "
            "wind lies in a kept box, its direction taken modulo 2π; psi_arc_lo and psi_arc_hi "
            "are the shortest arc holding every kept psi interval modulo 2π, lo in [0, 2π) and "
            "hi = lo + its length; the truth's cells are empty when it is unknown). With "
            "several files, each "
        "file's outputs go to DIR/<file name without extension>/; a bad file is reported and "
        "the others still run. Prints one summary line per file.");
    auto o = std::make_shared<Options>();
    AddOptions(*command, *o);
    return {command, [o, command] { return RunSolve(*o, *command); }};
}
