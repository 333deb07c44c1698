// Reading an input whole: the limit, whatever the kind of input, and an input that has
// nothing ready, which waits or fails at once as the caller asks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "files/ReadFile.h"
#include "tests/testcase/ScratchDir.h"

namespace {

// Ends the test binary if a read that must return at once hangs instead.
struct HangGuard {
    HangGuard() { alarm(30); }
    ~HangGuard() { alarm(0); }
};

std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// Where the input of `text` comes from.
enum class Source {
    Regular,     // a file
    Fifo,        // a FIFO whose writer opens it, writes everything and closes it
    EndedPipe,   // a pipe holding everything, its writer gone, read without waiting
};

// Reads `text` from `source` with `limit`.
ReadResult ReadFrom(Source source, const std::string& text, std::uint64_t limit, std::string& bytes) {
    ScratchDir dir;
    switch (source) {
        case Source::Regular:
            return ReadWholeFile(dir.Write("in.txt", text), limit, bytes);
        case Source::Fifo: {
            const std::string fifo = dir.Path("in.fifo");
            EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            // Fits in the pipe's buffer, so the writer finishes whatever the reader takes.
            std::thread writer([&] {
                const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                EXPECT_GE(fd, 0);
                EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                close(fd);
            });
            ReadResult r = ReadWholeFile(fifo, limit, bytes);
            writer.join();
            return r;
        }
        case Source::EndedPipe: {
            int p[2];
            EXPECT_EQ(pipe(p), 0);
            EXPECT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(p[1]);
            ReadResult r = ReadWholeFile("/proc/self/fd/" + std::to_string(p[0]), limit, bytes,
                                         Waiting::Never);
            close(p[0]);
            return r;
        }
    }
    return {};
}

TEST(ReadWholeFile, LimitForEveryKindOfInput) {
    HangGuard guard;
    constexpr std::uint64_t Limit = 1000;
    for (Source source : {Source::Regular, Source::Fifo, Source::EndedPipe}) {
        for (std::size_t size : {1, 999, 1000, 1001, 3000}) {
            SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(source) << ", " << size << " bytes");
            const std::string text = Bytes(size);
            std::string bytes = "earlier";
            const ReadResult r = ReadFrom(source, text, Limit, bytes);
            if (size <= Limit) {
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_EQ(bytes, text);
            } else {
                EXPECT_FALSE(r.ok);
                EXPECT_TRUE(r.too_large);
                EXPECT_NE(r.error.find("larger than the limit of 1000 bytes"), std::string::npos) << r.error;
                EXPECT_TRUE(bytes.empty());
            }
        }
    }
}

// An endless device stops at the limit, holding no more than the limit's worth of memory:
// a buffer full at the limit is not grown to see the byte past it.
TEST(ReadWholeFile, EndlessDeviceStopsAtTheLimit) {
    for (Waiting waiting : {Waiting::Wait, Waiting::Never}) {
        std::string bytes;
        const ReadResult r = ReadWholeFile("/dev/zero", 1 << 20, bytes, waiting);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.too_large) << r.error;
        EXPECT_EQ(r.error, "/dev/zero: larger than the limit of 1048576 bytes");
    }
    // Exactly at the limit from a pipe: one buffer of the limit's size, read whole.
    std::string bytes;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string text = Bytes(4096);
    ASSERT_EQ(write(p[1], text.data(), text.size()), 4096);
    close(p[1]);
    const ReadResult r = ReadWholeFile("/proc/self/fd/" + std::to_string(p[0]), 4096, bytes, Waiting::Never);
    close(p[0]);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(bytes, text);
    EXPECT_EQ(bytes.capacity(), 4096u);
}

// Without waiting, a pipe, FIFO or device that has nothing ready is an error naming it,
// at once; nothing is kept of what it gave.
TEST(ReadWholeFile, NothingReadyFailsAtOnceWithoutWaiting) {
    HangGuard guard;
    ScratchDir dir;
    const struct {
        const char* name;
        const char* written;  // by a writer that keeps the FIFO open; nullptr: no writer
        const char* want;
    } rows[] = {
        {"no writer", nullptr, ": gives no data: nothing is ready to read"},
        {"a writer that writes nothing", "", ": gives no data: nothing is ready to read"},
        {"a writer that stops", "0.1\n", ": gives no more data after 4 bytes, and has not ended"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string fifo = dir.Path(std::string(row.name) + ".fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int writer = -1;
        if (row.written) {
            // Read and write at once: opens without a reader, as a writer left running does.
            writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            const ssize_t n = static_cast<ssize_t>(std::strlen(row.written));
            ASSERT_EQ(write(writer, row.written, static_cast<std::size_t>(n)), n);
        }
        std::string bytes = "earlier";
        const ReadResult r = ReadWholeFile(fifo, 1000, bytes, Waiting::Never);
        if (writer >= 0) close(writer);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.too_large);
        EXPECT_EQ(r.err, EAGAIN);
        EXPECT_EQ(r.error.rfind(fifo + row.want, 0), 0u) << r.error;
        EXPECT_TRUE(bytes.empty());
    }
    std::string bytes;
    const ReadResult r = ReadWholeFile("/dev/null", 1000, bytes, Waiting::Never);
    EXPECT_EQ(r.error.rfind("/dev/null: gives no data", 0), 0u) << r.error;
    // A regular file that is empty is read as empty.
    EXPECT_TRUE(ReadWholeFile(dir.Write("empty.txt", ""), 1000, bytes, Waiting::Never).ok);
    // A folder still cannot be read, with the system's reason.
    const ReadResult folder = ReadWholeFile(dir.path(), 1000, bytes, Waiting::Never);
    EXPECT_EQ(folder.error, dir.path() + ": cannot read: Is a directory");
}

// Waiting, as the batch tool reads, a FIFO is read to its end however slowly it is written.
TEST(ReadWholeFile, WaitingReadsASlowWriterToTheEnd) {
    HangGuard guard;
    ScratchDir dir;
    const std::string fifo = dir.Path("slow.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (const char* part : {"0.1\n", "1\n", "6000\n"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(write(fd, part, std::strlen(part)), static_cast<ssize_t>(std::strlen(part)));
        }
        close(fd);
    });
    std::string bytes;
    const ReadResult r = ReadWholeFile(fifo, 1000, bytes);
    writer.join();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(bytes, "0.1\n1\n6000\n");
}

}  // namespace
