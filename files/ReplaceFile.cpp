#include "files/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/Cleanup.h"

namespace {

// Long names are cut in the temporary's name so that it stays within a file name's limit.
constexpr std::size_t TemporaryStemLength = 100;

std::atomic<unsigned> Counter{0};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name of the target's folder that no other writer uses: process, counter and clock.
std::string TemporaryName(const std::string& final, unsigned attempt) {
    const auto now = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    std::string name = FolderOf(final) + "/." + BaseOf(final).substr(0, TemporaryStemLength) +
                       ".tmp" + std::to_string(getpid()) + "-" +
                       std::to_string(Counter.fetch_add(1)) + "-" +
                       std::to_string((now ^ (now >> 29)) % 1000000007ULL + attempt);
    return name;
}

}  // namespace

FileResult WriteFailure(const std::string& name, int err) {
    return FileResult{false, err, "cannot write \"" + name + "\": " + std::strerror(err)};
}

ReplaceFile::ReplaceFile(std::string target) : target_(std::move(target)), final_(target_) {
    if (final_.empty()) {
        err_ = ENOENT;
        return;
    }
    // The names of open descriptors (/dev/stdout, /proc/self/fd/1) mean the descriptor,
    // whatever file it happens to reach.
    const bool descriptor = final_.starts_with("/dev/") || final_.starts_with("/proc/");
    struct stat st;
    if (!descriptor && lstat(final_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(final_.c_str(), nullptr)) {
            final_ = real;
            std::free(real);
        }
    }
    bool exists = false;
    mode_t mode = 0;
    if (stat(final_.c_str(), &st) == 0) {
        exists = true;
        mode = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            err_ = EISDIR;
            return;
        }
        if (descriptor || !S_ISREG(st.st_mode)) {
            // A device or FIFO: nothing to rename over, and replacing the name would be wrong.
            fd_ = open(final_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd_ < 0) err_ = errno != 0 ? errno : EIO;
            return;
        }
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(final_, attempt);
        fd_ = CreateListed(name.c_str(), O_WRONLY, slot_);
        if (fd_ >= 0) {
            temporary_ = std::move(name);
            // The replacement keeps the permissions of the file it replaces.
            if (exists) fchmod(fd_, mode);
            return;
        }
        if (errno != EEXIST) break;
    }
    err_ = errno != 0 ? errno : EIO;
}

ReplaceFile::~ReplaceFile() {
    Abandon();
    LetGoOfReplaced();
}

void ReplaceFile::LetGoOfReplaced() noexcept {
    if (replaced_ >= 0) ::close(replaced_);
    replaced_ = -1;
}

void ReplaceFile::Fail(int err) noexcept {
    if (err_ == 0) err_ = err != 0 ? err : EIO;
}

void ReplaceFile::Flush() noexcept {
    const char* p = buffer_;
    std::size_t left = used_;
    used_ = 0;
    while (left > 0 && err_ == 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        } else if (n == 0) {
            Fail(EIO);
        } else {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
}

void ReplaceFile::Write(const void* data, std::size_t size) noexcept {
    if (err_ != 0 || done_ || size == 0) return;
    const char* p = static_cast<const char*>(data);
    while (size > 0 && err_ == 0) {
        const std::size_t room = BufferSize - used_;
        const std::size_t n = size < room ? size : room;
        std::memcpy(buffer_ + used_, p, n);
        used_ += n;
        p += n;
        size -= n;
        if (used_ == BufferSize) Flush();
    }
}

FileResult ReplaceFile::Close() noexcept {
    if (!closed_ && !done_) {
        if (err_ == 0) Flush();
        // Writing the bytes out starts now, on the caller's thread: a rename over an
        // existing file would otherwise start it, on the thread that renames them all.
        if (err_ == 0 && fd_ >= 0 && !temporary_.empty())
            (void)sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (fd_ >= 0 && ::close(fd_) != 0) Fail(errno);
        fd_ = -1;
        closed_ = true;
    }
    return Result();
}

FileResult ReplaceFile::Commit() noexcept {
    if (done_) return Result();
    (void)Close();
    if (err_ == 0 && !temporary_.empty()) {
        // Held, so that the rename does not free it (see LetGoOfReplaced).
        replaced_ = ::open(final_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (std::rename(temporary_.c_str(), final_.c_str()) != 0) Fail(errno);
    }
    if (err_ != 0 && !temporary_.empty()) unlink(temporary_.c_str());
    Unlist(slot_);
    slot_ = -1;
    done_ = true;
    return Result();
}

FileResult ReplaceFile::Result() const noexcept {
    if (err_ == 0) return FileResult{};
    try {
        return WriteFailure(target_, err_);
    } catch (...) {
        return FileResult{false, err_, {}};
    }
}

void ReplaceFile::Abandon() noexcept {
    if (done_) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    Unlist(slot_);
    slot_ = -1;
    if (err_ == 0) err_ = ECANCELED;
    done_ = true;
}

FileResult WriteWholeFile(const std::string& target, std::string_view bytes) {
    ReplaceFile f(target);
    f.Write(bytes);
    return f.Commit();
}
