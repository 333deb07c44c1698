#include "files/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

ReadResult Failed(const std::string& path, const char* what, int err) {
    return ReadResult{false, false, err, InputName(path) + ": " + what + ": " + std::strerror(err)};
}

}  // namespace

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

ReadResult ReadWholeFile(const std::string& path, std::uint64_t limit, std::string& bytes) {
    bytes.clear();
    const bool standard = path == "-";
    const int fd = standard ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    // Room for one byte past the limit, so that reading past it shows.
    const std::uint64_t most = limit + 1;
    constexpr std::size_t Chunk = 1 << 16;
    std::uint64_t first = Chunk;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A regular file says its size: refuse it before reading, else read it in one piece
        // (plus a byte to see the end, in case it grew).
        if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large();
        first = static_cast<std::uint64_t>(st.st_size) + 1;
    }
    bytes.resize(static_cast<std::size_t>(std::min(first, most)));
    std::size_t used = 0;
    while (true) {
        if (used == bytes.size()) {
            if (used >= most) return too_large();
            // Grow geometrically: a pipe gives no size to go by.
            bytes.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max<std::uint64_t>(2 * used, Chunk), most)));
        }
        const ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            bytes.clear();
            return Failed(path, "cannot read", err);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) return too_large();
    bytes.resize(used);
    return ReadResult{};
}
