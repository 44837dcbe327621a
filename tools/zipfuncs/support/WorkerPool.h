// A fixed set of threads, as many as the processors this process may run on,
// that run tasks handed to it. The destructor drops the tasks not yet begun
// and waits for the running ones, so a stop is not held up by a queue. A task
// that throws (std::bad_alloc, say) never ends the process: its exception
// comes back to the thread that waits for it. Threads that cannot be made
// are done without; with none at all each task runs on the caller's thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace zipfuncs {

// The processors in this process's affinity mask (at least 1).
unsigned allowedProcessors();

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void run(std::function<void()> task);
    // Runs `work` as a task; its result, or what it threw, comes through the
    // future. It is dropped unrun, the future broken, when the pool ends first.
    template <typename Work> std::future<std::invoke_result_t<Work&>> submit(Work work) {
        using Result = std::invoke_result_t<Work&>;
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        run([promise, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future;
    }
    // Waits until every task handed over has run, then throws the first
    // exception a task of run() threw since the last wait, if any.
    void waitUntilIdle();
    // The threads that work side by side, the caller's own when none could be made.
    unsigned threads() const { return std::max(1u, static_cast<unsigned>(threads_.size())); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    unsigned busy_ = 0;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;
    std::exception_ptr thrown_; // the first of run()'s tasks that threw
    std::vector<std::thread> threads_;
};

} // namespace zipfuncs
