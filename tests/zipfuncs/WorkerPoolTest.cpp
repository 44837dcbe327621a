// The helper's worker threads: a task that throws (a failed allocation, say)
// never ends the process; what it threw comes back to whoever waits for it,
// and the pool is as usable afterwards.
#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace zipfuncs {
namespace {

TEST(WorkerPool, ASubmittedTaskThatThrowsHandsTheExceptionToItsFuture) {
    WorkerPool pool(4);
    auto failed = pool.submit([]() -> int { throw std::bad_alloc(); });
    auto fine = pool.submit([] { return 7; });
    EXPECT_THROW(failed.get(), std::bad_alloc);
    EXPECT_EQ(fine.get(), 7);
}

TEST(WorkerPool, ARunTaskThatThrowsIsRethrownByTheWaitOnceAndTheOthersStillRun) {
    WorkerPool pool(4);
    std::atomic<int> ran{0};
    for (int i = 0; i < 64; ++i)
        pool.run([&ran, i] {
            ++ran;
            if (i % 16 == 3) throw std::bad_alloc();
        });
    EXPECT_THROW(pool.waitUntilIdle(), std::bad_alloc);
    EXPECT_EQ(ran.load(), 64);
    EXPECT_NO_THROW(pool.waitUntilIdle()) << "what was thrown is handed over once";
    pool.run([&ran] { ++ran; });
    EXPECT_NO_THROW(pool.waitUntilIdle());
    EXPECT_EQ(ran.load(), 65);
}

} // namespace
} // namespace zipfuncs
