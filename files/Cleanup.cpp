#include "files/Cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr int Slots = 256;
constexpr std::size_t PathSize = 4096;

enum SlotState : int { Free, Filling, Listed };

struct Slot {
    std::atomic<int> state{Free};
    char path[PathSize];
};

Slot List[Slots];
// Set once by the first ending signal; creations started before it are waited for.
std::atomic<int> Ending{0};
std::atomic<int> Creating{0};

const char* Program = "program";

// The signals whose handler removes the temporaries; held during a creation so that the
// handler never runs in the middle of one on the same thread.
sigset_t EndingSignals() noexcept {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&s, sig);
    return s;
}

int Claim(const char* path) noexcept {
    const std::size_t n = std::strlen(path);
    if (n >= PathSize) return -1;
    for (int i = 0; i < Slots; ++i) {
        int expected = Free;
        if (List[i].state.compare_exchange_strong(expected, Filling)) {
            std::memcpy(List[i].path, path, n + 1);
            List[i].state.store(Listed);
            return i;
        }
    }
    return -1;
}

void OnEndingSignal(int sig) {
    const int saved = errno;
    Ending.store(1);
    // A creation on another thread finishes (it lists its file) or backs out; bounded, so a
    // thread stopped by a debugger cannot hold the exit forever.
    for (long spin = 0; Creating.load() != 0 && spin < 100000000L; ++spin) {
    }
    RemoveTemporaries();
    if (sig == SIGINT || sig == SIGTERM) _exit(128 + sig);
    signal(sig, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
    raise(sig);
    errno = saved;
}

void OnOutOfMemory() {
    static const char tail[] = ": out of memory\n";
    ssize_t ignored = write(STDERR_FILENO, Program, std::strlen(Program));
    ignored = write(STDERR_FILENO, tail, sizeof tail - 1);
    (void)ignored;
    RemoveTemporaries();
    _exit(ExitOutOfMemory);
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
        if (fd >= 0) slot = Claim(path);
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
    std::set_new_handler(OnOutOfMemory);
}
