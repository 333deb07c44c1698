#pragma once
// Threads that run a reader's tasks (converting the numbers of a batch of lines) while the
// reading thread splits the text and applies what they hand back. The reading thread takes
// the tasks back in the order it posted them, and runs a task itself when no thread has
// taken it yet, so that it never waits on work nobody does; with no threads it runs them
// all, in order, and the result is the same whatever the number of threads.

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ScanThreads {
public:
    struct Task {
        virtual ~Task() = default;
        virtual void Run() = 0;

    private:
        friend class ScanThreads;
        enum class State { Idle, Queued, Running, Done } state = State::Idle;
        bool soon = false;
        std::exception_ptr error;
    };

    // `threads` besides the reading thread; 0: it runs every task itself.
    explicit ScanThreads(int threads);
    // Ends the threads; every task must have been awaited. In a child forked since the
    // threads started, which has none of them, they are left alone instead of waited
    // for, and the tasks it posts are run when awaited, as without threads.
    ~ScanThreads();
    ScanThreads(const ScanThreads&) = delete;
    ScanThreads& operator=(const ScanThreads&) = delete;

    int Threads() const { return static_cast<int>(threads_.size()); }
    // Whether this is a child forked since the threads started.
    bool Forked() const;

    // Queues `task`, which must stay alive until it has been awaited. `soon`: before the
    // tasks queued, for a thread to run; the waiting thread leaves it to them.
    void Post(Task& task, bool soon = false);
    // Runs `task` here unless a thread has taken it, or waits until that thread is done
    // with it; then rethrows what it threw, if anything. Each posted task once.
    void Await(Task& task);

private:
    void Work();
    static void RunOne(Task& task);

    // Apart, so that a forked child can leave them be: its copies of the condition
    // variables count waiters that are not in it, and destroying them would wait for good.
    struct Shared {
        std::mutex mutex;
        std::condition_variable queued, done;
        std::deque<Task*> queue;
        bool stop = false;
    };
    std::unique_ptr<Shared> s_ = std::make_unique<Shared>();
    std::vector<std::thread> threads_;
    int owner_;  // the process the threads run in
};

// How many threads a reader may use to convert numbers beside the reading thread: the
// CPUs this process may run on, less the reading thread's, and at most `most`.
int ScanThreadsFor(int most);
