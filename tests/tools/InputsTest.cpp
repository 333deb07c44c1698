// Inputs of tavrel-batch through the real executable: read once into memory, so that
// standard input, pipes and FIFOs work like files with the layout told from their bytes,
// and refused past a size limit before memory runs out.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/Sanitizers.h"
#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

namespace {

// Builds shell command lines around the batch tool, because pipes, redirections, FIFOs and memory
// limits are easiest to set up there. The fixture first has the simulator write one small file in
// each layout into a fresh folder. RunShell then runs a line inside that folder and hands back
// status, output and errors as a Shell. The tests compare a run on a stream with a run on the
// plain file, or expect an exact refusal with status 3 or 5.
struct Shell {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line in dir; BATCH names the batch tool.
Shell RunShell(const ScratchDir& dir, const std::string& line) {
    // The parentheses make the redirections cover the whole line, pipelines included, and confine
    // a ulimit to it. The files out and err are overwritten by the next call, so their contents
    // are read into strings before returning.
    const std::string cmd = "cd " + Quote(dir.path()) + " && BATCH=" + Quote(kBatchExe) + " && (" + line +
                            ") >" + Quote(dir.Path("out")) + " 2>" + Quote(dir.Path("err"));
    const int raw = std::system(cmd.c_str());
    // For a pipeline the shell reports the status of its last command, which is the tool in the
    // lines below. The status is -1 when the shell did not exit normally or could not be started.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(dir.Path("out")), ReadAll(dir.Path("err"))};
}

class Inputs : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test works on a file that was
    // not made.
    void SetUp() override {
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "6", "--seed", "2", "-o", "one.txt"}).status, 0);
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "6", "--layout", "2", "-o", "two.txt"}).status, 0);
    }
    // Googletest builds a new fixture object for each test, so the files of one test are not seen
    // by another.
    ScratchDir dir;
};

TEST_F(Inputs, StreamsReadLikeFilesWithTheirLayoutDetected) {
    for (const char* file : {"one.txt", "two.txt"}) {
        SCOPED_TRACE(file);
        const std::string f = file;
        // The plain file gives the reference output for the rows below, once for info and once for
        // solve.
        const Shell want = RunShell(dir, "$BATCH info " + f);
        ASSERT_EQ(want.status, 0) << want.err;
        const Shell solved = RunShell(dir, "$BATCH solve " + f + " --no-images --csv - --quiet");
        ASSERT_EQ(solved.status, 0) << solved.err;
        // want refers to one of the two results above, which outlive the rows.
        struct Row { const char* name; std::string line; const Shell& want; };
        // In the FIFO row, cat runs in the background because opening a FIFO for writing waits for
        // a reader. A tool that opened the FIFO a second time would wait for a writer that is
        // gone, and timeout turns that hang into a failure. The leading rm is for the second round
        // of the loop, which uses the same folder.
        const Row rows[] = {
            {"dash from a pipe",       "cat " + f + " | $BATCH info -",                    want},
            {"dev stdin from a pipe",  "cat " + f + " | $BATCH info /dev/stdin",           want},
            {"dash from a file",       "$BATCH info - < " + f,                             want},
            {"a FIFO",                 "rm -f fifo && mkfifo fifo && (cat " + f + " > fifo &) && timeout 60 $BATCH info fifo", want},
            {"solve from a pipe",      "cat " + f + " | $BATCH solve - --no-images --csv - --quiet", solved},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const Shell r = RunShell(dir, row.line);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, row.want.out);
        }
    }
}

TEST_F(Inputs, TooLargeOrEmptyInputsAreRefused) {
    struct Row { const char* name; std::string line; const char* says; };
    // The suffixes differ: 1MiB is 1048576 bytes, but 2M is 2000000. The endless device shows that
    // reading stops once the limit is passed. The dash is called standard input in the messages.
    const Row rows[] = {
        {"endless device",    "$BATCH info /dev/zero --max-input-size 1MiB",
         "tavrel-batch: /dev/zero: larger than the limit of 1048576 bytes (see --max-input-size)\n"},
        {"endless pipe",      "head -c 3000000 /dev/zero | $BATCH records - --max-input-size=2M",
         "tavrel-batch: standard input: larger than the limit of 2000000 bytes (see --max-input-size)\n"},
        {"file past the limit", "$BATCH solve one.txt --max-input-size 100 --no-images --quiet",
         "tavrel-batch: one.txt: larger than the limit of 100 bytes (see --max-input-size)\n"},
        {"empty pipe",        "true | $BATCH info -",
         "tavrel-batch: standard input: no data: the file is empty or holds only comments\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Shell r = RunShell(dir, row.line);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, row.says);
        EXPECT_EQ(r.out, "");
    }
    // Exactly at the limit is allowed.
    const std::string size = std::to_string(ReadAll(dir.Path("one.txt")).size());
    // The limit is taken from the file's real size, so this catches a comparison that is off by
    // one.
    EXPECT_EQ(RunShell(dir, "$BATCH info one.txt --max-input-size " + size).status, 0);
}

TEST_F(Inputs, RunningOutOfMemoryEndsWithStatus5) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
    // 300 MB of address space, and endless records allowed to be far larger.
    const Shell r = RunShell(dir, "ulimit -v 300000 && yes '1 2 3 4 5 6 7 8 9 10' | "
                                  "$BATCH info - --layout 1 --max-input-size 8GiB");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "tavrel-batch: out of memory\n");
}

TEST_F(Inputs, TextIsReadInPiecesNotHeldWhole) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
    // An input of 1 GiB read in 300 MB of address space: it is refused at the limit, where
    // holding it whole would run out of memory.
    const Shell r = RunShell(dir, "ulimit -v 300000 && $BATCH info /dev/zero --max-input-size 1GiB");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "tavrel-batch: /dev/zero: larger than the limit of 1073741824 bytes (see --max-input-size)\n");
}

}  // namespace
