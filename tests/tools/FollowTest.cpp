// tavrel-batch follow through the real executable: a writer process appends a run to a
// pipe, a FIFO or a file while follow reads it; its rows are solve's for the finished run.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Only its own end open, so that the other ends see the end when they should.
    for (int other = 3; other < 1024; ++other)
        if (other != fd) close(other);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) _exit(1);
        usleep(static_cast<useconds_t>(pause_us));
    }
    close(fd);
    _exit(0);
}

// follow with `args`, standard input from `in` (-1: /dev/null), its output to files in dir
// (or standard output to `out` when given).
pid_t StartFollow(const ScratchDir& dir, const std::vector<std::string>& args, int in = -1, int out = -1) {
    std::vector<std::string> words = {kBatchExe, "follow"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, dir.Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, dir.Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, kBatchExe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits until `path` holds `lines` whole lines (or the time runs out); whether it did.
bool WaitForLines(const std::string& path, std::size_t lines, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = ReadAll(path);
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
        const std::string tail = first ? ",status" : ",ok";
        EXPECT_TRUE(line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) << line;
        out += line.substr(0, line.size() - tail.size()) + "\n";
        first = false;
    }
    return out;
}

void Append(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class Follow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "40", "-o", "one.txt"}).status, 0);
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "40", "--layout", "2", "--seed", "3", "-o", "two.txt"}).status, 0);
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "40", "--layout", "csv", "--seed", "4", "-o", "log.csv"}).status, 0);
    }

    // solve's estimates.csv of a run in dir.
    std::string Solved(const std::vector<std::string>& args) {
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
                ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
                args.insert(args.begin(), "-");
                follow = StartFollow(dir, args, p[0]);
                close(p[0]);
                writer = StartWriter(p[1], bytes, 53, 300);
                close(p[1]);
            } else if (kind == "fifo") {
                const std::string fifo = dir.Path("live.fifo");
                std::filesystem::remove(fifo);
                ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                args.insert(args.begin(), "live.fifo");
                follow = StartFollow(dir, args);
                const int fd = open(fifo.c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                writer = StartWriter(fd, bytes, 53, 300);
                close(fd);
            } else {
                const std::string file = dir.Path("growing");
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
                EXPECT_EQ(WaitFor(follow), 130);
                EXPECT_NE(ReadAll(dir.Path("stderr")).find("waiting for more"), std::string::npos);
            } else {
                EXPECT_EQ(WaitFor(follow), 0) << ReadAll(dir.Path("stderr"));
                EXPECT_NE(ReadAll(dir.Path("stderr")).find("39 steps"), std::string::npos) << ReadAll(dir.Path("stderr"));
            }
            EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), want);
        }
    }
}

TEST_F(Follow, JsonLinesHoldSolvesNumbersWithTheFilter) {
    const std::vector<std::string> fuse = {"--fuse", "--drift-a", "0.5", "--drift-psi", "0.1", "--lag", "2"};
    std::vector<std::string> solve = {"one.txt", "--filter"};
    solve.insert(solve.end(), fuse.begin(), fuse.end());
    const std::vector<std::string> want = Lines(Solved(solve));
    std::vector<std::string> args = {"one.txt", "--once", "--output-format", "jsonl"};
    args.insert(args.end(), fuse.begin(), fuse.end());
    EXPECT_EQ(WaitFor(StartFollow(dir, args)), 0) << ReadAll(dir.Path("stderr"));
    const std::vector<std::string> got = Lines(ReadAll(dir.Path("stdout")));
    ASSERT_EQ(got.size() + 1, want.size());
    const std::vector<std::string> names = Cells(want[0]);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const nlohmann::json row = nlohmann::json::parse(got[i]);
        const std::vector<std::string> cells = Cells(want[i + 1]);
        ASSERT_EQ(row.size(), names.size() + 1) << got[i];
        EXPECT_EQ(row["status"], "ok");
        for (std::size_t c = 0; c < names.size(); ++c) {
            if (cells[c].empty()) {
                EXPECT_TRUE(row[names[c]].is_null()) << names[c];
                continue;
            }
            // The very double: the text of each number is solve's.
            EXPECT_EQ(row[names[c]].get<double>(), std::stod(cells[c])) << names[c] << " of " << got[i];
            EXPECT_NE(got[i].find("\"" + names[c] + "\":" + cells[c] + ","), std::string::npos) << names[c];
        }
    }
}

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
        ASSERT_TRUE(WaitForLines(dir.Path("stdout"), first.size()));
        if (std::string(c.name) == "truncated") {
            ASSERT_EQ(truncate(dir.Path("run.txt").c_str(), 0), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            Append(dir.Path("run.txt"), other);
        } else {
            dir.Write("new.txt", other);
            std::filesystem::rename(dir.Path("new.txt"), dir.Path("run.txt"));
        }
        ASSERT_TRUE(WaitForLines(dir.Path("stdout"), first.size() + second.size() - 1));
        kill(follow, SIGTERM);
        EXPECT_EQ(WaitFor(follow), 143);
        const std::string err = ReadAll(dir.Path("stderr"));
        EXPECT_NE(err.find(c.told), std::string::npos) << err;
        // The first run's summary, then the second's rows from step 1 on.
        EXPECT_NE(err.find("run.txt: 39 steps"), std::string::npos) << err;
        std::vector<std::string> want = first;
        want.insert(want.end(), second.begin() + 1, second.end());
        EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), [&] {
            std::string s;
            for (const std::string& l : want) s += l + "\n";
            return s;
        }());
    }
}

TEST_F(Follow, ABadRowIsMarkedAndTheRunGoesOnUnlessStrict) {
    std::vector<std::string> lines = Lines(ReadAll(dir.Path("log.csv")));
    // The log's row of step 5 loses its cells.
    const std::size_t bad = 6;
    std::size_t header = 0;
    while (lines[header].empty() || lines[header][0] == '#') ++header;
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == header + bad ? std::string("1,2,oops") : lines[i]) + "\n";
    dir.Write("bad.csv", text);
    std::filesystem::copy_file(dir.Path("log.params"), dir.Path("bad.params"));
    const std::vector<std::string> want = Lines(Solved({"log.csv"}));

    EXPECT_EQ(WaitFor(StartFollow(dir, {"bad.csv", "--once"})), 0);
    const std::vector<std::string> got = Lines(ReadAll(dir.Path("stdout")));
    ASSERT_EQ(got.size(), want.size());
    const std::string err = ReadAll(dir.Path("stderr"));
    EXPECT_NE(err.find("line " + std::to_string(header + bad + 1)), std::string::npos) << err;
    EXPECT_NE(err.find("1 bad record"), std::string::npos) << err;
    for (std::size_t i = 1; i < got.size(); ++i) {
        if (i == bad - 1) {
            EXPECT_EQ(got[i], std::to_string(bad - 1) + ",,,,,,,,,,,,,,,bad");
        } else {
            EXPECT_EQ(got[i], want[i] + ",ok");
        }
    }

    EXPECT_EQ(WaitFor(StartFollow(dir, {"bad.csv", "--once", "--strict"})), 3);
    EXPECT_EQ(Lines(ReadAll(dir.Path("stdout"))).size(), bad - 1);
    EXPECT_NE(ReadAll(dir.Path("stderr")).find("stopped by --strict"), std::string::npos);
}

TEST_F(Follow, ACutLastRecordIsToldAndNotSolved) {
    const std::string bytes = ReadAll(dir.Path("two.txt"));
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
    EXPECT_EQ(WaitFor(follow), 0);
    EXPECT_EQ(WithoutStatus(ReadAll(dir.Path("stdout"))), want);
    EXPECT_NE(ReadAll(dir.Path("stderr")).find("ends early"), std::string::npos) << ReadAll(dir.Path("stderr"));
}

TEST_F(Follow, SignalsAndAReaderThatGoesAway) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const pid_t follow = StartFollow(dir, {"one.txt"});
        ASSERT_TRUE(WaitForLines(dir.Path("stdout"), 40));
        kill(follow, sig);
        EXPECT_EQ(WaitFor(follow), 128 + sig);
        const std::string out = ReadAll(dir.Path("stdout"));
        EXPECT_EQ(out.back(), '\n');
    }
    // A reader that takes one row and goes: follow ends quietly at its next row.
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t follow = StartFollow(dir, {"-"}, in[0], out[1]);
    close(in[0]);
    close(out[1]);
    const std::string bytes = ReadAll(dir.Path("one.txt"));
    const pid_t writer = StartWriter(in[1], bytes, 200, 2000);
    close(in[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    }
    close(out[0]);
    const int status = WaitFor(follow);
    EXPECT_TRUE(status == 128 + SIGPIPE) << status;
    EXPECT_EQ(ReadAll(dir.Path("stderr")), "");
    kill(writer, SIGKILL);
    WaitFor(writer);
}

TEST_F(Follow, RowsAppendedToACsvFileWithOneHeader) {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(WaitFor(StartFollow(dir, {"two.txt", "--once", "--csv", "rows.csv"})), 0);
    const std::vector<std::string> rows = Lines(ReadAll(dir.Path("rows.csv")));
    ASSERT_EQ(rows.size(), 1 + 2 * 39);
    EXPECT_EQ(rows[0].rfind("k,t,", 0), 0u);
    EXPECT_EQ(rows[1], rows[40]);
    EXPECT_EQ(ReadAll(dir.Path("stdout")), "");
}

TEST_F(Follow, ReadsNothingButFilesFifosAndStandardInput) {
    std::filesystem::create_directory(dir.Path("folder"));
    for (const char* source : {"/dev/zero", "folder", "missing.txt"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(WaitFor(StartFollow(dir, {source, "--once"})), 3);
        EXPECT_NE(ReadAll(dir.Path("stderr")).find(source), std::string::npos);
        EXPECT_EQ(ReadAll(dir.Path("stdout")), "");
    }
}

}  // namespace
