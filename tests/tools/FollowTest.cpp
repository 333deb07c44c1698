// tavrel-batch follow through the real executable: a writer process appends a run to a
// pipe, a FIFO or a file while follow reads it; its rows are solve's for the finished run.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

namespace {

// A child process that writes `bytes` to `fd` in pieces of `piece` bytes, `pause_us` apart,
// and closes it.
pid_t StartWriter(int fd, const std::string& bytes, std::size_t piece, int pause_us) {
    // The parent gets the child's pid back at once, or -1 when the fork failed; everything below
    // runs in the child alone.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Only its own end open, so that the other ends see the end when they should.
    for (int other = 3; other < 1024; ++other)
        if (other != fd) close(other);
    // The last piece takes what is left: 100 bytes in pieces of 53 go out as 53 and 47. `piece`
    // must be above 0, or `at` would never advance.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        // A short write counts as a failure and ends the child with status 1, which the callers
        // that check the writer's status see. When the last reader of a pipe has gone, SIGPIPE
        // ends the child here instead.
        if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) _exit(1);
        usleep(static_cast<useconds_t>(pause_us));
    }
    close(fd);
    // The child must not return: it would carry on with the test as a second copy of it and, in
    // the end, remove the scratch folder that the parent still uses.
    _exit(0);
}

// follow with `args`, standard input from `in` (-1: /dev/null), its output to files in dir
// (or standard output to `out` when given).
pid_t StartFollow(const ScratchDir& dir, const std::vector<std::string>& args, int in = -1, int out = -1) {
    // Returns without waiting, so the caller has to reap the pid with WaitFor or WaitWithin. The
    // caller also keeps its own copies of `in` and `out` and has to close them, or a pipe's other
    // side would not see its end. The tests read the output from the files "stdout" and "stderr"
    // in dir.
    std::vector<std::string> words = {"follow"};
    words.insert(words.end(), args.begin(), args.end());
    return StartBatch(dir, words, {.in = in, .null_in = true, .out = out, .in_dir = true});
}

// Waits until `path` holds `lines` whole lines (or the time runs out); whether it did.
bool WaitForLines(const std::string& path, std::size_t lines, double seconds = 60) {
    // The steady clock keeps the deadline right when the system's time is set meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = ReadAll(path);
        // Only newlines count, so a row still being written is not taken for a whole one. The
        // header is a line like the others, and more lines than asked for also satisfy the wait.
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// follow's rows without their status, which must be ok; the header without its name.
std::string WithoutStatus(const std::string& rows) {
    std::string out;
    bool first = true;
    for (const std::string& line : Lines(rows)) {
        // The header "k,t,...,status" becomes "k,t,..." and a row "3,...,ok" becomes "3,...",
        // which leaves text that can be compared with solve's output as it stands.
        const std::string tail = first ? ",status" : ",ok";
        EXPECT_TRUE(line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) << line;
        // For a line shorter than the tail the subtraction wraps round to a huge length and substr
        // gives the whole line: the expectation above has failed by then, and nothing is thrown.
        out += line.substr(0, line.size() - tail.size()) + "\n";
        first = false;
    }
    return out;
}

// Checks follow's JSON lines against solve's table: each column's very double, written as
// solve writes it, and null for an empty cell.
void ExpectJsonRows(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // JSON lines have no header, so 39 rows stand against 40 lines of the table. The check has to
    // be fatal, since want[i + 1] is read below.
    ASSERT_EQ(got.size() + 1, want.size());
    const std::vector<std::string> names = Cells(want[0]);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const nlohmann::json row = nlohmann::json::parse(got[i]);
        const std::vector<std::string> cells = Cells(want[i + 1]);
        // One key more than solve has columns: the status, which solve's table does not hold here.
        ASSERT_EQ(row.size(), names.size() + 1) << got[i];
        EXPECT_EQ(row["status"], "ok");
        for (std::size_t c = 0; c < names.size(); ++c) {
            if (cells[c].empty()) {
                EXPECT_TRUE(row[names[c]].is_null()) << names[c];
                continue;
            }
            // The very double: the text of each number is solve's.
            EXPECT_EQ(row[names[c]].get<double>(), std::stod(cells[c])) << names[c] << " of " << got[i];
            // The quoted name before and the comma after pin down the whole number, so that 1.2 is
            // not found within 1.25. This also asks that a number is never the last member of its
            // object.
            EXPECT_NE(got[i].find("\"" + names[c] + "\":" + cells[c] + ","), std::string::npos) << names[c];
        }
    }
}

// Adds to the existing file rather than making a new one, which is what the truncation test needs:
// follow has to see the same file grow again. A failed open ends only this helper, not the test
// that called it.
void Append(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Each test gets an object of its own, and with it a fresh folder holding three simulated runs;
// the folder goes when the test ends. Tests can therefore change or replace the runs freely.
class Follow : public ::testing::Test {
protected:
    // Three runs of 40 records, one for each input layout the tests use. A run of 40 records gives
    // 39 steps, hence a table of 40 lines with its header. The CSV run also leaves its parameters
    // in log.params, which later tests name or copy. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "40", "-o", "one.txt"}).status, 0);
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "40", "--layout", "2", "--seed", "3", "-o", "two.txt"}).status, 0);
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "40", "--layout", "csv", "--seed", "4", "-o", "log.csv"}).status, 0);
    }

    // solve's estimates.csv of a run in dir.
    std::string Solved(const std::vector<std::string>& args) {
        // The caller's words come first and the fixed ones after them; "--csv -" sends the table
        // to standard output, where RunTool picks it up. As the function returns a value it can
        // only use EXPECT, so after a failed solve the caller goes on with whatever was printed.
        std::vector<std::string> a = {"solve"};
        a.insert(a.end(), args.begin(), args.end());
        for (const char* w : {"--no-images", "--csv", "-", "--quiet"}) a.push_back(w);
        const RunResult r = RunTool(dir, kBatchExe, a);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    ScratchDir dir;
};

TEST_F(Follow, RowsAreSolvesFromAPipeAFifoAndAGrowingFile) {
    struct Run {
        const char* file;
        std::vector<std::string> input;  // how follow is told what it reads, SOURCE apart
    };
    const Run runs[] = {
        {"one.txt", {}},
        {"two.txt", {}},
        {"log.csv", {"--format", "csv", "--params", "log.params"}},
    };
    // Each run is solved once and then followed in three ways, so every way is held to the same
    // reference text.
    for (const Run& run : runs) {
        const std::string bytes = ReadAll(dir.Path(run.file));
        std::vector<std::string> solve_args = {run.file};
        if (std::string(run.file) == "log.csv") solve_args.insert(solve_args.end(), run.input.begin(), run.input.end());
        const std::string want = Solved(solve_args);
        for (const std::string kind : {"pipe", "fifo", "file"}) {
            SCOPED_TRACE(std::string(run.file) + " through a " + kind);
            std::vector<std::string> args = run.input;
            pid_t writer = -1, follow = -1;
            if (kind == "pipe") {
                int p[2];
                // O_CLOEXEC keeps the write end from surviving into follow, which would otherwise
                // hold its own input open and wait forever for the end. The parent closes its
                // copies for the same reason, once the child that needs each end has been started.
                ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
                args.insert(args.begin(), "-");
                follow = StartFollow(dir, args, p[0]);
                close(p[0]);
                // Pieces of 53 bytes cut lines and numbers at arbitrary places, so follow has to
                // put records together from several reads.
                writer = StartWriter(p[1], bytes, 53, 300);
                close(p[1]);
            } else if (kind == "fifo") {
                const std::string fifo = dir.Path("live.fifo");
                // The loop comes here once for each run, and mkfifo fails on a name that exists.
                std::filesystem::remove(fifo);
                ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                args.insert(args.begin(), "live.fifo");
                follow = StartFollow(dir, args);
                // Opening a FIFO for writing blocks until someone opens it for reading, so follow
                // has to be started before this line; the other way round the test would hang.
                const int fd = open(fifo.c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                writer = StartWriter(fd, bytes, 53, 300);
                close(fd);
            } else {
                const std::string file = dir.Path("growing");
                // follow starts on an empty file and has to wait for even the first line. Writing
                // the file anew also clears the bytes that the run before left in it.
                dir.Write("growing", "");
                args.insert(args.begin(), "growing");
                follow = StartFollow(dir, args);
                const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                writer = StartWriter(fd, bytes, 53, 300);
                close(fd);
            }
            EXPECT_EQ(WaitFor(writer), 0);
            if (kind == "file") {
                // A followed file has no end: the rows are all out, then Ctrl-C.
                ASSERT_TRUE(WaitForLines(dir.Path("stdout"), Lines(want).size()));
                kill(follow, SIGINT);
                // 130 is 128 + 2, the status by which a process ended by SIGINT is told.
                EXPECT_EQ(WaitFor(follow), 130);
                EXPECT_NE(ReadAll(dir.Path("stderr")).find("waiting for more"), std::string::npos);
            } else {
                EXPECT_EQ(WaitFor(follow), 0) << ReadAll(dir.Path("stderr"));
                EXPECT_NE(ReadAll(dir.Path("stderr")).find("39 steps"), std::string::npos) << ReadAll(dir.Path("stderr"));
            }
            // The whole text is compared, so a missing, doubled or misplaced row fails as well as
            // a wrong number does.
            EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), want);
        }
    }
}

TEST_F(Follow, JsonLinesHoldSolvesNumbersWithTheFilter) {
    // Both programs get the same fusion options. follow without --delay gives the filter's
    // estimates, so solve has to be asked for them with --filter.
    const std::vector<std::string> fuse = {"--fuse", "--drift-a", "0.5", "--drift-psi", "0.1", "--lag", "2"};
    std::vector<std::string> solve = {"one.txt", "--filter"};
    solve.insert(solve.end(), fuse.begin(), fuse.end());
    const std::vector<std::string> want = Lines(Solved(solve));
    std::vector<std::string> args = {"one.txt", "--once", "--output-format", "jsonl"};
    args.insert(args.end(), fuse.begin(), fuse.end());
    // With --once follow ends by itself at the end of a regular file, so the test needs no signal
    // and can expect status 0.
    EXPECT_EQ(WaitFor(StartFollow(dir, args)), 0) << ReadAll(dir.Path("stderr"));
    ExpectJsonRows(Lines(ReadAll(dir.Path("stdout"))), want);
}

// The second run is shorter than the first, 12 records against 40, and has its own seed, so rows
// of one run cannot pass for rows of the other.
TEST_F(Follow, ATruncatedOrReplacedFileStartsOver) {
    const std::string one = ReadAll(dir.Path("one.txt"));
    ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "12", "--seed", "9", "-o", "other.txt"}).status, 0);
    const std::string other = ReadAll(dir.Path("other.txt"));
    const std::vector<std::string> first = Lines(Solved({"one.txt"})), second = Lines(Solved({"other.txt"}));
    struct Case {
        const char* name;
        const char* told;
    };
    for (const Case c : {Case{"truncated", "truncated; starting over"}, Case{"replaced", "replaced; starting over"}}) {
        SCOPED_TRACE(c.name);
        dir.Write("run.txt", one);
        const pid_t follow = StartFollow(dir, {"run.txt"});
        // All the first run's rows must be out before the file is changed. Otherwise the number of
        // rows before the restart would depend on timing.
        ASSERT_TRUE(WaitForLines(dir.Path("stdout"), first.size()));
        if (std::string(c.name) == "truncated") {
            ASSERT_EQ(truncate(dir.Path("run.txt").c_str(), 0), 0);
            // Gives follow time to look at the file while it is empty, before the new bytes make
            // it grow again.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            Append(dir.Path("run.txt"), other);
        } else {
            dir.Write("new.txt", other);
            // The rename puts a different file under the path in one step, complete from the
            // start. A follow that kept reading only the file it had opened would never see the
            // new rows.
            std::filesystem::rename(dir.Path("new.txt"), dir.Path("run.txt"));
        }
        // The header is written once for both runs: 40 lines of the first and 12 of the second
        // make 40 + 12 - 1 = 51.
        ASSERT_TRUE(WaitForLines(dir.Path("stdout"), first.size() + second.size() - 1));
        kill(follow, SIGTERM);
        // 143 is 128 + 15, for SIGTERM.
        EXPECT_EQ(WaitFor(follow), 143);
        const std::string err = ReadAll(dir.Path("stderr"));
        EXPECT_NE(err.find(c.told), std::string::npos) << err;
        // The first run's summary, then the second's rows from step 1 on.
        EXPECT_NE(err.find("run.txt: 39 steps"), std::string::npos) << err;
        std::vector<std::string> want = first;
        // Skips the second table's header, in keeping with the line count above.
        want.insert(want.end(), second.begin() + 1, second.end());
        EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), [&] {
            std::string s;
            for (const std::string& l : want) s += l + "\n";
            return s;
        }());
    }
}

TEST_F(Follow, ABadRowIsMarkedAndTheRunGoesOnUnlessStrict) {
    // The log is taken apart into lines so that exactly one record can be spoilt and its line
    // number is known.
    std::vector<std::string> lines = Lines(ReadAll(dir.Path("log.csv")));
    // The log's row of step 5 loses its cells.
    const std::size_t bad = 6;
    std::size_t header = 0;
    while (lines[header].empty() || lines[header][0] == '#') ++header;
    std::string text;
    // The first record, on the line after the header, is step 0, so the line at header + 6 is step
    // 5. The row put there has too few cells, and one of them is no number.
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == header + bad ? std::string("1,2,oops") : lines[i]) + "\n";
    dir.Write("bad.csv", text);
    // follow is started below without --params, so the parameters have to lie beside the log under
    // the log's own stem.
    std::filesystem::copy_file(dir.Path("log.params"), dir.Path("bad.params"));
    const std::vector<std::string> want = Lines(Solved({"log.csv"}));

    EXPECT_EQ(WaitFor(StartFollow(dir, {"bad.csv", "--once"})), 0);
    const std::vector<std::string> got = Lines(ReadAll(dir.Path("stdout")));
    ASSERT_EQ(got.size(), want.size());
    const std::string err = ReadAll(dir.Path("stderr"));
    // `header + bad` counts from 0 and messages count lines from 1, hence the 1 added.
    EXPECT_NE(err.find("line " + std::to_string(header + bad + 1)), std::string::npos) << err;
    EXPECT_NE(err.find("1 bad record"), std::string::npos) << err;
    for (std::size_t i = 1; i < got.size(); ++i) {
        // The spoilt step keeps its place in the output: its number, empty cells and "bad". The
        // other rows are those of the intact log to the letter, as no fusion carries anything from
        // one step to the next here.
        if (i == bad - 1) {
            EXPECT_EQ(got[i], std::to_string(bad - 1) + ",,,,,,,,,,,,,,,bad");
        } else {
            EXPECT_EQ(got[i], want[i] + ",ok");
        }
    }

    EXPECT_EQ(WaitFor(StartFollow(dir, {"bad.csv", "--once", "--strict"})), 3);
    // Strict stops at step 5, after the header and the rows of steps 1 to 4: five lines.
    EXPECT_EQ(Lines(ReadAll(dir.Path("stdout"))).size(), bad - 1);
    EXPECT_NE(ReadAll(dir.Path("stderr")).find("stopped by --strict"), std::string::npos);
}

TEST_F(Follow, ACutLastRecordIsToldAndNotSolved) {
    const std::string bytes = ReadAll(dir.Path("two.txt"));
    // Taking 30 bytes off the end leaves the last record incomplete. solve reads the same cut
    // file, so its table shows how many steps are still to be had.
    const std::string cut = bytes.substr(0, bytes.size() - 30);
    dir.Write("cut.txt", cut);
    const std::string want = Solved({"cut.txt"});
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    const pid_t follow = StartFollow(dir, {"-"}, p[0]);
    close(p[0]);
    const pid_t writer = StartWriter(p[1], cut, 4096, 0);
    close(p[1]);
    EXPECT_EQ(WaitFor(writer), 0);
    // An input that ends within a record is told on standard error but is no failure: the status
    // stays 0.
    EXPECT_EQ(WaitFor(follow), 0);
    EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), want);
    EXPECT_NE(ReadAll(dir.Path("stderr")).find("ends early"), std::string::npos) << ReadAll(dir.Path("stderr"));
}

TEST_F(Follow, SignalsAndAReaderThatGoesAway) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        // Without --once follow stays at the end of the file and waits for more, so the signal
        // finds it idle with all of its 40 lines written.
        const pid_t follow = StartFollow(dir, {"one.txt"});
        ASSERT_TRUE(WaitForLines(dir.Path("stdout"), 40));
        kill(follow, sig);
        EXPECT_EQ(WaitFor(follow), 128 + sig);
        const std::string out = ReadAll(dir.Path("stdout"));
        // The output has to end with a whole line even when a signal ends the process.
        EXPECT_EQ(out.back(), '\n');
    }
    // A reader that takes one row and goes: follow ends quietly at its next row.
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t follow = StartFollow(dir, {"-"}, in[0], out[1]);
    close(in[0]);
    // With the parent's copy closed, follow holds the only write end. Should it die early, the
    // read loop below then gets an end of file instead of blocking.
    close(out[1]);
    const std::string bytes = ReadAll(dir.Path("one.txt"));
    // Slow enough, at 200 bytes every 2 ms, that records are still coming after the reader has
    // gone; follow needs a further row to notice it.
    const pid_t writer = StartWriter(in[1], bytes, 200, 2000);
    close(in[1]);
    char c = 0;
    // One byte at a time, so that nothing past the first newline is taken from the pipe.
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    }
    // This was the last read end: from here on a write by follow raises SIGPIPE, and the status is
    // 128 + 13 = 141.
    close(out[0]);
    const int status = WaitFor(follow);
    EXPECT_TRUE(status == 128 + SIGPIPE) << status;
    EXPECT_EQ(ReadAll(dir.Path("stderr")), "");
    // The writer may still be sending or may have ended with its pipe; either way it is reaped,
    // and its status is of no interest. Until then its pid cannot be given to another process, so
    // the kill hits no stranger.
    kill(writer, SIGKILL);
    WaitFor(writer);
}

TEST_F(Follow, RowsAppendedToACsvFileWithOneHeader) {
    // The second run finds rows.csv in place and has to add its rows without a second header.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(WaitFor(StartFollow(dir, {"two.txt", "--once", "--csv", "rows.csv"})), 0);
    const std::vector<std::string> rows = Lines(ReadAll(dir.Path("rows.csv")));
    // One header and twice 39 rows are 79 lines. Step 1 of the first run is rows[1], and step 1 of
    // the second is rows[1 + 39], which is why those two are compared.
    ASSERT_EQ(rows.size(), 1 + 2 * 39);
    EXPECT_EQ(rows[0].rfind("k,t,", 0), 0u);
    EXPECT_EQ(rows[1], rows[40]);
    EXPECT_EQ(ReadAll(dir.Path("stdout")), "");
}

TEST_F(Follow, ReadsNothingButFilesFifosAndStandardInput) {
    std::filesystem::create_directory(dir.Path("folder"));
    // /dev/zero is the telling case: it never ends and never holds a newline, so it has to be
    // turned down for what it is before it is read as a run.
    for (const char* source : {"/dev/zero", "folder", "missing.txt"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(WaitFor(StartFollow(dir, {source, "--once"})), 3);
        EXPECT_NE(ReadAll(dir.Path("stderr")).find(source), std::string::npos);
        // Not even a header may be out, so that a program reading the rows does not take the
        // failure for an empty run.
        EXPECT_EQ(ReadAll(dir.Path("stdout")), "");
    }
}

const std::vector<std::string> Drift = {"--fuse", "--drift-a", "0.5", "--drift-psi", "0.1"};

// `a` is a copy, so the shared lists stay as they are and calls can be nested to put a command
// line together.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// solve's --lag without --filter and follow's --delay with the same number of seconds must give
// the same estimates, over several layouts, delays and both output formats.
TEST_F(Follow, TheDelayedSmootherIsSolvesSmootherInCsvAndJsonLines) {
    struct Case {
        const char* file;
        std::vector<std::string> input;
        const char* delay;
        const char* format;
    };
    const Case cases[] = {
        {"one.txt", {}, "2", "csv"},
        {"two.txt", {}, "0.5", "jsonl"},
        {"log.csv", {"--params", "log.params"}, "1", "csv"},
        {"log.csv", {"--params", "log.params"}, "3", "jsonl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " --delay " + c.delay + " " + c.format);
        // Only the word before the number differs between the two programs: --lag here, --delay in
        // follow's arguments.
        const std::string want = Solved(Joined(Joined({c.file}, c.input), Joined(Drift, {"--lag", c.delay})));
        const std::vector<std::string> args =
            Joined(Joined({c.file, "--once", "--output-format", c.format}, c.input), Joined(Drift, {"--delay", c.delay}));
        EXPECT_EQ(WaitFor(StartFollow(dir, args)), 0) << ReadAll(dir.Path("stderr"));
        if (std::string(c.format) == "csv") EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), want);
        else ExpectJsonRows(Lines(ReadAll(dir.Path("stdout"))), Lines(want));
        // Not the filter's columns: the smoother's use the steps after.
        EXPECT_NE(want, Solved(Joined(Joined({c.file, "--filter"}, c.input), Joined(Drift, {"--lag", c.delay}))));
    }
}

// Feeds follow one record at a time and checks after each how many rows are out: a row too early
// would lack records it should use, and a row too late would break the promised delay.
TEST_F(Follow, ASmoothedRowGoesOutOnceARecordPastItsDelayHasCome) {
    // Must stay equal to the --lag and --delay given as text below, as the count of rows expected
    // is worked out from it.
    const double delay = 1;
    const std::vector<std::string> want = Lines(Solved({"log.csv", "--params", "log.params", "--fuse", "--drift-a", "0.5",
                                                        "--drift-psi", "0.1", "--lag", "1"}));
    // The time the fusion counts: the steps' times apart, summed from step 1.
    std::vector<double> tau;
    // tau[i - 1] belongs to row i, which is step i. For i = 1 the line before is the header; tau
    // is still empty then, so the header's cell is not parsed as a number.
    for (std::size_t i = 1; i < want.size(); ++i) {
        const double t = std::stod(Cells(want[i])[1]);
        tau.push_back(tau.empty() ? 0 : tau.back() + std::fabs(t - std::stod(Cells(want[i - 1])[1])));
    }
    std::vector<std::string> lines = Lines(ReadAll(dir.Path("log.csv")));
    std::size_t first = 0;  // the first record's line
    while (lines[first].empty() || lines[first][0] == '#') ++first;
    // Moves from the header to the record below it, which is step 0, so that lines[first + k] is
    // the record of step k.
    ++first;
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    const pid_t follow = StartFollow(dir, {"-", "--format", "csv", "--params", "log.params", "--fuse", "--drift-a", "0.5",
                                           "--drift-psi", "0.1", "--delay", "1"},
                                     p[0]);
    close(p[0]);
    // Writes one line whole, straight to the pipe, so that no buffer holds a record back and the
    // count checked afterwards is about this record.
    const auto put = [&](const std::string& line) {
        const std::string l = line + "\n";
        ASSERT_EQ(write(p[1], l.data(), l.size()), static_cast<ssize_t>(l.size()));
    };
    // Comments, header and the record of step 0 go in together; they give no row yet.
    for (std::size_t i = 0; i <= first; ++i) put(lines[i]);
    for (std::size_t k = 1; first + k < lines.size(); ++k) {
        SCOPED_TRACE("after record " + std::to_string(k));
        put(lines[first + k]);
        // Step k is in: every step more than the delay before it is out, and no other.
        std::size_t out = 0;
        while (out + 1 < k && tau[k - 1] - tau[out] > delay) ++out;
        // With steps 0.4 s apart and a delay of 1 s, record 4 stands at 1.2 s: step 1 at 0 is more
        // than 1 s back, step 2 at 0.4 is not, so one row and the header are due. A step exactly
        // one delay back is still held.
        ASSERT_TRUE(WaitForLines(dir.Path("stdout"), 1 + out, 30));
        // The wait above is also content with too many lines; this check is the one that catches a
        // row let out early.
        EXPECT_EQ(Lines(ReadAll(dir.Path("stdout"))).size(), 1 + out);
    }
    // The end of the input lets the rows still held go.
    close(p[1]);
    // With the only write end closed follow sees the end of its input, writes what it still holds
    // and ends by itself.
    EXPECT_EQ(WaitFor(follow), 0) << ReadAll(dir.Path("stderr"));
    std::string whole;
    for (const std::string& l : want) whole += l + "\n";
    EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), whole);
}

TEST_F(Follow, ThePriorEdgeWarningIsToldOnceWhenItFirstHolds) {
    const std::string run = std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt";
    // The expected step and count come from solve's own warning, so the test holds no numbers of
    // this data file.
    const RunResult solved = RunTool(dir, kBatchExe, {"solve", run, "--no-images", "--csv", "-", "--quiet"});
    ASSERT_EQ(solved.status, 0);
    // The step solve names first, and how many more it counts.
    const std::size_t at = solved.err.find(": step ");
    ASSERT_NE(at, std::string::npos) << solved.err;
    // 7 is the length of ": step ", so the parse starts at the number and stops at the first
    // character that is no digit.
    const int step = std::stoi(solved.err.substr(at + 7));
    const std::size_t more = solved.err.find("(and at ");
    ASSERT_NE(more, std::string::npos) << solved.err;
    // 8 is the length of "(and at ". The step named first is not in that number: "(and at 4" would
    // make 5 steps.
    const int steps = 1 + std::stoi(solved.err.substr(more + 8));
    const std::vector<std::string> rows = Lines(solved.out);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::size_t rows;  // written, the header among them
        bool warned;
    };
    // A strict run stops at the step that warns, which leaves the header and the steps before it.
    // With step = 9 that is 1 + 8 = 9 lines, so `step` itself is the count. The last case gives
    // the prior explicitly and must bring no warning.
    const Case cases[] = {
        {{}, 0, rows.size(), true},
        {{"--strict"}, 3, static_cast<std::size_t>(step), true},
        {Joined(Drift, {"--delay", "1"}), 0, rows.size(), true},
        {{"--prior-psi", "0:6.2832"}, 0, rows.size(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(WaitFor(StartFollow(dir, Joined({run, "--once"}, c.args))), c.status);
        const std::string err = ReadAll(dir.Path("stderr"));
        const std::string told = "step " + std::to_string(step) + ": a kept box reaches psi = 6.28, the default prior's upper bound";
        const std::size_t first = err.find(told);
        EXPECT_EQ(first != std::string::npos, c.warned) << err;
        if (c.warned) {
            // The search starts behind the first message and looks for its common part only, so a
            // second warning that names another step is found too.
            EXPECT_EQ(err.find("reaches psi", first + told.size()), std::string::npos) << "told twice: " << err;
        }
        // The closing count is looked for only where the run got to its end; a strict run stops at
        // the first such step.
        if (c.warned && c.status == 0) {
            EXPECT_NE(err.find(std::to_string(steps) + " steps at the prior's psi bound"), std::string::npos) << err;
        }
        const std::vector<std::string> got = Lines(ReadAll(dir.Path("stdout")));
        ASSERT_EQ(got.size(), c.rows);
        // The rows before the one that stops a strict run are out, whole.
        for (std::size_t i = 1; i < got.size() && c.args.size() == 1; ++i) EXPECT_EQ(got[i], rows[i] + ",ok");
    }
}

// A boat's own log as a lab writes it, made from the simulated one: ISO time stamps,
// latitude and longitude, a compass heading and controls in degrees, columns under names of
// its own, a text column, a GPS dropout with a lost velocity, no cond, deltas, fr or fs.
std::string LabLog(const std::string& sim_log) {
    std::vector<std::string> lines = Lines(sim_log);
    while (lines.front()[0] == '#') lines.erase(lines.begin());
    const std::vector<std::string> names = Cells(lines[0]);
    // Finds a cell by its column's name, so the order of the simulator's columns does not matter.
    // An unknown name fails the test and gives 0.
    const auto col = [&](const std::vector<std::string>& cells, const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return std::stod(cells[i]);
        ADD_FAILURE() << "no column " << name;
        return 0.0;
    };
    // to_chars without a precision writes the shortest text that reads back as the same double, so
    // writing the log loses nothing beyond the change of units.
    const auto text = [](double v) {
        char buf[32];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    };
    const double deg = 180 / std::numbers::pi;
    std::string log = "stamp,lat,lon,heading_deg,rudder_deg,sheet_deg,vel_e,vel_n,yaw_rate,acc_e,acc_n,note\n";
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        const std::vector<std::string> r = Cells(lines[k + 1]);
        // Records are 200 ms apart from 5 s on: k = 0 is stamped 12:30:05.000 and k = 7 gives 6400
        // ms, 12:30:06.400.
        const int ms = 200 * static_cast<int>(k) + 5000;
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "2024-05-01T12:%02d:%02d.%03d+02:00", 30 + ms / 60000, ms / 1000 % 60, ms % 1000);
        // In the row of step 7 latitude and longitude are left empty and the north velocity reads
        // "NA", two ways of writing a missing value.
        const bool lost = k == 7;
        // Metres become degrees by fixed divisors around one reference point. The heading turns
        // from an angle counted anticlockwise from east into one counted clockwise from north:
        // theta = 0 gives 90 and theta = pi gives -90, with no wrap to 0..360. The quoted note
        // holds a comma, so a reader that splits at every comma would find one cell too many.
        log += std::string(stamp) + "," + (lost ? "," : text(48.38 + col(r, "y") / 111e3) + "," + text(-4.49 + col(r, "x") / 74e3)) +
               "," + text((std::numbers::pi / 2 - col(r, "theta")) * deg) + "," + text(col(r, "u1") * deg) + "," +
               text(col(r, "u2") * deg) + "," + text(col(r, "dx")) + "," + (lost ? "NA" : text(col(r, "dy"))) + "," +
               text(col(r, "dtheta")) + "," + text(col(r, "ddx")) + "," + text(col(r, "ddy")) + ",\"trim, " +
               std::to_string(k) + "\"\n";
    }
    return log;
}

TEST_F(Follow, ALabLogFollowedWithItsOptionsGivesSolvesRows) {
    dir.Write("lab.csv", LabLog(ReadAll(dir.Path("log.csv"))));
    // The same list goes to solve and to follow, so both map the foreign columns and units alike
    // and differ only in the way they read.
    const std::vector<std::string> options = {
        "--params", "log.params", "--time-column", "stamp", "--latlon", "lat,lon", "--heading-column", "heading_deg",
        "--units", "heading=deg,u1=deg,u2=deg", "--column", "u1=rudder_deg,u2=sheet_deg,dx=vel_e,dy=vel_n",
        "--column", "dtheta=yaw_rate,ddx=acc_e,ddy=acc_n"};
    struct Case {
        const char* name;
        std::vector<std::string> solve, follow;
    };
    const Case cases[] = {
        {"own steps", {}, {}},
        {"the filter", Joined(Drift, {"--filter", "--lag", "2"}), Joined(Drift, {"--lag", "2"})},
        {"the smoother", Joined(Drift, {"--lag", "2"}), Joined(Drift, {"--delay", "2"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // solve reads the log as a file while follow gets the same bytes through a pipe, in pieces
        // of 301.
        const std::vector<std::string> want = Lines(Solved(Joined(Joined({"lab.csv"}, options), c.solve)));
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        const pid_t follow = StartFollow(dir, Joined(Joined({"-", "--format", "csv"}, options), c.follow), p[0]);
        close(p[0]);
        const pid_t writer = StartWriter(p[1], ReadAll(dir.Path("lab.csv")), 301, 200);
        close(p[1]);
        EXPECT_EQ(WaitFor(writer), 0);
        EXPECT_EQ(WaitFor(follow), 0) << ReadAll(dir.Path("stderr"));
        const std::string err = ReadAll(dir.Path("stderr"));
        EXPECT_NE(err.find("step 7: missing dy"), std::string::npos) << err;
        // The step without its velocity is counted apart from bad records: the row could be read,
        // but gives no estimate.
        EXPECT_NE(err.find("1 without an estimate"), std::string::npos) << err;
        const std::vector<std::string> got = Lines(ReadAll(dir.Path("stdout")));
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // solve's status cell is empty for a step solved, and says what a step lacks.
            std::vector<std::string> mine = Cells(got[i]), theirs = Cells(want[i]);
            // solve's table has a status column of its own for this log, so the rows are compared
            // cell by cell instead of through WithoutStatus.
            ASSERT_EQ(mine.size(), theirs.size()) << got[i];
            const std::string status = i == 0 ? "status" : theirs.back().empty() ? "ok" : "missing";
            // The two programs word the status differently, so it is translated: an empty cell of
            // solve's must be "ok" in follow's row, and any text in it must be "missing".
            EXPECT_EQ(mine.back(), status) << got[i];
            // With the status checked, the cells left must be the same text in both.
            mine.pop_back(), theirs.pop_back();
            EXPECT_EQ(mine, theirs) << "row " << i;
        }
        // Makes sure that the gap really reached solve; otherwise the loop above could pass with
        // no missing step at all.
        EXPECT_EQ(want[7].substr(want[7].rfind(',')), ",missing dy");
    }
}

TEST_F(Follow, OptionsThatDoNotGoTogetherAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* told;
    };
    // Options that contradict each other or are out of range end with status 2; options that do
    // not suit the input they are given with end with 3.
    const Case cases[] = {
        {{"one.txt", "--delay", "1"}, 2, "--delay goes with --fuse"},
        {Joined({"one.txt"}, Joined(Drift, {"--delay", "1", "--lag", "2"})), 2, "give one of them"},
        {Joined({"one.txt"}, Joined(Drift, {"--delay", "inf"})), 2, "--delay must be finite"},
        {Joined({"one.txt"}, Joined(Drift, {"--delay", "0"})), 2, "--delay takes a number of seconds above 0"},
        {{"one.txt", "--units", "theta=deg"}, 3, "for CSV logs, not test-case files"},
        {{"log.csv", "--params", "log.params", "--units", "x=deg"}, 3, "x is no angle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(WaitFor(StartFollow(dir, Joined(c.args, {"--once"}))), c.status);
        EXPECT_NE(ReadAll(dir.Path("stderr")).find(c.told), std::string::npos) << ReadAll(dir.Path("stderr"));
        // No row of step 1 may be out: a refusal has to come before anything is solved.
        EXPECT_EQ(ReadAll(dir.Path("stdout")).find("\n1,"), std::string::npos);
    }
}

// Waits for a child at most `seconds`: past that it is killed and the test fails, so that
// a follow that hangs ends the test instead of the run.
int WaitWithin(pid_t pid, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int raw = 0;
        // WNOHANG makes waitpid return 0 while the child still runs, so the loop can watch the
        // clock between two looks.
        const pid_t r = waitpid(pid, &raw, WNOHANG);
        // An exit gives its own status and a signal gives 128 plus its number, so SIGTERM reads as
        // 143. -1 stands for a child that cannot be waited for or that ran out of time.
        if (r == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            // A blocking wait is fine here, as SIGKILL cannot be caught, and it leaves no zombie
            // behind.
            waitpid(pid, &raw, 0);
            ADD_FAILURE() << "the child " << pid << " did not end within " << seconds << " s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Records that come faster than a step is fused (a backlog) go through a second thread:
// a longer log, and the rows it must give.
class FollowBacklog : public Follow {
protected:
    // The reference is worked out once for each test: 600 records give 599 steps, 600 lines with
    // the header. kFilter can be used here because members are initialised before SetUp runs.
    void SetUp() override {
        Follow::SetUp();
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "600", "--layout", "csv", "--seed", "5", "-o", "big.csv"}).status, 0);
        std::vector<std::string> solve = {"big.csv", "--format", "csv", "--params", "big.params", "--filter"};
        solve.insert(solve.end(), kFilter.begin(), kFilter.end());
        want = Lines(Solved(solve));
        ASSERT_EQ(want.size(), 600u);
    }

    // follow of `file` written to its standard input in pieces of `piece` bytes, `pause_us`
    // apart; its status, within the watchdog's time.
    int FollowPipe(const std::string& file, std::size_t piece, int pause_us, const std::vector<std::string>& extra = {}) {
        // "big.csv" gives "big.params". The parameters must be named outright, as follow reads
        // from "-" and has no file name to derive them from.
        std::string params = file.substr(0, file.rfind('.')) + ".params";
        std::vector<std::string> args = {"-", "--format", "csv", "--params", params};
        args.insert(args.end(), kFilter.begin(), kFilter.end());
        args.insert(args.end(), extra.begin(), extra.end());
        int p[2];
        EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
        const pid_t follow = StartFollow(dir, args, p[0]);
        close(p[0]);
        const pid_t writer = StartWriter(p[1], ReadAll(dir.Path(file)), piece, pause_us);
        close(p[1]);
        // follow is waited for first. If it hangs and is killed, the pipe loses its last reader
        // and the writer ends too, so the second wait does not have to run out as well.
        const int status = WaitWithin(follow);
        const int wrote = WaitWithin(writer);
        // A run stopped early leaves the writer its pipe's end.
        if (status == 0) {
            EXPECT_EQ(wrote, 0);
        }
        return status;
    }

    const std::vector<std::string> kFilter = {"--fuse", "--drift-a", "0.5", "--drift-psi", "0.1"};
    std::vector<std::string> want;
};

TEST_F(FollowBacklog, RowsAreTheFiltersInStepOrderHoweverTheRecordsCome) {
    struct Case {
        const char* name;
        std::size_t piece;
        int pause_us;
    };
    // The sizes choose how far the reader gets ahead of the fusion; the rows must not depend on
    // it.
    const Case cases[] = {
        {"the whole run in one write", 1 << 20, 0},
        // Each burst a backlog that ends, then steps fused where they are paved again.
        {"bursts between pauses", 20000, 40000},
        {"pieces that cut records", 777, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FollowPipe("big.csv", c.piece, c.pause_us), 0) << ReadAll(dir.Path("stderr"));
        // The summary must count every step, whichever thread fused it.
        EXPECT_NE(ReadAll(dir.Path("stderr")).find("599 steps"), std::string::npos) << ReadAll(dir.Path("stderr"));
        std::string all;
        for (const std::string& l : want) all += l + "\n";
        EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), all);
    }
}

TEST_F(FollowBacklog, ABadRowInABacklogKeepsItsPlaceAndStrictStopsAfterTheRowsBefore) {
    std::vector<std::string> lines = Lines(ReadAll(dir.Path("big.csv")));
    std::size_t header = 0;
    while (lines[header].empty() || lines[header][0] == '#') ++header;
    const std::size_t bad = 300;  // the step whose row loses its cells (below the header row)
    std::string text;
    // Step 0 is on line header + 1, so step 300 is on line header + 1 + 300, counted from 0.
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == header + 1 + bad ? std::string("1,2,oops") : lines[i]) + "\n";
    dir.Write("bad.csv", text);
    std::filesystem::copy_file(dir.Path("big.params"), dir.Path("bad.params"));
    // The whole circle, so that the bad row is the one warning --strict stops at.
    const std::vector<std::string> prior = {"--prior-psi", "0:6.2832"};
    std::vector<std::string> solve = {"big.csv", "--format", "csv", "--params", "big.params", "--filter"};
    solve.insert(solve.end(), kFilter.begin(), kFilter.end());
    solve.insert(solve.end(), prior.begin(), prior.end());
    // The intact log's rows, solved under the same prior; they can serve only for the steps before
    // the bad one.
    const std::vector<std::string> clean = Lines(Solved(solve));

    // The rows of one record at a time, which the backlog's are checked against (the bad
    // record leaves the fused sets after it unlike the whole run's).
    ASSERT_EQ(FollowPipe("bad.csv", 64, 300, prior), 0);
    const std::vector<std::string> slow = Lines(ReadAll(dir.Path("stdout")));
    ASSERT_EQ(slow.size(), 600u);
    EXPECT_EQ(slow[bad].rfind(std::to_string(bad) + ",,", 0), 0u) << slow[bad];
    EXPECT_TRUE(slow[bad].ends_with(",bad")) << slow[bad];
    // Ties the slow run itself to solve up to the bad step, so that the comparison below does not
    // rest on follow alone.
    for (std::size_t i = 1; i < bad; ++i) EXPECT_EQ(slow[i], clean[i] + ",ok");

    struct Case {
        const char* name;
        std::vector<std::string> extra;
        int status;
        std::size_t rows;  // the header with them
    };
    // Strict leaves the header and steps 1 to 299, which is 300 lines, the value of `bad`. Rows
    // from after the bad record must not slip out, though their records may have been read
    // already.
    const Case cases[] = {
        {"the run goes on", prior, 0, 600},
        {"--strict", {"--prior-psi", "0:6.2832", "--strict"}, 3, bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FollowPipe("bad.csv", 1 << 20, 0, c.extra), c.status) << ReadAll(dir.Path("stderr"));
        const std::vector<std::string> got = Lines(ReadAll(dir.Path("stdout")));
        ASSERT_EQ(got.size(), c.rows);
        // Compares the status along with the numbers, so the bad row has to stand at its own step
        // and not where the reader happened to meet it.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], slow[i]) << i;
        // One more than in the test with the short log, because `bad` counts from step 0 on the
        // line below the header.
        EXPECT_NE(ReadAll(dir.Path("stderr")).find("line " + std::to_string(header + bad + 2)), std::string::npos);
    }
}

TEST_F(FollowBacklog, ASignalOrAReaderThatGoesAwayInABacklog) {
    // A followed file is never at an end of its own: the backlog is cut by the signal.
    std::vector<std::string> args = {"big.csv", "--format", "csv", "--params", "big.params"};
    args.insert(args.end(), kFilter.begin(), kFilter.end());
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const pid_t follow = StartFollow(dir, args);
        // 50 of the 600 lines: enough to show that rows are flowing, and early enough to leave
        // most of the run to do.
        ASSERT_TRUE(WaitForLines(dir.Path("stdout"), 50));
        kill(follow, sig);
        EXPECT_EQ(WaitWithin(follow), 128 + sig);
        const std::string out = ReadAll(dir.Path("stdout"));
        EXPECT_EQ(out.back(), '\n');
        const std::vector<std::string> got = Lines(out);
        // How many rows got out depends on timing, so only those present are checked: they must be
        // the first ones of the reference, without a gap.
        for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], want[i] + ",ok") << i;
    }
    // The rows fill the pipe long before the run's end: the next write finds the reader gone.
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // The input is the file named in args, so standard input stays at /dev/null and only the
    // output goes through a pipe.
    const pid_t follow = StartFollow(dir, args, -1, out[1]);
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    }
    close(out[0]);
    EXPECT_EQ(WaitWithin(follow), 128 + SIGPIPE);
    // A reader that leaves is a normal end and must not be reported as a failed write.
    EXPECT_EQ(ReadAll(dir.Path("stderr")).find("cannot write"), std::string::npos) << ReadAll(dir.Path("stderr"));
}

// The hand-off between the reader and the second thread, many times over: pieces and
// pauses at random, so that backlogs start and end anywhere; every run bounded by the
// watchdog.
TEST_F(FollowBacklog, StressBacklogsThatStartAndEndAnywhere) {
    // The fixed seed repeats the same sizes and pauses from one execution to the next, so a
    // failing round can be run again.
    std::mt19937 random(11);
    std::string all;
    for (const std::string& l : want) all += l + "\n";
    for (int round = 0; round < 12; ++round) {
        // The lower bound of 1 matters: a piece of 0 bytes would keep StartWriter in its loop
        // forever.
        const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 9000)(random);
        const int pause = std::uniform_int_distribution<int>(0, 3000)(random);
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes, " + std::to_string(pause) + " us apart");
        EXPECT_EQ(FollowPipe("big.csv", piece, pause), 0) << ReadAll(dir.Path("stderr"));
        EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), all);
    }
}

}  // namespace
