#include "files/ReadFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {

ReadResult Failed(const std::string& path, const char* what, int err) {
    return ReadResult{false, false, err, InputName(path) + ": " + what + ": " + std::strerror(err)};
}

// Whether a read of fd would return at once, for a descriptor that is not non-blocking.
bool Ready(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (true) {
        const int n = poll(&p, 1, 0);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return true;  // let the read tell what is wrong
    }
}

ReadResult NotReady(const std::string& path, std::size_t used) {
    std::string error = InputName(path);
    if (used == 0)
        error += ": gives no data: nothing is ready to read (a pipe or device without a "
                 "writer, or with nothing written yet)";
    else
        error += ": gives no more data after " + std::to_string(used) +
                 " bytes, and has not ended: a pipe or device is read only as far as it has "
                 "data ready";
    return ReadResult{false, false, EAGAIN, std::move(error)};
}

}  // namespace

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

ReadResult ReadWholeFile(const std::string& path, std::uint64_t limit, std::string& bytes,
                         Waiting waiting) {
    bytes.clear();
    const bool standard = path == "-";
    const bool wait = waiting == Waiting::Wait;
    // Opening a FIFO waits for a writer unless non-blocking, and so does reading a pipe;
    // standard input is shared with the parent, so it is polled instead of being made
    // non-blocking.
    const int fd = standard ? STDIN_FILENO
                            : open(path.c_str(), O_RDONLY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    if (fd < 0) return Failed(path, "cannot open", errno);
    struct Closer {
        int fd;
        bool keep;
        ~Closer() {
            if (!keep) close(fd);
        }
    } closer{fd, standard};

    const auto too_large = [&] {
        bytes.clear();
        bytes.shrink_to_fit();
        return ReadResult{false, true, 0,
                          InputName(path) + ": larger than the limit of " + std::to_string(limit) + " bytes"};
    };
    constexpr std::size_t Chunk = 1 << 16;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::uint64_t first = std::min<std::uint64_t>(Chunk, limit);
    if (regular) {
        // A regular file says its size: refuse it before reading, else read it in one piece
        // (plus a byte to see the end, in case it grew).
        if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large();
        first = static_cast<std::uint64_t>(st.st_size) + 1;
    }
    bytes.resize(static_cast<std::size_t>(first));
    std::size_t used = 0;
    ReadResult failure;
    // Reads what is there into [at, at + size): a count, 0 at the end, -1 with `failure` set.
    const auto read_some = [&](char* at, std::size_t size) -> ssize_t {
        while (true) {
            if (!wait && standard && !Ready(fd)) {
                failure = NotReady(path, used);
                return -1;
            }
            const ssize_t n = read(fd, at, size);
            // A FIFO without a writer reads as ended at once: to the reader, it gives no data.
            if (n == 0 && !wait && !regular && used == 0) {
                failure = NotReady(path, used);
                return -1;
            }
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK))
                failure = NotReady(path, used);
            else
                failure = Failed(path, "cannot read", errno);
            return -1;
        }
    };
    while (true) {
        if (used == bytes.size()) {
            if (used > limit) return too_large();  // a regular file that grew
            if (used == limit) {
                // Full at the limit: a further byte, read apart, tells whether the input
                // ends here. Growing the buffer by it would double its storage.
                char past;
                const ssize_t n = read_some(&past, 1);
                if (n > 0) return too_large();
                if (n == 0) break;
                bytes.clear();
                return failure;
            }
            // Grow geometrically: a pipe gives no size to go by.
            bytes.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max<std::uint64_t>(2 * used, Chunk), limit)));
        }
        const ssize_t n = read_some(bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            bytes.clear();
            return failure;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return ReadResult{};
}

ReadResult ReadInChunks(const std::string& path, std::uint64_t limit,
                        const std::function<bool(std::string_view)>& sink, Waiting waiting,
                        const std::function<bool(std::uint64_t)>& opened) {
    const bool standard = path == "-";
    const bool wait = waiting == Waiting::Wait;
    const int fd = standard ? STDIN_FILENO
                            : open(path.c_str(), O_RDONLY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    if (fd < 0) return Failed(path, "cannot open", errno);
    struct Closer {
        int fd;
        bool keep;
        ~Closer() {
            if (!keep) close(fd);
        }
    } closer{fd, standard};
    const ReadResult tooLarge{false, true, 0,
                              InputName(path) + ": larger than the limit of " + std::to_string(limit) + " bytes"};
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge;
    if (opened && !opened(regular ? static_cast<std::uint64_t>(st.st_size) : 0)) return ReadResult{};

    // Large enough that a read costs little next to parsing it, small enough to stay in cache.
    constexpr std::size_t Chunk = std::size_t{1} << 18;
    std::unique_ptr<char[]> buffer(new char[Chunk]);
    std::uint64_t used = 0;
    while (true) {
        if (!wait && standard && !Ready(fd)) return NotReady(path, static_cast<std::size_t>(used));
        // One byte past the limit is enough to tell that the input goes on.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(Chunk, limit + 1 - used));
        const ssize_t n = read(fd, buffer.get(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return NotReady(path, static_cast<std::size_t>(used));
            return Failed(path, "cannot read", errno);
        }
        // A FIFO without a writer reads as ended at once: to the reader, it gives no data.
        if (n == 0 && !wait && !regular && used == 0) return NotReady(path, 0);
        if (n == 0) return ReadResult{};
        used += static_cast<std::uint64_t>(n);
        if (used > limit) return tooLarge;
        if (!sink(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return ReadResult{};
    }
}
