#include "files/ReplaceFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/Cleanup.h"
#include "files/Paths.h"

namespace {

// Long names are cut in the temporary's name so that it stays within a file name's limit.
constexpr std::size_t TemporaryStemLength = 100;

std::atomic<unsigned> Counter{0};

// The text of a file of /proc, up to `limit` bytes (/proc/stat has a line per CPU before
// the one wanted).
std::string ReadSmallFile(const char* path, std::size_t limit = 1 << 20) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; text.size() < limit && (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Eight hex digits that differ between machines, boots and process namespaces: a process
// number in a temporary's name is judged only where it means the same process.
const std::string& HostToken() {
    static const std::string token = [] {
        std::string seed = ReadSmallFile("/proc/sys/kernel/random/boot_id");
        struct stat ns;
        if (stat("/proc/self/ns/pid", &ns) == 0) seed += std::to_string(ns.st_ino);
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (unsigned char c : seed) h = (h ^ c) * 16777619u;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", h);
        return std::string(hex);
    }();
    return token;
}

std::string TemporaryPrefix(const std::string& base) {
    std::string prefix = ".";
    prefix.append(base, 0, TemporaryStemLength);
    prefix += ".tmp";
    return prefix;
}

// A name of the target's folder that no other writer uses: process, counter and clock.
std::string TemporaryName(const std::string& final, unsigned attempt) {
    const auto now = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    std::string name = FolderOf(final) + "/" + TemporaryPrefix(BaseOf(final)) + std::to_string(getpid()) + "-" +
                       HostToken() + "-" + std::to_string(Counter.fetch_add(1)) + "-" +
                       std::to_string((now ^ (now >> 29)) % 1000000007ULL + attempt);
    return name;
}

// Reads decimal digits at `at`; false when there are none or too many.
bool Digits(std::string_view s, std::size_t& at, unsigned long long& value) {
    const std::size_t start = at;
    value = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 19) value = value * 10 + (s[at++] - '0');
    return at > start && (at == s.size() || s[at] < '0' || s[at] > '9');
}

// The writer's process number when `name` is exactly PREFIX PID-TOKEN-N-M with our token.
bool WriterOf(std::string_view name, std::string_view prefix, pid_t& pid) {
    if (!name.starts_with(prefix)) return false;
    std::size_t at = prefix.size();
    unsigned long long v = 0;
    if (!Digits(name, at, v) || v == 0 || v > 0x7fffffffULL) return false;
    pid = static_cast<pid_t>(v);
    const std::string& token = HostToken();
    if (name.substr(at, 1) != "-" || name.substr(at + 1, token.size()) != token) return false;
    at += 1 + token.size();
    for (int part = 0; part < 2; ++part) {
        if (name.substr(at, 1) != "-") return false;
        ++at;
        if (!Digits(name, at, v)) return false;
    }
    return at == name.size();
}

// When process `pid` started, in seconds since the epoch; -1 when it cannot be told.
double StartOf(pid_t pid) {
    const std::string stat = ReadSmallFile(("/proc/" + std::to_string(pid) + "/stat").c_str());
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    // The fields after the command's name, from the third (state); the 22nd is the start.
    std::size_t at = paren + 1;
    unsigned long long ticks = 0;
    for (int field = 3;; ++field) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        if (field == 22) {
            ticks = std::strtoull(stat.c_str() + at, nullptr, 10);
            break;
        }
        at = stat.find(' ', at);
        if (at == std::string::npos) return -1;
    }
    const std::string proc = ReadSmallFile("/proc/stat");
    const std::size_t b = proc.find("\nbtime ");
    if (b == std::string::npos) return -1;
    const double boot = std::strtod(proc.c_str() + b + 7, nullptr);
    const long hz = sysconf(_SC_CLK_TCK);
    return hz > 0 ? boot + static_cast<double>(ticks) / static_cast<double>(hz) : -1;
}

bool WriterIsGone(pid_t pid, const struct stat& st) {
    if (pid == getpid()) return false;
    if (kill(pid, 0) == 0 || errno != ESRCH) {
        // A process of that number runs: it is the writer unless it started after the
        // temporary was last written to (the start is known to whole clock ticks, and the
        // boot time to whole seconds).
        const double start = StartOf(pid);
        const double written = static_cast<double>(st.st_mtim.tv_sec) + 1e-9 * static_cast<double>(st.st_mtim.tv_nsec);
        return start >= 0 && start > written + 2;
    }
    return true;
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

bool ReplaceFile::WrittenStatus(struct stat& st) const noexcept {
    return err_ == 0 && !done_ && !temporary_.empty() && stat(temporary_.c_str(), &st) == 0;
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

std::vector<std::string> RemoveDeadTemporaries(const std::string& folder, const std::vector<std::string>& bases) {
    std::vector<std::string> removed;
    std::vector<std::string> prefixes;
    for (const std::string& b : bases) prefixes.push_back(TemporaryPrefix(b));
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return removed;
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        for (const std::string& prefix : prefixes) {
            pid_t pid = 0;
            if (!WriterOf(name, prefix, pid)) continue;
            const std::string path = folder + "/" + std::string(name);
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && WriterIsGone(pid, st) &&
                unlink(path.c_str()) == 0)
                removed.push_back(path);
            break;
        }
    }
    closedir(d);
    return removed;
}
