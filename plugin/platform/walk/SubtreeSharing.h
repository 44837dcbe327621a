// Threads that take over subtrees of one folder walk (a tree copy, a tree
// removal, a size walk), so that the walk runs on as many processors as the
// process may use. A walk offers a subtree only when a worker is idle, and
// works it itself otherwise, so work is never queued and every piece handed
// out has a thread of its own: no piece waits for another that cannot start.
// Only an operation whose pieces nobody waits for but finish() (the size walk)
// may keep a few pieces waiting for the next idle worker, so that workers done
// with small pieces find the next one at once. The walks of one operation
// share one budget of open descriptors, which bounds how many run at once
// whatever the depth. The first failure stops the operation: it is
// recorded as the answer and every walk stops at its next entry. Never runs
// anything after finish() answers; never changes the host's signal settings
// (workers start with every signal blocked, so the host's signals never reach
// them). Only platform/ and the archive helper's tree walk use it.
#pragma once

#include "platform/core/Status.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// How the descriptors of one operation are shared among its walks.
struct WalkPlan {
    unsigned walkers = 1;   // walks at once, the caller's included
    size_t openLevels = 16; // folder levels each walk keeps open
    size_t queued = 0;      // pieces that may wait for a worker, one descriptor each
};

// The plan for walks that hold `perLevel` descriptors for every open level and
// `besides` more at most (a file being copied, a listing being read):
// twice as many walks as processors, as the budget of descriptors allows, and
// no more than `mostWalkers`. With `queued`, that many pieces of one open
// folder each may wait for a worker, their descriptors taken off the budget
// first (none with one walk: there is no worker to wait for).
WalkPlan planWalks(size_t perLevel, size_t besides, unsigned mostWalkers = UINT_MAX, size_t queued = 0);

class SubtreeSharing {
public:
    // Up to `walkers` walks at once, the caller's included; 1 hands nothing out.
    // Up to `queued` pieces wait for a worker where none is idle (see above).
    explicit SubtreeSharing(unsigned walkers, size_t queued = 0);
    ~SubtreeSharing();
    SubtreeSharing(const SubtreeSharing&) = delete;
    SubtreeSharing& operator=(const SubtreeSharing&) = delete;

    // Whether a walk should stop because another one failed.
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
    // Records a failure; the first one is the operation's answer.
    void fail(const Status& failure);

    // Keeps an idle worker (starting one where fewer run than allowed), or else
    // a place in the queue, for the next hand(); false when every worker is busy
    // and the queue full: the caller works on itself.
    bool reserve();
    // Gives the kept worker its work, which reports a failure through fail().
    void hand(std::function<void()> work);
    // Lets the kept worker go unused.
    void unreserve();

    // Waits until every piece handed out has ended; the first failure, or success.
    Status finish();

private:
    void serve();
    bool reserveLocked(); // under the lock, as the next two
    bool reserveQueued();
    void updateRoomHint();

    const unsigned workersAllowed_;
    const size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable workArrived_;
    std::condition_variable workEnded_;
    std::deque<std::function<void()>> waiting_;
    std::vector<std::thread> workers_;
    unsigned idle_ = 0;
    unsigned reserved_ = 0;
    unsigned outstanding_ = 0;
    bool closing_ = false;
    Status firstFailure_;
    std::atomic<bool> stopped_{false};
    // Whether reserve() may find a worker or a place: read without the lock, so
    // only ever a hint; kept after every change that can open room.
    std::atomic<bool> roomHint_{true};
};

// Counts down the pieces of one folder's work handed out, so that the walk that
// handed them out can wait for them before it finishes the folder.
class HandedPieces {
public:
    void add();
    void done();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable allDone_;
    unsigned pending_ = 0;
};

} // namespace platform
