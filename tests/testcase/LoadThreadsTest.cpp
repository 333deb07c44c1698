// A test-case file's numbers converted on threads, in batches and regions of every size,
// give the load of the reading thread alone, fed a byte at a time: the same records, the
// same warnings at the same lines, the same error. And the threads never stop for good,
// nor outlive the text they read when the load ends early.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testcase/RunReader.h"
#include "testcase/ScanThreads.h"
#include "tests/testcase/SameLoad.h"
#include "tests/testcase/ScratchDir.h"

namespace {

using sameload::ExpectSameLoad;

ReadRequest Request(InputFormat format, int threads, int batch) {
    ReadRequest request;
    request.format = format;
    request.threads = threads;
    request.batch_lines = batch;
    return request;
}

// The reading thread alone, a byte at a time: lines are never whole within a chunk.
RunLoad Reference(const std::string& text, InputFormat format) {
    RunReader reader("run", Request(format, 1, 0));
    for (const char& c : text) reader.Feed(std::string_view(&c, 1));
    return reader.Finish();
}

RunLoad FedInChunks(const std::string& text, const ReadRequest& request, std::size_t chunk) {
    RunReader reader("run", request);
    for (std::size_t i = 0; i < text.size(); i += chunk) reader.Feed(std::string_view(text).substr(i, chunk));
    return reader.Finish();
}

const std::string kHeader1 = "0.1 60 150 150 200 1 1 3 300 500\n0.02 0.5 0.005 0.02 0.002 0.1 0.1\n";
const std::string kRecord1 = "0 1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15\n16 17 18 19\n";

std::string Records(int n) {
    std::string s;
    for (int k = 0; k < n; ++k)
        s += std::to_string(k) + ".25 1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15\n16 17 18 " + std::to_string(k) + "\n";
    return s;
}

std::string Header2() {
    std::string s;
    for (int i = 0; i < 17; ++i) s += std::to_string(i + 1) + "\n";
    return s;
}

struct TextCase {
    const char* name;
    InputFormat format;
    std::string text;
};

// Where a batch or a region could go wrong: what carries over from line to line (fields a
// line does not supply, blank records waiting for content, the long lines told before
// trailing blanks), a warning's first line and count, numbers too large, and a line that
// only the reading thread splits (CR) between lines the threads split.
std::vector<TextCase> Cases() {
    const std::string many = Records(40);
    return {
        {"plain", InputFormat::Layout1, kHeader1 + many},
        {"detected", InputFormat::Detect, kHeader1 + many},
        {"layout 2", InputFormat::Layout2, Header2() + [] {
             std::string s;
             for (int i = 0; i < 400; ++i) s += std::to_string(i * 0.5) + "\n";
             return s;
         }()},
        {"short lines keep the previous fields", InputFormat::Layout1,
         kHeader1 + many + "1\n2\n3\n4\n5\n" + many + "\n\n\n\n\n" + many},
        {"text where numbers are, twice", InputFormat::Layout1,
         kHeader1 + many + "0 1, 2 3 4\n5 x 7 8\n9 # 11 12\n13 14 15\n16 17 18 19\n" + many +
             "0 1; 2 3 4\n5 y 7 8\n9 # 11 12\n13 14 15\n16 17 18 19\n" + many},
        {"numbers too large and too small", InputFormat::Layout1,
         kHeader1 + many + "1e400 1 -1e999 3 4\n5 1e-400 7 8\n9 10 11 12 1e500\n13 14 15\n16 17 18 19\n" + many +
             "2e400 1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15\n16 17 18 -3e400\n"},
        {"extra numbers", InputFormat::Layout1, kHeader1 + many + "0 1 2 3 4 5 6\n5 6 7 8 9 1e400\n9 10 11 12\n13 14 15 16\n16 17 18 19\n" + many},
        {"comments between records", InputFormat::Layout1,
         kHeader1 + many + "% note\n %note\n" + many + "%\n" + kRecord1 + "5% a number first\n" + many},
        {"long lines", InputFormat::Layout1,
         kHeader1 + many + "0 1 2" + std::string(260, ' ') + "3 4\n5 6 7 8" + std::string(250, ' ') + "%cut\n" + many +
             std::string(600, ' ') + "9\n" + many},
        {"blank records, then content", InputFormat::Layout1, kHeader1 + many + std::string(10, '\n') + many},
        {"trailing blank and long lines", InputFormat::Layout1,
         kHeader1 + many + "0 1 2" + std::string(300, ' ') + "4\n" + many + "\n\n\n\n\n" + std::string(300, ' ') +
             "\n\n" + std::string(600, ' ') + "\n"},
        {"CR LF in the middle", InputFormat::Layout1, kHeader1 + many + "0 1 2 3 4\r\n5 6 7 8\r\n9 10 11 12\r\n13 14 15\r\n16 17 18 19\r\n" + many},
        {"CR LF after 254 and 255 characters", InputFormat::Layout1,
         kHeader1 + many + "0 1 2" + std::string(248, ' ') + "3\r\n5 6 7" + std::string(250, ' ') + "8\r\n9\r\n\r\n" +
             std::string(255, ' ') + "\r\n" + many + "%" + std::string(253, ' ') + "\r\n%" + std::string(254, ' ') + "1\r\n" + many},
        {"lone CR", InputFormat::Layout1, kHeader1 + many + "0 1 2\r3 4\n5 6 7 8\r \r\n" + many + "9 10\r \t\r11 12\n" + many},
        {"partial last record", InputFormat::Layout1, kHeader1 + many + "1 2 3 4 5\n5 6 7 8\n"},
        {"no final line break", InputFormat::Layout1, kHeader1 + many.substr(0, many.size() - 1)},
        {"times that do not increase", InputFormat::Layout1, kHeader1 + many + many},
        {"NUL bytes", InputFormat::Layout1, kHeader1 + many + std::string("1\0 2 3 4 5\n", 11) + many},
        {"header only", InputFormat::Layout1, kHeader1},
        {"undecided, then lines", InputFormat::Detect, "1 2 3\n" + many},
    };
}

TEST(LoadThreads, AnyThreadsBatchesAndChunksGiveTheSameLoad) {
    for (const TextCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const RunLoad want = Reference(c.text, c.format);
        for (const int threads : {1, 2, 4}) {
            for (const int batch : {1, 2, 3, 7, 0}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + ", batches of " + std::to_string(batch));
                const ReadRequest request = Request(c.format, threads, batch);
                ExpectSameLoad(LoadRun(c.text, "run", request), want);
                // A chunk's end inside a number, a line, a record, a region.
                for (const std::size_t chunk : {std::size_t{5}, std::size_t{61}, std::size_t{1000}})
                    ExpectSameLoad(FedInChunks(c.text, request, chunk), want);
            }
        }
    }
}

// A random run with everything the reading rules treat apart, line after line; lines that
// end in CR alone only with `loneCR`.
std::string RandomText(std::mt19937_64& rng, int records, bool loneCR = true) {
    static const char* const Numbers[] = {"0", "-1.5", "3.141592653589793", "2.5e-3", ".5", "5.", "+2", "-0",
                                          "1e400", "-2e999", "1e-400", "123456789012345678901234"};
    static const char* const Stops[] = {",", ";", "x", "#", "0x10", "inf", "nan", "-", "1-2", "%"};
    std::uniform_int_distribution<int> pick(0, 99);
    std::string s = kHeader1;
    const int lines = records * 5;
    for (int i = 0; i < lines; ++i) {
        const int kind = pick(rng);
        std::string line;
        if (kind < 4) {
            line = kind < 2 ? "% a comment" : " %also";
        } else if (kind < 7) {
            line = std::string(static_cast<std::size_t>(pick(rng) % 4), ' ');
        } else {
            const int n = pick(rng) % 7;
            for (int k = 0; k < n; ++k) {
                line += k == 0 ? "" : " ";
                line += Numbers[pick(rng) % 12];
            }
            if (kind < 12) line += std::string(" ") + Stops[pick(rng) % 10] + " 7";
            if (kind == 12) line += std::string(250 + static_cast<std::size_t>(pick(rng)), ' ') + "8 9";
            if (kind == 13) line += std::string(250, ' ') + "% tail";
            // Up to the longest piece, with or without a CR before its break.
            if (kind == 14) line = std::string(static_cast<std::size_t>(250 + pick(rng) % 8), ' ') + "1";
        }
        const int end = pick(rng);
        s += line + (end < 30 ? "\r\n" : end < 31 && loneCR ? "\r" : "\n");
    }
    return s;
}

TEST(LoadThreads, RandomRunsGiveTheSameLoad) {
    std::mt19937_64 rng(23);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string text = RandomText(rng, 60 + round * 20, round % 2 == 0);
        const RunLoad want = Reference(text, InputFormat::Layout1);
        std::uniform_int_distribution<int> batch(1, 40);
        std::uniform_int_distribution<std::size_t> chunk(1, 3000);
        ExpectSameLoad(LoadRun(text, "run", Request(InputFormat::Layout1, 3, batch(rng))), want);
        ExpectSameLoad(FedInChunks(text, Request(InputFormat::Layout1, 4, batch(rng)), chunk(rng)), want);
    }
}

// A file long enough that its records' pages are taken ahead on a thread, more records
// than the first record's size foretells (the storage moves), and a file read in pieces
// whose ends fall anywhere: what loads is what the reading thread alone loads.
TEST(LoadThreads, LargeFilesGiveTheSameLoad) {
    ScratchDir dir;
    // Long first records, then short ones: the storage reserved from the first is too small.
    std::string text = kHeader1;
    for (int k = 0; k < 200; ++k)
        text += std::to_string(k) + ".1234567890123 1.25 2.5 3.75 4.125" +
                "\n5 6 7 8\n9 10 11 12\n13 14 15\n16 17 18 19\n";
    for (int k = 0; k < 60000; ++k)
        text += std::to_string(200 + k) + " 1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15\n16 17 18 " + std::to_string(k % 97) + "\n";
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        std::string body = text;
        if (crlf) {
            body.clear();
            for (const char c : text) body += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        const std::string path = dir.Write(crlf ? "crlf.txt" : "lf.txt", body);
        const RunLoad want = LoadRun(body, "run", Request(InputFormat::Detect, 1, 0));
        ASSERT_TRUE(want.ok) << want.error;
        ASSERT_EQ(want.testcase.kmax, 60200);
        for (const int threads : {0, 2, 5}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            ExpectSameLoad(LoadRunFile(path, Request(InputFormat::Detect, threads, 0), "run"), want);
        }
    }
}

// A process forked in the middle of a load (Python's multiprocessing forks) has none of
// the reader's threads: its copy of the reader finishes the load on the reading thread
// and goes without waiting for threads it does not have.
TEST(LoadThreads, AForkedChildFinishesTheLoadAlone) {
    const std::string text = kHeader1 + Records(40000);
    const RunLoad want = LoadRun(text, "run", Request(InputFormat::Layout1, 1, 0));
    ASSERT_TRUE(want.ok) << want.error;
    const std::string_view first = std::string_view(text).substr(0, text.size() / 2);
    const std::string_view rest = std::string_view(text).substr(text.size() / 2);
    auto reader = std::make_unique<RunReader>("run", Request(InputFormat::Layout1, 4, 0));
    reader->ExpectBytes(text.size());
    reader->Feed(first);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        reader->Feed(rest);
        const RunLoad got = reader->Finish();
        reader.reset();
        const bool same = got.ok && got.testcase.kmax == want.testcase.kmax && got.warnings == want.warnings &&
                          got.testcase.t == want.testcase.t && got.testcase.Ddtheta.back().sup == want.testcase.Ddtheta.back().sup;
        _exit(same ? 0 : 1);
    }
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 600) {  // a minute: the child waits for a thread it does not have
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the forked child did not finish its load";
        }
        usleep(100000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    reader->Feed(rest);
    ExpectSameLoad(reader->Finish(), want);
}

// A live read hands on each record as the reading thread alone does, and a callback that
// throws ends the load there: the threads are done with the chunk before Feed passes the
// exception on, and nothing after that record is applied.
TEST(LoadThreads, LiveRecordsAndAThrowingCallback) {
    const std::string text = kHeader1 + Records(500);
    std::vector<double> alone;
    {
        RunReader reader("run", Request(InputFormat::Layout1, 1, 0));
        reader.Live([&](std::int64_t, const Testcase& run) { alone.push_back(run.t.back()); }, {});
        reader.Feed(text);
        ASSERT_TRUE(reader.Finish().ok);
    }
    ASSERT_EQ(alone.size(), 500u);
    std::vector<double> threaded;
    RunReader reader("run", Request(InputFormat::Layout1, 4, 3));
    reader.Live(
        [&](std::int64_t k, const Testcase& run) {
            if (k == 200) throw std::runtime_error("stop");
            threaded.push_back(run.t.back());
        },
        {});
    EXPECT_THROW(reader.Feed(text), std::runtime_error);
    EXPECT_EQ(threaded, std::vector<double>(alone.begin(), alone.begin() + 200));
}

// Each posted task runs once, whoever runs it, and what it throws comes back from Await:
// with no threads, with fewer threads than tasks, and with more.
TEST(LoadThreads, TasksRunOnceAndTheirErrorsComeBack) {
    struct Count final : ScanThreads::Task {
        std::atomic<int>* runs = nullptr;
        bool fail = false;
        void Run() override {
            ++*runs;
            if (fail) throw std::runtime_error("task");
        }
    };
    for (const int threads : {0, 1, 3, 12}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ScanThreads pool(threads);
        std::vector<std::atomic<int>> runs(64);
        std::vector<Count> tasks(64);
        for (int round = 0; round < 20; ++round) {
            for (std::size_t i = 0; i < tasks.size(); ++i) {
                tasks[i].runs = &runs[i];
                tasks[i].fail = (i + static_cast<std::size_t>(round)) % 7 == 0;
                pool.Post(tasks[i]);
            }
            for (Count& t : tasks) {
                if (t.fail) EXPECT_THROW(pool.Await(t), std::runtime_error);
                else EXPECT_NO_THROW(pool.Await(t));
            }
        }
        for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 20);
    }
}

// Many loads on many threads with batches and chunks of every size, some ended before their
// text is read: each must finish with the load of one thread. A watchdog ends the test when
// a load stops for good, instead of letting it hang.
TEST(LoadThreadsStress, ManyLoadsAllFinish) {
    std::mt19937_64 rng(5);
    const std::string text = RandomText(rng, 2000) + Records(2000);
    const RunLoad want = Reference(text, InputFormat::Layout1);
    ASSERT_TRUE(want.ok) << want.error;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<int> loads{0};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(300), [&] { return done; })) {
            std::fprintf(stderr, "LoadThreadsStress: stuck after %d loads\n", loads.load());
            std::abort();
        }
    });
    std::uniform_int_distribution<int> threads(2, 16), batch(1, 300);
    std::uniform_int_distribution<std::size_t> chunk(1, 1 << 17);
    for (int round = 0; round < 30; ++round) {
        const ReadRequest request = Request(InputFormat::Layout1, threads(rng), batch(rng));
        const std::size_t size = chunk(rng);
        if (round % 5 == 4) {
            // Ended early: the reader and its threads go without Finish.
            RunReader reader("run", request);
            for (std::size_t i = 0; i < text.size() / 2; i += size) reader.Feed(std::string_view(text).substr(i, size));
        } else {
            const RunLoad got = FedInChunks(text, request, size);
            EXPECT_EQ(got.testcase.kmax, want.testcase.kmax);
            EXPECT_EQ(got.warnings, want.warnings);
            if (round % 3 == 0) ExpectSameLoad(got, want);
        }
        ++loads;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    EXPECT_EQ(loads.load(), 30);
}

}  // namespace
