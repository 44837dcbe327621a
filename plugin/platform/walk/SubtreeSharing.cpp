// The workers of one tree operation and its budget of descriptors.
#include "platform/walk/SubtreeSharing.h"

#include "platform/core/SystemCalls.h"
#include "platform/process/Processors.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace platform {
namespace {

// Open descriptors of the walks of one operation together; the caller's own
// (the places it opened, the host's streams) come on top, within 64 in all.
constexpr size_t kWalkDescriptors = 44;
constexpr size_t kMostOpenLevels = 16;
// A tree walk spends as much time waiting in the kernel (the file system's
// journal, a folder's lock) as running: twice as many walks as processors keep
// the processors busy. On 2 processors, 100 folders of 1,000 files were removed
// in 0.57 of the time of rm -rf with 4 walks, 0.78 with 2.
constexpr size_t kWalksPerProcessor = 2;

} // namespace

WalkPlan planWalks(size_t perLevel, size_t besides, unsigned mostWalkers, size_t queued) {
    const unsigned wanted = static_cast<unsigned>(
        std::min<size_t>(kWalksPerProcessor * usableProcessors(), std::max<unsigned>(1, mostWalkers)));
    WalkPlan plan;
    plan.queued = wanted > 1 ? std::min(queued, kWalkDescriptors / 4) : 0;
    const size_t budget = kWalkDescriptors - plan.queued;
    // The fewest levels a walk may keep: two, so that a folder and its subfolder
    // (the common case) are never opened again on the way back.
    const size_t leanest = 2 * perLevel + besides;
    const size_t byDescriptors = std::max<size_t>(1, budget / leanest);
    plan.walkers = static_cast<unsigned>(std::min<size_t>(wanted, byDescriptors));
    const size_t share = budget / plan.walkers;
    plan.openLevels = std::clamp<size_t>((share - std::min(share, besides)) / perLevel, 1, kMostOpenLevels);
    return plan;
}

SubtreeSharing::SubtreeSharing(unsigned walkers, size_t queued)
    : workersAllowed_(walkers > 1 ? walkers - 1 : 0), queueLimit_(walkers > 1 ? queued : 0) {}

SubtreeSharing::~SubtreeSharing() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    workArrived_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void SubtreeSharing::fail(const Status& failure) {
    const std::lock_guard lock(mutex_);
    if (!stopped_.load(std::memory_order_relaxed)) firstFailure_ = failure;
    stopped_.store(true, std::memory_order_relaxed);
}

bool SubtreeSharing::reserve() {
    // Most subfolders of a busy operation find no room: they learn it without the lock.
    if (!roomHint_.load(std::memory_order_relaxed)) return false;
    const std::lock_guard lock(mutex_);
    const bool reserved = reserveLocked();
    updateRoomHint();
    return reserved;
}

void SubtreeSharing::updateRoomHint() {
    roomHint_.store(workers_.size() < workersAllowed_ || reserved_ + waiting_.size() < idle_ + queueLimit_,
                    std::memory_order_relaxed);
}

bool SubtreeSharing::reserveLocked() {
    if (stopped_.load(std::memory_order_relaxed)) return false;
    if (idle_ > reserved_ + waiting_.size()) {
        ++reserved_;
        return true;
    }
    if (workers_.size() >= workersAllowed_) return reserveQueued();
    // Started with every signal blocked; the caller's mask is given back at once.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    if (sys::pthread_sigmask(SIG_SETMASK, &all, &previous) != 0) return false;
    bool started = true;
    try {
        workers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
        started = false; // no thread to be had now: the caller works on itself
    }
    sys::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started) {
        ++idle_;
        ++reserved_;
        return true;
    }
    return reserveQueued();
}

bool SubtreeSharing::reserveQueued() {
    // Pieces promised or waiting beyond the idle workers wait in the queue.
    if (reserved_ + waiting_.size() >= idle_ + queueLimit_) return false;
    ++reserved_;
    return true;
}

void SubtreeSharing::hand(std::function<void()> work) {
    {
        const std::lock_guard lock(mutex_);
        --reserved_;
        ++outstanding_;
        waiting_.push_back(std::move(work));
    }
    workArrived_.notify_one();
}

void SubtreeSharing::unreserve() {
    const std::lock_guard lock(mutex_);
    --reserved_;
    updateRoomHint();
}

Status SubtreeSharing::finish() {
    std::unique_lock lock(mutex_);
    workEnded_.wait(lock, [this] { return outstanding_ == 0; });
    return firstFailure_;
}

void SubtreeSharing::serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        workArrived_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
        if (waiting_.empty()) return; // closing, and nothing left
        std::function<void()> work = std::move(waiting_.front());
        waiting_.pop_front();
        --idle_;
        lock.unlock();
        work();
        work = nullptr; // what the work held (its descriptors) goes before it counts as ended
        lock.lock();
        ++idle_;
        --outstanding_;
        updateRoomHint();
        workEnded_.notify_all();
    }
}

void HandedPieces::add() {
    const std::lock_guard lock(mutex_);
    ++pending_;
}

void HandedPieces::done() {
    {
        const std::lock_guard lock(mutex_);
        --pending_;
    }
    allDone_.notify_all();
}

void HandedPieces::wait() {
    std::unique_lock lock(mutex_);
    allDone_.wait(lock, [this] { return pending_ == 0; });
}

} // namespace platform
