#include "testcase/ScanThreads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

ScanThreads::ScanThreads(int threads) : owner_(getpid()) {
    threads_.reserve(static_cast<std::size_t>(std::max(0, threads)));
    try {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
        // No thread to be had: those started end, and the reading thread does the work.
        {
            std::lock_guard<std::mutex> lock(s_->mutex);
            s_->stop = true;
        }
        s_->queued.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        s_->stop = false;
    }
}

bool ScanThreads::Forked() const { return getpid() != owner_; }

ScanThreads::~ScanThreads() {
    if (Forked()) {
        // Neither joined nor detached: the threads are not in this process. Left for its
        // exit, as the condition variables (see Shared).
        new std::vector<std::thread>(std::move(threads_));
        s_.release();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->stop = true;
    }
    s_->queued.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ScanThreads::RunOne(Task& task) {
    try {
        task.Run();
    } catch (...) {
        task.error = std::current_exception();
    }
}

void ScanThreads::Post(Task& task, bool soon) {
    task.error = nullptr;
    task.soon = soon;
    // A forked child must not signal the threads it has not: the condition variable
    // would wait for them to wake.
    if (threads_.empty() || Forked()) {
        task.state = Task::State::Queued;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        task.state = Task::State::Queued;
        if (soon) s_->queue.push_front(&task);
        else s_->queue.push_back(&task);
    }
    s_->queued.notify_one();
}

void ScanThreads::Await(Task& task) {
    if (threads_.empty() || Forked()) {
        RunOne(task);
    } else {
        std::unique_lock<std::mutex> lock(s_->mutex);
        if (task.state == Task::State::Queued) {
            // Tasks are awaited in the order they were posted: it is at the front, or near.
            s_->queue.erase(std::find(s_->queue.begin(), s_->queue.end(), &task));
            lock.unlock();
            RunOne(task);
        } else {
            // While a thread runs it, this one runs the latest task posted, which the
            // threads would come to last.
            while (task.state != Task::State::Done) {
                if (s_->queue.empty() || s_->queue.back()->soon) {
                    s_->done.wait(lock, [&] { return task.state == Task::State::Done; });
                    continue;
                }
                Task& other = *s_->queue.back();
                s_->queue.pop_back();
                other.state = Task::State::Running;
                lock.unlock();
                RunOne(other);
                lock.lock();
                other.state = Task::State::Done;
            }
        }
    }
    task.state = Task::State::Idle;
    if (task.error) std::rethrow_exception(std::exchange(task.error, nullptr));
}

void ScanThreads::Work() {
    std::unique_lock<std::mutex> lock(s_->mutex);
    while (true) {
        s_->queued.wait(lock, [this] { return s_->stop || !s_->queue.empty(); });
        if (s_->stop) return;
        Task& task = *s_->queue.front();
        s_->queue.pop_front();
        task.state = Task::State::Running;
        lock.unlock();
        RunOne(task);
        lock.lock();
        task.state = Task::State::Done;
        // Only the reading thread waits here, for one task at a time.
        s_->done.notify_all();
    }
}

int ScanThreadsFor(int most) {
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) cores = CPU_COUNT(&set);
    return std::clamp(cores - 1, 0, std::max(0, most));
}
