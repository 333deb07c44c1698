#pragma once
// Running the project's executables from a test, in a scratch folder, and reading what
// they wrote.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testcase/ScratchDir.h"

extern char** environ;

inline const std::string kBatchExe = std::string(TAVREL_BINARY_DIR) + "/tools/batch/tavrel-batch";
inline const std::string kSimExe = std::string(TAVREL_BINARY_DIR) + "/tools/sim/tavrel-sim";

// One shell word, whatever the text holds.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs exe with args in dir (or, with inDir false, in the current folder); standard output
// goes to stdoutPath when given, else it is read into the result.
inline RunResult RunTool(const ScratchDir& dir, const std::string& exe, const std::vector<std::string>& args,
                         bool inDir = true, const std::string& stdoutPath = "") {
    const std::string out = stdoutPath.empty() ? dir.Path("stdout") : stdoutPath;
    std::string cmd = inDir ? "cd " + Quote(dir.path()) + " && " + Quote(exe) : Quote(exe);
    for (const auto& a : args) cmd += ' ' + Quote(a);
    cmd += " >" + Quote(out) + " 2>" + Quote(dir.Path("stderr"));
    const int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (stdoutPath.empty()) r.out = ReadAll(out);
    r.err = ReadAll(dir.Path("stderr"));
    return r;
}

// Where a started batch tool's standard streams go, besides its standard error, which is
// always the file "stderr" in its scratch folder.
struct StartIo {
    int in = -1;            // a descriptor for standard input; -1: the test's own
    bool null_in = false;   // standard input from /dev/null (when in is -1)
    int out = -1;           // a descriptor for standard output; -1: the file "stdout"
    bool in_dir = false;    // run in the scratch folder
};

// Runs the batch tool without waiting for it; its output goes to files in dir.
inline pid_t StartBatch(const ScratchDir& dir, const std::vector<std::string>& args, const StartIo& io = {}) {
    std::vector<std::string> words = {kBatchExe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (io.in >= 0) posix_spawn_file_actions_adddup2(&actions, io.in, 0);
    else if (io.null_in) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (io.out >= 0) posix_spawn_file_actions_adddup2(&actions, io.out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, dir.Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, dir.Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (io.in_dir) posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, kBatchExe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The status of a child as a shell gives it: its exit status, or 128 + the signal.
inline int WaitFor(pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// A test with a short simulated run, run.txt, in a scratch folder, and solve run there.
class SolveInScratch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "20", "--seed", "3", "-o", "run.txt"}).status, 0);
    }
    RunResult Solve(std::vector<std::string> args) const {
        args.insert(args.begin(), "solve");
        args.push_back("--quiet");
        return RunTool(dir, kBatchExe, args);
    }
    ScratchDir dir;
};

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The cells of one CSV line (no quoting in our tables); a trailing comma ends an empty cell.
inline std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.push_back("");
    return cells;
}
