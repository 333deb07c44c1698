#include "files/ReplaceFileSet.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <thread>

#include "files/Cleanup.h"
#include "files/Paths.h"

int (*ReplaceFileSet::BeforeSwap)(std::size_t index) = nullptr;

namespace {

int Rename(const std::string& from, const std::string& to, unsigned flags) noexcept {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// Whether the file of `path` is immutable or append-only, which no rename gets past.
bool Frozen(const std::string& path) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool frozen = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    return frozen;
}

}  // namespace

ReplaceFile& ReplaceFileSet::Add(std::string target) {
    files_.push_back(std::make_unique<ReplaceFile>(std::move(target)));
    return *files_.back();
}

std::vector<std::string> ReplaceFileSet::Targets() const {
    std::vector<std::string> names;
    for (const auto& f : files_) names.push_back(f->target_);
    return names;
}

void ReplaceFileSet::Abandon() noexcept {
    for (auto& f : files_) f->Abandon();
}

// Best effort, before anything moves: what would make a swap fail that can be seen now.
// `folders` keeps what was found of each folder, which most targets share.
int ReplaceFileSet::CheckReplaceable(const ReplaceFile& f, std::map<std::string, FolderCheck>& folders) const noexcept {
    try {
        const std::string folder = FolderOf(f.final_);
        auto [it, fresh] = folders.try_emplace(folder);
        FolderCheck& dir = it->second;
        if (fresh) {
            if (stat(folder.c_str(), &dir.st) != 0) dir.err = errno;
            else if (access(folder.c_str(), W_OK | X_OK) != 0) dir.err = errno;
            else if (Frozen(folder)) dir.err = EPERM;
        }
        if (dir.err != 0) return dir.err;
        struct stat st;
        if (lstat(f.final_.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        // In a sticky folder only the owner of a file, or of the folder, may rename over it.
        const uid_t me = geteuid();
        if ((dir.st.st_mode & S_ISVTX) != 0 && me != 0 && st.st_uid != me && dir.st.st_uid != me) return EPERM;
        if (S_ISREG(st.st_mode) && Frozen(f.final_)) return EPERM;
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

// Swaps the temporary with its target (the earlier file then has the temporary's name), or
// moves it to a target that does not exist; whichever applies when it is tried.
int ReplaceFileSet::Put(ReplaceFile& f, Swap& how) noexcept {
    struct stat st;
    bool exists = lstat(f.final_.c_str(), &st) == 0;
    int err = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        err = Rename(f.temporary_, f.final_, exists ? RENAME_EXCHANGE : RENAME_NOREPLACE);
        if (err == 0) {
            how = exists ? Swap::Exchanged : Swap::Created;
            return 0;
        }
        // Another writer made or removed the target meanwhile.
        if ((exists && err == ENOENT && access(f.temporary_.c_str(), F_OK) == 0) || (!exists && err == EEXIST)) {
            exists = !exists;
            continue;
        }
        break;
    }
    if (err == EINVAL || err == ENOSYS) {
        // A file system that cannot swap: a plain rename, which cannot be undone.
        if (std::rename(f.temporary_.c_str(), f.final_.c_str()) == 0) {
            how = Swap::Overwritten;
            return 0;
        }
        err = errno;
    }
    return err;
}

void ReplaceFileSet::Undo(const std::vector<Swap>& done) noexcept {
    for (std::size_t i = done.size(); i-- > 0;) {
        ReplaceFile& f = *files_[i];
        if (done[i] == Swap::Exchanged) (void)Rename(f.temporary_, f.final_, RENAME_EXCHANGE);
        else if (done[i] == Swap::Created) (void)Rename(f.final_, f.temporary_, RENAME_NOREPLACE);
    }
}

void ReplaceFileSet::RemoveEarlierFiles() noexcept {
    const auto remove = [this](std::size_t first, std::size_t step) noexcept {
        for (std::size_t i = first; i < files_.size(); i += step) {
            ReplaceFile& f = *files_[i];
            if (!f.temporary_.empty()) {
                unlink(f.temporary_.c_str());  // the earlier file, or nothing
                Unlist(f.slot_);
                f.slot_ = -1;
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(files_.size(), 8);
    std::size_t started = 0;
    try {
        std::vector<std::jthread> removing;
        for (std::size_t t = 1; t < threads; ++t) {
            removing.emplace_back(remove, t, threads);
            ++started;
        }
        remove(0, threads == 0 ? 1 : threads);
    } catch (...) {
    }
    // Whatever a thread that could not start would have done is done here.
    if (started + 1 < threads) remove(0, 1);
}

FileResult ReplaceFileSet::Commit() noexcept {
    removed_.clear();
    for (auto& f : files_)
        if (const FileResult r = f->Close(); !r.ok) {
            Abandon();
            return r;
        }
    std::map<std::string, FolderCheck> folders;
    for (auto& f : files_)
        if (!f->temporary_.empty())
            if (const int err = CheckReplaceable(*f, folders); err != 0) {
                f->Fail(err);
                const FileResult r = f->Result();
                Abandon();
                return r;
            }

    std::vector<Swap> done;
    done.reserve(files_.size());  // no allocation once files move
    if (!BeginCommit()) {
        EndCommit();
        Abandon();
        return files_.empty() ? FileResult{false, EINTR, {}} : WriteFailure(files_.front()->target_, EINTR);
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        ReplaceFile& f = *files_[i];
        Swap how = Swap::None;
        int err = 0;
        if (!f.temporary_.empty()) {
            if (BeforeSwap != nullptr) err = BeforeSwap(i);
            if (err == 0) err = Put(f, how);
        }
        if (err != 0) {
            Undo(done);
            EndCommit();  // may end the program: the earlier set is whole again
            f.Fail(err);
            const FileResult r = f.Result();
            Abandon();
            return r;
        }
        done.push_back(how);
    }
    for (auto& f : files_) f->done_ = true;
    EndCommit();  // may end the program: the new set is whole

    RemoveEarlierFiles();
    // The folders written into, each with the names of its targets.
    try {
        std::map<std::string, std::vector<std::string>> folders;
        for (auto& f : files_)
            if (!f->temporary_.empty()) folders[FolderOf(f->final_)].push_back(BaseOf(f->final_));
        for (const auto& [folder, bases] : folders) {
            std::vector<std::string> gone = RemoveDeadTemporaries(folder, bases);
            removed_.insert(removed_.end(), gone.begin(), gone.end());
        }
    } catch (...) {
    }
    return FileResult{};
}
