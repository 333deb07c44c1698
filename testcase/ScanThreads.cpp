#include "testcase/ScanThreads.h"

#include <sched.h>

#include <algorithm>
#include <utility>

ScanThreads::ScanThreads(int threads) {
    threads_.reserve(static_cast<std::size_t>(std::max(0, threads)));
    try {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
        // No thread to be had: those started end, and the reading thread does the work.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        queued_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        stop_ = false;
    }
}

ScanThreads::~ScanThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    queued_.notify_all();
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
    if (threads_.empty()) {
        task.state = Task::State::Queued;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task.state = Task::State::Queued;
        if (soon) queue_.push_front(&task);
        else queue_.push_back(&task);
    }
    queued_.notify_one();
}

void ScanThreads::Await(Task& task) {
    if (threads_.empty()) {
        RunOne(task);
    } else {
        std::unique_lock<std::mutex> lock(mutex_);
        if (task.state == Task::State::Queued) {
            // Tasks are awaited in the order they were posted: it is at the front, or near.
            queue_.erase(std::find(queue_.begin(), queue_.end(), &task));
            lock.unlock();
            RunOne(task);
        } else {
            // While a thread runs it, this one runs the latest task posted, which the
            // threads would come to last.
            while (task.state != Task::State::Done) {
                if (queue_.empty() || queue_.back()->soon) {
                    done_.wait(lock, [&] { return task.state == Task::State::Done; });
                    continue;
                }
                Task& other = *queue_.back();
                queue_.pop_back();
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
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Task& task = *queue_.front();
        queue_.pop_front();
        task.state = Task::State::Running;
        lock.unlock();
        RunOne(task);
        lock.lock();
        task.state = Task::State::Done;
        // Only the reading thread waits here, for one task at a time.
        done_.notify_all();
    }
}

int ScanThreadsFor(int most) {
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) cores = CPU_COUNT(&set);
    return std::clamp(cores - 1, 0, std::max(0, most));
}
