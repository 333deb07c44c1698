#include "app/GrowingFile.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens `path`, without waiting for a FIFO's writer, checking that what was opened is the
// file looked at (`before`), of the same kind.
int OpenLookedAt(const std::string& path, const struct stat& before, struct stat& st, std::string& why) {
    int fd = -1;
    do fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !SameFile(before, st) || (st.st_mode & S_IFMT) != (before.st_mode & S_IFMT)) {
        ::close(fd);
        why = "it changed while it was being opened";
        return -1;
    }
    return fd;
}

// Opens `path` when it is a regular file.
int OpenRegular(const std::string& path, struct stat& st, std::string& why) {
    struct stat before;
    if (::stat(path.c_str(), &before) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(before.st_mode)) {
        why = "neither a regular file nor a FIFO, which are what the window follows";
        return -1;
    }
    return OpenLookedAt(path, before, st, why);
}

}  // namespace

GrowingFile::~GrowingFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string GrowingFile::Open(const std::string& path) {
    std::string why;
    struct stat st;
    int fd = -1;
    bool stream = true;
    if (path == "-") {
        fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return std::strerror(errno);
        ::fstat(fd, &st);
    } else if (struct stat there; ::stat(path.c_str(), &there) == 0 && S_ISFIFO(there.st_mode)) {
        fd = OpenLookedAt(path, there, st, why);
    } else {
        fd = OpenRegular(path, st, why);
        stream = false;
    }
    if (fd < 0) return why;
    if (fd_ >= 0) ::close(fd_);
    path_ = path;
    fd_ = fd;
    st_ = st;
    offset_ = 0;
    at_end_ = false;
    stream_ = stream;
    ended_ = false;
    return {};
}

GrowingFile::Change GrowingFile::ReadStream(std::string& out, std::size_t max, std::string& error) {
    at_end_ = false;
    std::vector<char> buf(1 << 16);
    std::size_t got = 0;
    while (got < max && !ended_) {
        // Only what is there: a read of standard input, which is left blocking, must not wait.
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            error = std::strerror(errno);
            return Change::None;
        }
        if (ready == 0) break;
        if ((p.revents & POLLNVAL) != 0) {
            error = "the descriptor is not open";
            return Change::None;
        }
        const ssize_t n = ::read(fd_, buf.data(), std::min(buf.size(), max - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n < 0) {
            error = std::strerror(errno);
            return Change::None;
        }
        // Readable and nothing to read: every writer has closed it.
        if (n == 0) ended_ = true;
        out.append(buf.data(), static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
        offset_ += static_cast<std::uint64_t>(n);
    }
    at_end_ = got < max;
    return Change::None;
}

GrowingFile::Change GrowingFile::Read(std::string& out, std::size_t max, std::string& error) {
    if (stream_) return ReadStream(out, max, error);
    Change change = Change::None;
    at_end_ = false;
    std::vector<char> buf(1 << 16);
    std::size_t got = 0;
    while (got < max) {
        const ssize_t n = ::read(fd_, buf.data(), std::min(buf.size(), max - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            error = std::strerror(errno);
            return change;
        }
        if (n > 0) {
            out.append(buf.data(), static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
            offset_ += static_cast<std::uint64_t>(n);
            continue;
        }
        // At the end for now. The old file's last bytes go to its run before a start over
        // is looked for, and a read starts over at most once.
        if (got > 0 || change != Change::None) break;
        struct stat now, there;
        if (::fstat(fd_, &now) == 0 && static_cast<std::uint64_t>(now.st_size) < offset_) {
            ::lseek(fd_, 0, SEEK_SET);
            offset_ = 0;
            change = Change::Truncated;
            continue;
        }
        if (::stat(path_.c_str(), &there) == 0 && !SameFile(there, st_) && S_ISREG(there.st_mode)) {
            // What was written to the old file before it went belongs to the old run.
            std::string why;
            struct stat st;
            const int fd = OpenRegular(path_, st, why);
            if (fd >= 0) {
                ::close(fd_);
                fd_ = fd;
                st_ = st;
                offset_ = 0;
                change = Change::Replaced;
                continue;
            }
        }
        break;
    }
    at_end_ = got < max;
    return change;
}
