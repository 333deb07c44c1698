// tavrel-batch follow: the wind estimated as a run's records arrive. Each step is solved as
// soon as its record is complete and its row goes out at once, whole, in one write: the
// rows of solve's estimates.csv for the same records, with a status column at the end.
// The reader holds only the latest record, so memory does not grow with the run; the
// delayed smoother holds the steps of the last S seconds.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/Estimates.h"
#include "solver/Fusion.h"
#include "solver/Priors.h"
#include "solver/StepSolver.h"
#include "testcase/Csv.h"
#include "testcase/LogColumns.h"
#include "testcase/Measurements.h"
#include "testcase/RunReader.h"
#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"
#include "tools/cli/HelpFormatter.h"

using namespace batch;

namespace {

struct Options {
    std::string source;
    InputOptions in;
    std::string output_format = "csv";
    std::optional<std::string> csv;
    bool once = false;
    std::pair<double, double> prior_a{DefaultPriors.a_lo, DefaultPriors.a_hi},
        prior_psi{DefaultPriors.psi_lo, DefaultPriors.psi_hi};
    std::int32_t budget = DefaultBudget;
    bool certified = false;
    bool fuse = false;
    FusionOptions fusion;
    DriftOptions drift;
    std::optional<double> delay;  // the smoother's lag, which each row waits for
};

void AddOptions(CLI::App& c, Options& o) {
    c.add_option("SOURCE", o.source,
                 "The run: - (standard input), a FIFO, or a regular file that another program "
                 "appends to, followed by name as 'tail -F' does.")
        ->required();
    AddInputOptions(c, o.in);
    c.get_option("--strict")->description(
        "Stop at any warning, as at an error (exit status 3), after the rows already written.");
    c.add_option("--output-format", o.output_format,
                 "csv (default: a header row, then one row per step) or jsonl (one JSON object "
                 "a line).")
        ->check(cli::Unlisted(CLI::IsMember({"csv", "jsonl"})))
        ->type_name("csv|jsonl");
    c.add_option("--csv", o.csv,
                 "Append the rows to FILE instead of standard output, each as it comes (the one "
                 "output not replaced whole); its header row only when FILE is empty.")
        ->type_name("FILE");
    c.add_flag("--once", o.once, "At the end of a regular file, stop instead of waiting for more.");
    AddRange(c, "--prior-a", o.prior_a,
             "Prior of the wind force (default " + FormatShortest(DefaultPriors.a_lo) + ":" +
                 FormatShortest(DefaultPriors.a_hi) + ").");
    AddRange(c, "--prior-psi", o.prior_psi,
             "Prior of the wind direction, radians (default " + FormatShortest(DefaultPriors.psi_lo) + ":" +
                 FormatShortest(DefaultPriors.psi_hi) + "), as for solve.");
    c.add_option("--budget", o.budget,
                 "Bisections a step (default " + std::to_string(DefaultBudget) + ", at most " +
                     std::to_string(MaxBudget) + ").")
        ->type_name("N")
        ->check(cli::Unlisted(CLI::Range(0, MaxBudget)));
    c.add_flag("--certified", o.certified, "Round every interval bound outward, as for solve.");
    c.add_flag("--fuse", o.fuse,
               "Add the causal filter's fused_ columns: each step's set intersected with the sets "
               "of the steps before it, grown by the drift bound (solve --fuse --filter); with "
               "--delay, the smoother's instead.");
    AddDriftOptions(c, o.drift);
    c.add_option("--lag", o.fusion.lag,
                 "With --fuse: the steps within S seconds before a step enter its set (default " +
                     FormatShortest(DefaultFusionLag) + ").")
        ->type_name("S");
    c.add_option("--delay", o.delay,
                 "With --fuse: the smoother instead of the filter, with the steps within S seconds on "
                 "either side of a step in its set (solve --fuse --lag S). Each row waits until a "
                 "record more than S seconds after its step has come, or the input ends.")
        ->type_name("S");
}

std::string CheckOptions(Options& o, const CLI::App& command) {
    if (o.source == "-" && o.in.params == "-")
        return "standard input (-) is given both as SOURCE and as --params; it can be read only once";
    if (o.csv && o.csv->empty()) return "an output needs a file name";
    if (std::string why = PsiPriorError(o.prior_psi.first, o.prior_psi.second); !why.empty())
        return "--prior-psi " + FormatShortest(o.prior_psi.first) + ":" + FormatShortest(o.prior_psi.second) +
               ": " + why;
    if (!o.fuse) {
        for (const char* name : {"--drift-a", "--drift-psi", "--lag", "--delay"})
            if (command.count(name) > 0) return std::string(name) + " goes with --fuse";
        return {};
    }
    if (!o.drift.a || !o.drift.psi) return "--fuse needs both --drift-a and --drift-psi";
    o.fusion.drift_a = *o.drift.a;
    o.fusion.drift_psi = *o.drift.psi;
    // Only the steps before a step are known when its row goes out, unless it waits.
    o.fusion.filter = !o.delay;
    if (o.delay) {
        if (command.count("--lag") > 0)
            return "--delay is the smoother's lag and --lag the filter's; give one of them";
        o.fusion.lag = *o.delay;
        if (!std::isfinite(o.fusion.lag)) return "--delay must be finite: a live run has no end to wait for";
    }
    if (!std::isfinite(o.fusion.lag)) return "--lag must be finite: a live run has no end to hold it to";
    std::string why = FusionOptionsError(o.fusion);
    if (o.delay && why.starts_with("--lag")) why.replace(0, 5, "--delay");
    return why;
}

// Set on the thread that fuses a backlog.
thread_local bool on_backlog_thread = false;

// Ends the run from inside the reader's hooks: the status to exit with.
struct Stop {
    int status;
};

// Where the rows go: one write each, so that a reader never sees part of one.
class RowSink {
public:
    int fd = STDOUT_FILENO;
    std::string name = "standard output";

    // ExitOk, or the status to end with (a reader gone: quietly).
    int Put(const std::string& row) {
        const char* p = row.data();
        std::size_t left = row.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (errno == EPIPE) return 128 + SIGPIPE;
                return OutputFailure("cannot write " + name + ": " + std::strerror(errno), errno);
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return ExitOk;
    }
};

std::string JsonString(const std::string& s) { return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// What became of one run (from the start of the input, or from a start over).
struct Tally {
    std::int64_t steps = 0, empty = 0, covered = 0, bad = 0, restarts = 0, fused_covered = 0;
    std::int64_t unestimated = 0;   // records lacking a value the estimate reads
    std::int64_t at_prior_edge = 0;  // steps with a kept box at the default prior's upper psi bound
};

class Follower {
public:
    Follower(const Options& o, RowSink& sink, std::string name, const HeaderValues& given)
        : o_(o), sink_(sink), name_(std::move(name)), given_(given) {
        priors_.a_lo = o.prior_a.first, priors_.a_hi = o.prior_a.second;
        priors_.psi_lo = o.prior_psi.first, priors_.psi_hi = o.prior_psi.second;
        prior_ = PriorBox(priors_);
        mode_.budget = o.budget;
        mode_.certified = o.certified;
        jsonl_ = o.output_format == "jsonl";
        // Each fused column's own column, found once rather than at every row.
        for (std::string_view name : FusedColumnNames()) {
            const EstimateColumn* found = nullptr;
            for (const EstimateColumn& c : EstimateColumns())
                if (name.size() == 6 + c.name.size() && name.starts_with("fused_") && name.substr(6) == c.name) found = &c;
            fused_columns_.push_back(found);
        }
        shown_.t.assign(1, 0.0), shown_.a_true.assign(1, 0.0), shown_.psi_true.assign(1, 0.0);
    }

    // The header row, for CSV output.
    std::string HeaderRow() const {
        std::string h = o_.fuse ? FusedEstimatesHeader() : EstimatesHeader();
        h.pop_back();
        return h + ",status\n";
    }

    // A new run from the first byte of the input.
    void Start() {
        ReadRequest request;
        request.format = Format();
        request.given = given_;
        request.no_truth = o_.in.no_truth;
        request.log = o_.in.log;
        fusion_.reset();
        pending_.clear();
        reader_ = std::make_unique<RunReader>(name_, request);
        reader_->Live([this](std::int64_t k, const Testcase& run) { Record(k, run); },
                      [this](std::int64_t k, const std::string& why) { BadRecord(k, why); });
        tally_ = Tally{};
        finishing_ = false;
        start_ = std::chrono::steady_clock::now();
    }

    ~Follower() { StopBacklog(); }

    // Whether more of the source has come than has been read, for the work done after a row
    // to give way to the next record.
    void SourceWaiting(std::function<bool()> waiting) { source_waiting_ = std::move(waiting); }

    void Feed(std::string_view bytes) {
        if (!o_.fuse) {
            reader_->Feed(bytes);
            if (reader_->Failed()) End();  // the error, told once the reader says which
            return;
        }
        // A line at a time, so that each record knows whether more lines wait behind it.
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::size_t n = end == std::string_view::npos ? bytes.size() : end + 1;
            const std::string_view line = bytes.substr(0, n);
            bytes.remove_prefix(n);
            backlog_ = bytes.find('\n') != std::string_view::npos;
            reader_->Feed(line);
            if (reader_->Failed()) {
                reader_->Feed(bytes);  // looked through for the warnings, as in one piece
                End();
                return;
            }
        }
        backlog_ = false;
    }

    // The rows of the steps taken in so far written, or the writing stopped; for a run
    // that ends by a Stop of its own. Never throws.
    void Settle() noexcept {
        std::unique_lock lock(qm_);
        qcv_.wait(lock, [&] { return in_flight_ == 0 || failed_; });
    }

    // The end of the run's input: the warnings that need all of it, the summary line.
    // Returns the exit status of the run.
    int End() {
        finishing_ = true;
        const RunLoad r = reader_->Finish();
        Drain();
        if (fusion_) fusion_->Finish();  // the rows the smoother still holds
        bool stop = false;
        for (const std::string& w : r.warnings) stop = Warning(o_.in, w) || stop;
        if (!r.ok) throw Stop{InputError(r.error)};
        if (fusion_ && fusion_->UnorderedTimes() > 0)
            stop = Warning(o_.in, name_ + ": " + std::to_string(fusion_->UnorderedTimes()) +
                                      " records do not come after the one before in time; the drift was "
                                      "grown over the absolute time between records") || stop;
        if (stop) throw Stop{Strict()};
        std::fprintf(stderr, "%s\n", SummaryLine().c_str());
        return ExitOk;
    }

private:
    InputFormat Format() const {
        const bool csv = o_.in.format == "csv" || (o_.in.format.empty() && IsCsvName(o_.source));
        return csv ? InputFormat::Csv : static_cast<InputFormat>(o_.in.layout);
    }

    int Strict() const {
        std::fprintf(stderr, "tavrel-batch: stopped by --strict at the warning above, after the rows already written\n");
        return ExitInput;
    }

    void Put(const std::string& row) {
        if (const int st = sink_.Put(row); st != ExitOk) throw Stop{st};
    }

    void Record(std::int64_t k, const Testcase& run) {
        if (finishing_) {
            // Its last line had no line end: the input may have been cut inside it.
            Warn(name_ + ": record " + std::to_string(k + 1) +
                 " ends without a line end at the end of the input; it is not solved");
            return;
        }
        if (k == 0) return;  // the first record is no step
        Paving p = PaveStep(run.p1, prior_, MeasurementsAt(run, 0), mode_);
        const StepEstimate e = Summarize(run, 0, p);
        const std::string missing = MissingForEstimate(run, 0);
        ++tally_.steps;
        if (!missing.empty()) {
            if (tally_.unestimated++ == 0 &&
                Warning(o_.in, name_ + ": step " + std::to_string(k) + ": " + missing +
                                   ": it gets no estimate (status missing), nor do later records that lack one"))
                throw Stop{Strict()};
        } else {
            if (e.n_boxes == 0) ++tally_.empty;
            if (e.covered && run.truth_known) ++tally_.covered;
            if (priors_.psi_hi == DefaultPriors.psi_hi &&
                std::any_of(p.kept.begin(), p.kept.end(), [&](const box& b) { return b[2].sup >= priors_.psi_hi; }) &&
                tally_.at_prior_edge++ == 0 &&
                Warning(o_.in, name_ + ": step " + std::to_string(k) + ": a kept box reaches psi = " +
                                   FormatShortest(priors_.psi_hi) +
                                   ", the default prior's upper bound, which is short of 2π: winds "
                                   "with psi between it and 2π fall outside the prior and are lost; "
                                   "--prior-psi 0:6.2832 covers the whole circle"))
                throw Stop{Strict()};
        }
        if (!o_.fuse) {
            Put(missing.empty() ? Row(k, &run, &e, nullptr, "ok", {}) : Row(k, &run, nullptr, nullptr, "missing", missing));
            return;
        }
        if (!backlog_ && Idle()) {
            // Nothing waits: fused here, with no hand-off between the record and its row.
            fuse_run_ = run;
            Fuse(k, e, std::move(p), missing);
            return;
        }
        // Records wait behind this one: it is fused on the second thread while the next one
        // is paved here.
        Queued q;
        q.k = k, q.run = run, q.e = e, q.p = std::move(p), q.missing = missing;
        Enqueue(std::move(q));
    }

    // Fuses step k, whose record fuse_run_ holds, and hands on what is ready: on one thread
    // at a time, in step order.
    void Fuse(std::int64_t k, const StepEstimate& e, Paving&& p, const std::string& missing) {
        const Testcase& run = fuse_run_;
        if (!fusion_) {
            StepsOptions steps;
            steps.first = 1, steps.last = 1, steps.jobs = 1, steps.priors = priors_, steps.mode = mode_;
            shown_.truth_known = run.truth_known;
            // Every step comes as the one record fuse_run_ holds, so the fusion reads it there.
            fusion_ = std::make_unique<StepFusion>(run, steps, o_.fusion,
                                                   [this](const StepEstimate& own, const Paving&, const FusedStep& f) {
                                                       HandedOn(own, f);
                                                   });
            fusion_->YieldTo([this] { return Waiting(); });
        }
        // What the row shows of the record, which may be gone when the smoother hands it on.
        pending_.push_back({k, run.t[0], run.a_true[0], run.psi_true[0], missing});
        // The filter hands on each step as soon as it is in; the smoother each step once a
        // record past its lag has come.
        fusion_->AddNow(e, std::move(p));
    }

    // Whether a record waits for the thread that is fusing: a queued one for the backlog's
    // thread; lines read and not yet fed, or the source's, for the reader's.
    bool Waiting() {
        if (on_backlog_thread) {
            std::lock_guard lock(qm_);
            return !queue_.empty();
        }
        return backlog_ || (source_waiting_ && source_waiting_());
    }

    // The backlog's steps, or a row made already (a bad record's), for the second thread.
    struct Queued {
        std::int64_t k = 0;
        Testcase run;
        StepEstimate e;
        Paving p;
        std::string missing;
        std::string row;  // when not empty: written as it is, in its turn
    };

    // Whether every step taken in has been handed on (the second thread is idle). Throws
    // what stopped the second thread.
    bool Idle() {
        if (!worker_.joinable()) return true;
        std::lock_guard lock(qm_);
        Rethrow();
        return in_flight_ == 0;
    }

    void Rethrow() {
        if (!failed_) return;
        if (error_) std::rethrow_exception(error_);
        throw Stop{failed_status_};
    }

    void Enqueue(Queued q) {
        if (!worker_.joinable() && !no_worker_) {
            try {
                worker_ = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
                no_worker_ = true;
            }
        }
        if (no_worker_) {
            Done(q);
            return;
        }
        {
            std::unique_lock lock(qm_);
            // A bound on what the backlog holds: the reader waits for the fusion.
            qcv_.wait(lock, [&] { return queue_.size() < MaxQueued || failed_; });
            Rethrow();
            queue_.push_back(std::move(q));
            ++in_flight_;
        }
        qcv_.notify_all();
    }

    // Waits for the second thread to hand on every step taken in.
    void Drain() {
        if (!worker_.joinable()) return;
        std::unique_lock lock(qm_);
        qcv_.wait(lock, [&] { return in_flight_ == 0 || failed_; });
        Rethrow();
    }

    void Done(Queued& q) {
        if (!q.row.empty()) {
            Put(q.row);
            return;
        }
        fuse_run_ = std::move(q.run);
        Fuse(q.k, q.e, std::move(q.p), q.missing);
    }

    void Work() {
        on_backlog_thread = true;
        std::unique_lock lock(qm_);
        for (;;) {
            qcv_.wait(lock, [&] { return !queue_.empty() || quit_; });
            if (quit_) return;
            Queued q = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            qcv_.notify_all();  // room in the queue
            int status = ExitOk;
            std::exception_ptr error;
            try {
                Done(q);
            } catch (const Stop& s) {
                status = s.status;
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            --in_flight_;
            if (status != ExitOk || error) {
                // Nothing after a row that could not go out: the reader is told at its next step.
                failed_ = true, failed_status_ = status, error_ = error;
                in_flight_ = 0;
                queue_.clear();
            }
            qcv_.notify_all();
        }
    }

    void StopBacklog() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(qm_);
            quit_ = true;
        }
        qcv_.notify_all();
        worker_.join();
    }

    void HandedOn(const StepEstimate& own, const FusedStep& f) {
        const Pending s = std::move(pending_.front());
        pending_.pop_front();
        shown_.t[0] = s.t, shown_.a_true[0] = s.a_true, shown_.psi_true[0] = s.psi_true;
        if (!s.missing.empty()) {
            Put(Row(s.k, &shown_, nullptr, nullptr, "missing", s.missing));
            return;
        }
        const FusedEstimate fe = SummarizeFused(shown_, 0, f);
        if (f.reset) ++tally_.restarts;
        if (fe.estimate.covered && shown_.truth_known) ++tally_.fused_covered;
        Put(Row(s.k, &shown_, &own, &fe, "ok", {}));
    }

    void BadRecord(std::int64_t k, const std::string& why) {
        ++tally_.bad;
        if (Warning(o_.in, why + "; the record is not solved")) throw Stop{Strict()};
        if (k == 0) return;
        if (Idle()) {
            Put(Row(k, nullptr, nullptr, nullptr, "bad", why));
            return;
        }
        Queued q;  // after the rows of the steps before it
        q.row = Row(k, nullptr, nullptr, nullptr, "bad", why);
        Enqueue(std::move(q));
    }

    // The row of step k: the estimate's cells; for a step without an estimate only its
    // time and truth (as solve writes it), and for a record not read none of them.
    std::string Row(std::int64_t k, const Testcase* run, const StepEstimate* e, const FusedEstimate* f,
                    const char* status, const std::string& why) const {
        // Made straight into the row: it lies between a step's end and its row's write.
        std::string s;
        s.reserve(jsonl_ ? 1024 : 512);
        if (jsonl_) s += '{';
        const auto cell = [&](std::string_view name, const std::string& text) {
            if (jsonl_) {
                (s += '"') += name;
                s += "\":";
                s += text.empty() ? std::string_view("null") : std::string_view(text);
            } else {
                s += text;
            }
            s += ',';
        };
        for (const EstimateColumn& c : EstimateColumns()) {
            std::string text;
            if (c.name == "k") text = std::to_string(k);
            else if (e != nullptr) text = EstimateCellText(c, c.value(*run, *e));
            else if (run != nullptr && (c.name == "t" || c.name == "a_true" || c.name == "psi_true"))
                text = EstimateCellText(c, c.value(*run, StepEstimate{}));
            cell(c.name, text);
        }
        if (o_.fuse) {
            const std::span<const std::string_view> names = FusedColumnNames();
            for (std::size_t i = 0; i < names.size(); ++i) {
                std::string text;
                if (f != nullptr) {
                    if (names[i] == "fused_reset") text = f->reset ? "1" : "0";
                    else if (const EstimateColumn* c = fused_columns_[i]) text = EstimateCellText(*c, c->value(*run, f->estimate));
                }
                cell(names[i], text);
            }
        }
        if (!jsonl_) return (s += status) += '\n';
        (s += "\"status\":\"") += status;
        s += '"';
        if (!why.empty()) s += ",\"reason\":" + JsonString(why);
        return s += "}\n";
    }

    std::string SummaryLine() const {
        const Tally& t = tally_;
        std::string line = name_ + ": " + std::to_string(t.steps) + (t.steps == 1 ? " step, " : " steps, ") +
                           std::to_string(t.empty) + " with an empty paving, ";
        const bool truth = reader_->Records() > 0 && reader_->Run().truth_known && !o_.in.no_truth;
        line += truth ? std::to_string(t.covered) + " covering the truth, " : "truth unknown, ";
        line += std::to_string(t.bad) + (t.bad == 1 ? " bad record" : " bad records");
        if (t.unestimated > 0) line += ", " + std::to_string(t.unestimated) + " without an estimate";
        if (t.at_prior_edge > 0)
            line += ", " + std::to_string(t.at_prior_edge) + (t.at_prior_edge == 1 ? " step" : " steps") +
                    " at the prior's psi bound";
        if (o_.fuse) {
            line += "; fused: ";
            if (truth) line += std::to_string(t.fused_covered) + " covering the truth, ";
            line += std::to_string(t.restarts) + (t.restarts == 1 ? " restart" : " restarts");
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        return line + "; " + FormatShortest(std::round(secs * 1000) / 1000) + " s";
    }

    const Options& o_;
    RowSink& sink_;
    std::string name_;
    HeaderValues given_;
    Priors priors_;
    box prior_;
    PaveMode mode_;
    bool jsonl_ = false;
    std::vector<const EstimateColumn*> fused_columns_;  // by FusedColumnNames, null for none
    std::unique_ptr<RunReader> reader_;
    std::unique_ptr<StepFusion> fusion_;
    // The steps in the fusion not yet handed on, in step order.
    struct Pending {
        std::int64_t k;
        double t, a_true, psi_true;
        std::string missing;  // why the step has no estimate; "" when it has one
    };
    std::deque<Pending> pending_;
    Testcase shown_;  // the one record's cells a fused row shows: its time and truth
    Testcase fuse_run_;  // the record of the step being fused, which the fusion reads
    // The backlog: complete records behind the one being solved. Their own pavings go on
    // here while the second thread fuses and writes, in step order; without a backlog (a
    // record at a time) it stays idle and each step is fused where it is paved.
    bool backlog_ = false;
    static constexpr std::size_t MaxQueued = 64;
    std::mutex qm_;
    std::condition_variable qcv_;
    std::deque<Queued> queue_;
    std::int64_t in_flight_ = 0;  // steps and rows queued, not yet handed on
    bool failed_ = false, quit_ = false, no_worker_ = false;
    int failed_status_ = ExitOk;
    std::exception_ptr error_;
    std::thread worker_;
    std::function<bool()> source_waiting_;
    Tally tally_;
    bool finishing_ = false;
    std::chrono::steady_clock::time_point start_;
};

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The source, opened: standard input, a FIFO or a regular file, nothing else.
struct Source {
    int fd = -1;
    bool regular = false;  // followed by name: waits at its end, told of truncation and replacement
    struct stat st {};
    std::uint64_t offset = 0;
};

// Opens `path` when it is a regular file or a FIFO; an error message otherwise. A FIFO is
// opened only once it is known to be one, so that no device is ever opened.
std::string Open(const std::string& path, Source& s) {
    struct stat before;
    if (::stat(path.c_str(), &before) != 0) return std::strerror(errno);
    if (!S_ISREG(before.st_mode) && !S_ISFIFO(before.st_mode))
        return "not a regular file or a FIFO, which is all follow reads";
    int fd = -1;
    do fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(before.st_mode) ? O_NONBLOCK : 0));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::strerror(errno);
    struct stat now;
    if (::fstat(fd, &now) != 0 || !SameFile(before, now) || (now.st_mode & S_IFMT) != (before.st_mode & S_IFMT)) {
        ::close(fd);
        return "it changed while it was being opened";
    }
    if (s.fd >= 0) ::close(s.fd);
    s.fd = fd;
    s.regular = S_ISREG(now.st_mode);
    s.st = now;
    s.offset = 0;
    return {};
}

// Waits for a change to the followed file: written to, truncated, moved, replaced. Falls
// back to polling where inotify is not to be had.
class Watch {
public:
    ~Watch() { Close(); }
    void On(const std::string& path) {
        Close();
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) {
            wd_ = ::inotify_add_watch(fd_, path.c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF);
            if (wd_ < 0) Close();
        }
    }
    // Until an event, or at most `ms` milliseconds.
    void Wait(int ms) {
        if (fd_ < 0) {
            ::poll(nullptr, 0, std::min(ms, 20));
            return;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) > 0) {
            alignas(inotify_event) char buf[4096];
            while (::read(fd_, buf, sizeof buf) > 0) {
            }
        }
    }

private:
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1, wd_ = -1;
};

int RunFollow(Options& o, const CLI::App& command) {
    if (const std::string error = CheckOptions(o, command); !error.empty()) return UsageError(command, error);
    const std::string name = InputName(o.source);
    const bool csv_in = o.in.format == "csv" || (o.in.format.empty() && IsCsvName(o.source));
    if (csv_in && o.in.layout != 0) return InputError(name + ": --layout is for test-case files, not CSV logs");
    if (!csv_in && !(o.in.log == LogColumns{}))
        return InputError(name + ": the options of a log's columns are for CSV logs, not test-case files");

    ReadRequest params_request;
    params_request.params = ParamsFileFor(o.source, o.in);
    params_request.max_input_size = o.in.max_input_size;
    HeaderValues given = o.in.given;
    if (const RunLoad p = ReadParams(params_request, given); !p.ok) return InputError(p.error);

    Source src;
    if (o.source == "-") {
        src.fd = STDIN_FILENO;
    } else if (const std::string why = Open(o.source, src); !why.empty()) {
        return InputError(name + ": " + why);
    }

    RowSink sink;
    if (o.csv) {
        sink.name = *o.csv;
        sink.fd = ::open(o.csv->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (sink.fd < 0) return OutputFailure(*o.csv + ": " + std::strerror(errno), errno);
    }
    Follower follower(o, sink, name, given);
    follower.SourceWaiting([&src] {
        if (src.regular) {  // always readable to poll: its size says whether it has grown
            struct stat st;
            return ::fstat(src.fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > src.offset;
        }
        pollfd p{src.fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    });
    try {
        if (o.output_format == "csv") {
            struct stat out;
            if (!o.csv || (::fstat(sink.fd, &out) == 0 && out.st_size == 0))
                if (const int st = sink.Put(follower.HeaderRow()); st != ExitOk) return st;
        }
        follower.Start();
        Watch watch;
        if (src.regular) watch.On(o.source);
        bool told_waiting = false, told_gone = false;
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(src.fd, buf.data(), buf.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) return InputError(name + ": " + std::strerror(errno));
            if (n > 0) {
                src.offset += static_cast<std::uint64_t>(n);
                follower.Feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
                told_waiting = false;
                continue;
            }
            if (!src.regular || o.once) break;
            // At the end of a followed file: wait for more, a truncation or a new file.
            struct stat now, there;
            if (::fstat(src.fd, &now) == 0 && static_cast<std::uint64_t>(now.st_size) < src.offset) {
                Warn(name + ": the file was truncated; starting over from its beginning");
                follower.End();
                ::lseek(src.fd, 0, SEEK_SET);
                src.offset = 0;
                follower.Start();
                continue;
            }
            const bool present = ::stat(o.source.c_str(), &there) == 0;
            if (present && !SameFile(there, src.st)) {
                if (!S_ISREG(there.st_mode)) {
                    if (!told_gone) Warn(name + ": replaced by something that is not a regular file; it is not read, waiting for a regular file");
                    told_gone = true;
                } else {
                    Source next;
                    if (Open(o.source, next).empty() && next.regular) {
                        // What was written to the old file before it went is its run's end.
                        Warn(name + ": the file was replaced; starting over with the new one");
                        follower.End();
                        ::close(src.fd);
                        src = next;
                        watch.On(o.source);
                        follower.Start();
                        told_gone = false;
                        continue;
                    }
                }
            } else if (!present && !told_gone) {
                Warn(name + ": the file is gone; waiting for it to come back");
                told_gone = true;
            }
            if (!told_waiting) {
                std::fprintf(stderr, "tavrel-batch: %s: at its end, waiting for more (Ctrl-C stops)\n", name.c_str());
                told_waiting = true;
            }
            watch.Wait(250);
        }
        return follower.End();
    } catch (const Stop& s) {
        follower.Settle();  // the rows of the steps before the stop go out first
        return s.status;
    }
}

}  // namespace

batch::Command batch::AddFollow(CLI::App& tool) {
    CLI::App* command = tool.add_subcommand(
        "follow",
        "Estimate the wind at each step as the run's records arrive: each step is solved as soon "
        "as its record is complete, and its row (solve's estimates.csv columns, then status: ok, "
        "missing for a record lacking a value the estimate reads, or bad for a record that could "
        "not be read) is written at once, whole; with --fuse --delay S it waits for S seconds of "
        "records after its step. Reads SOURCE to "
        "the end of a pipe or FIFO; a regular file is waited on at its end for more, and read "
        "again from its beginning when it is truncated or replaced. Prints a summary line on "
        "standard error at the end.");
    auto o = std::make_shared<Options>();
    AddOptions(*command, *o);
    return {command, [o, command] { return RunFollow(*o, *command); }};
}
