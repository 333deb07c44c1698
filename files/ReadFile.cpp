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
    // The pieces of ReadInChunks, kept: a regular file's storage is taken once from its size;
    // a pipe's grows geometrically, but never past the limit, which it may not exceed.
    const ReadResult r = ReadInChunks(
        path, limit,
        [&](std::string_view piece) {
            if (bytes.size() + piece.size() > bytes.capacity())
                bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                    std::max<std::uint64_t>(2 * bytes.capacity(), bytes.size() + piece.size()), limit)));
            bytes.append(piece);
            return true;
        },
        waiting,
        [&](std::uint64_t size) {
            if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
            return true;
        });
    if (!r.ok) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return r;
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

    // Large enough that a reader converting on several threads has work for all of them
    // in one piece, and that the pauses between pieces are few; small next to any run
    // worth threads, and still in the shared cache while it is read.
    constexpr std::size_t Chunk = std::size_t{1} << 22;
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
