#include "files/Cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace {

constexpr int Slots = 256;
constexpr std::size_t PathSize = 4096;

enum SlotState : int { Free, Filling, Listed };

struct Slot {
    std::atomic<int> state{Free};
    char path[PathSize];
};

Slot List[Slots];
// A run makes at most a handful of folders (DIR and one per input).
constexpr int FolderSlots = 64;
Slot Folders[FolderSlots];
std::atomic<int> FolderCount{0};  // slots ever used, in the order listed

// The first ending signal, 0 while none came; creations started before it are waited for.
std::atomic<int> Ending{0};
std::atomic<int> Creating{0};
// The sets of renames under way: an ending signal waits for the last of them to end.
std::atomic<int> Committing{0};
std::atomic<int> OutOfMemory{0};

const char* Program = "program";
// "PROGRAM: out of memory\n", made before memory runs out so that one write says it.
char MemoryMessage[256];
std::size_t MemoryMessageSize = 0;
std::terminate_handler EarlierTerminate = nullptr;

// The signals whose handler removes the temporaries; held during a creation so that the
// handler never runs in the middle of one on the same thread.
sigset_t EndingSignals() noexcept {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&s, sig);
    return s;
}

int Claim(Slot* slots, int count, const char* path) noexcept {
    const std::size_t n = std::strlen(path);
    if (n >= PathSize) return -1;
    for (int i = 0; i < count; ++i) {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Filling)) {
            std::memcpy(slots[i].path, path, n + 1);
            slots[i].state.store(Listed);
            return i;
        }
    }
    return -1;
}

// Ends the program as `sig` asks, leaving nothing of its own behind.
[[noreturn]] void EndBy(int sig) noexcept {
    RemoveTemporaries();
    RemoveMadeFolders();
    if (sig == SIGINT || sig == SIGTERM) _exit(128 + sig);
    signal(sig, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
    raise(sig);
    _exit(128 + sig);  // the signal is ignored after all
}

void OnEndingSignal(int sig) {
    const int saved = errno;
    int none = 0;
    Ending.compare_exchange_strong(none, sig);
    // A commit under way ends the program itself once the set is whole again; the handler
    // may run on any thread, so it cannot wait for that here.
    if (Committing.load() != 0) {
        errno = saved;
        return;
    }
    // A creation on another thread finishes (it lists its file) or backs out; bounded, so a
    // thread stopped by a debugger cannot hold the exit forever.
    for (long spin = 0; Creating.load() != 0 && spin < 100000000L; ++spin) {
    }
    EndBy(sig);
}

void OnOutOfMemory() {
    // The first thread says it and ends the program; any other waits for that end.
    if (OutOfMemory.exchange(1) != 0)
        for (;;) pause();
    ssize_t ignored = write(STDERR_FILENO, MemoryMessage, MemoryMessageSize);
    (void)ignored;
    RemoveTemporaries();
    RemoveMadeFolders();
    _exit(ExitOutOfMemory);
}

void OnTerminate() {
    RemoveTemporaries();
    RemoveMadeFolders();
    // Resources that ran out (a thread that cannot start, memory) end the program as an
    // allocation that fails does; anything else is a fault, reported and aborted as usual.
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            ssize_t ignored = write(STDERR_FILENO, MemoryMessage, MemoryMessageSize);
            (void)ignored;
            _exit(ExitOutOfMemory);
        } catch (const std::system_error& s) {
            if (s.code() == std::errc::resource_unavailable_try_again || s.code() == std::errc::not_enough_memory) {
                std::fprintf(stderr, "%s: out of resources: %s\n", Program, s.what());
                _exit(ExitOutOfMemory);
            }
        } catch (...) {
        }
    }
    if (EarlierTerminate != nullptr) EarlierTerminate();
    std::abort();
}

}  // namespace

int CreateListed(const char* path, int flags, int& slot) noexcept {
    slot = -1;
    const sigset_t held = EndingSignals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &held, &old);
    Creating.fetch_add(1);
    int fd = -1;
    int err = EINTR;
    if (Ending.load() == 0) {
        fd = open(path, O_CREAT | O_EXCL | O_CLOEXEC | flags, 0666);
        err = errno;
        if (fd >= 0) slot = Claim(List, Slots, path);
    }
    Creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return fd;
}

void Unlist(int slot) noexcept {
    if (slot >= 0 && slot < Slots) List[slot].state.store(Free);
}

void RemoveTemporaries() noexcept {
    for (Slot& s : List)
        if (s.state.load() == Listed) unlink(s.path);
}

int ListMadeFolder(const char* path) noexcept {
    const std::size_t n = std::strlen(path);
    if (n >= PathSize) return -1;
    // Slots are never reused, so that their order stays the order of making.
    const int i = FolderCount.fetch_add(1);
    if (i >= FolderSlots) return -1;
    std::memcpy(Folders[i].path, path, n + 1);
    Folders[i].state.store(Listed);
    return i;
}

void UnlistMadeFolder(int slot) noexcept {
    if (slot >= 0 && slot < FolderSlots) Folders[slot].state.store(Free);
}

void RemoveMadeFolders() noexcept {
    int n = FolderCount.load();
    if (n > FolderSlots) n = FolderSlots;
    // rmdir takes only an empty folder: one that holds anything stays.
    for (int i = n - 1; i >= 0; --i)
        if (Folders[i].state.load() == Listed) rmdir(Folders[i].path);
}

bool BeginCommit() noexcept {
    Committing.fetch_add(1);
    // Against the handler's store of Ending then load of Committing: one of the two sees
    // the other, so either the handler waits for this commit or the commit never starts.
    return Ending.load() == 0;
}

void EndCommit() noexcept {
    if (Committing.fetch_sub(1) != 1) return;  // the last set to end ends the program
    if (const int sig = Ending.load(); sig != 0) {
        for (long spin = 0; Creating.load() != 0 && spin < 100000000L; ++spin) {
        }
        EndBy(sig);
    }
}

void RemoveTemporariesOnSignals() noexcept {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnEndingSignal;
    sa.sa_mask = EndingSignals();  // one handler at a time
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old;
        // A signal ignored by the parent (nohup, a pipeline's SIGPIPE) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

void ExitWhenOutOfMemory(const char* program) noexcept {
    Program = program;
    static const char tail[] = ": out of memory\n";
    std::size_t n = std::strlen(program);
    if (n > sizeof MemoryMessage - sizeof tail) n = sizeof MemoryMessage - sizeof tail;
    std::memcpy(MemoryMessage, program, n);
    std::memcpy(MemoryMessage + n, tail, sizeof tail - 1);
    MemoryMessageSize = n + sizeof tail - 1;
    std::set_new_handler(OnOutOfMemory);
}

void RemoveTemporariesOnTerminate() noexcept {
    const std::terminate_handler earlier = std::set_terminate(OnTerminate);
    if (earlier != OnTerminate) EarlierTerminate = earlier;
}
