// The helper's worker threads.
#include "support/WorkerPool.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace zipfuncs {

// Counts the processors open to the process and runs queued tasks on a set of threads. run()
// queues a task, work() takes it up on a pool thread, and waitUntilIdle() sleeps until the queue
// is empty and no task is running. The queue, the busy count, the ending flag and the first
// exception are shared under mutex_.
unsigned allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (platform::sys::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

WorkerPool::WorkerPool(unsigned threads) {
    // Under an address-space limit a thread's stack may not be had: fewer
    // threads do the same work.
    try {
        for (unsigned i = 0; i < std::max(1u, threads); ++i)
            threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

WorkerPool::~WorkerPool() {
    {
        // Taken even to set a flag: a worker between its check and its sleep on ready_ would
        // otherwise miss the wake-up.
        std::lock_guard lock(mutex_);
        ending_ = true;
        tasks_.clear();
    }
    ready_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void WorkerPool::run(std::function<void()> task) {
    if (threads_.empty()) {
        try {
            task();
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!thrown_) thrown_ = std::current_exception();
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return tasks_.empty() && busy_ == 0; });
    // Emptied as it is thrown, so the next wait does not throw it again.
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return ending_ || !tasks_.empty(); });
            if (ending_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            // Raised under the same lock that takes the task out, or a waiter could find the queue
            // empty and nobody busy.
            ++busy_;
        }
        std::exception_ptr thrown;
        try {
            task();
        } catch (...) {
            thrown = std::current_exception();
        }
        // Destroys the task's captures before busy_ falls, so they are gone when a waiter returns.
        task = nullptr;
        {
            std::lock_guard lock(mutex_);
            --busy_;
            if (thrown && !thrown_) thrown_ = std::move(thrown);
        }
        idle_.notify_all();
    }
}

} // namespace zipfuncs
