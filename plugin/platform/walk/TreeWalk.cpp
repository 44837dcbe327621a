// The size walk. Each thread walks down from one folder, holding the folders on
// its way as open descriptors and opening every folder relative to its parent,
// so that neither the length of a path nor the depth of the tree limits it.
//
// A thread keeps at most kHeldPerThread folders open. When it goes deeper, the
// highest open folder on its way is read to its end and closed; its subfolders
// that are still to be walked are kept by name, and the folder is opened again
// through ".." from below (and checked to be the same folder) when the thread
// comes back to it. The first subfolder met in a folder is kept for the end of
// that folder, and a folder with nothing left to walk is closed before its last
// subfolder is entered, so a chain of folders is walked one open folder at a
// time with nothing to come back to.
//
// Threads share work through a small queue of open folders: a subfolder other
// than the first of its folder goes there while the queue has room. The
// descriptors of the threads and of the queue together never pass
// kMostDescriptors.
//
// Never descends into a link: a link to a folder is measured, not walked.
#include "platform/walk/TreeWalk.h"

#include "platform/core/AnyLengthPath.h"
#include "platform/core/Descriptor.h"
#include "platform/core/DirectoryStream.h"
#include "platform/core/SystemCalls.h"
#include "platform/items/ItemIdentity.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The most descriptors one walk holds open at once, whatever the tree.
constexpr unsigned kMostDescriptors = 64;
// Open folders on one thread's way down.
constexpr unsigned kHeldPerThread = 4;
// A thread opens a folder before it sets another aside, and going back up past
// more than kMostHopsPerCall levels passes through one more folder: two more.
constexpr unsigned kDescriptorsPerThread = kHeldPerThread + 2;
// Descriptors kept for the queue, so that waiting threads can be fed.
constexpr unsigned kLeastQueued = 16;
constexpr unsigned kMostThreads = (kMostDescriptors - kLeastQueued) / kDescriptorsPerThread;
// "../" repeated, within the longest path one call takes.
constexpr size_t kMostHopsPerCall = (PATH_MAX - 1) / 3;

constexpr int kSubfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder that is gone or has been replaced by something else since it was seen
// has simply left the tree.
bool leftTheTree(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

struct Subfolder {
    std::string name;
    Identity identity;
};

// A folder handed from one thread to another: open, and who it is.
struct SharedFolder {
    int fd = -1;
    Identity identity;
};

// One folder on a thread's way down.
struct Frame {
    Descriptor folder;                     // not open while set aside
    std::optional<DirectoryStream> stream; // while entries are still to be read
    Identity identity;
    uint64_t depth = 0;           // levels below the folder the thread began with
    std::vector<Subfolder> later; // subfolders met and still to be walked
};

class SizeWalk {
public:
    explicit SizeWalk(unsigned threads)
        : threads_(std::clamp(threads, 1u, kMostThreads)),
          queueCapacity_(kMostDescriptors - threads_ * kDescriptorsPerThread) {
        updateRoom();
    }

    Result<uint64_t> run(const std::string& top);

    // Sharing: a slot is reserved before the folder is opened, so that the queue
    // never holds more than its share of descriptors. With one thread nothing is
    // shared: nobody would take it.
    bool wantsWork() const { return threads_ > 1 && room_.load(std::memory_order_relaxed) > 0; }
    // The other threads start when the first folder is shared: a chain, or a
    // small folder, is walked by the calling thread alone.
    void startHelpersOnce() {
        if (!helpersStarted_.load(std::memory_order_acquire)) startHelpers();
    }
    bool reserveSlot();
    void fillSlot(SharedFolder folder);
    void releaseSlot();

    void fail(int err);
    bool stopped() const { return stopFlag_.load(std::memory_order_relaxed); }
    void add(uint64_t bytes) { total_.fetch_add(bytes, std::memory_order_relaxed); }

private:
    void startHelpers();
    void work();
    bool take(SharedFolder& folder);
    void finished();
    void updateRoom() {
        room_.store(static_cast<int>(queueCapacity_) - static_cast<int>(queue_.size() + reserved_),
                    std::memory_order_relaxed);
    }

    const unsigned threads_;
    const size_t queueCapacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<SharedFolder> queue_;
    size_t reserved_ = 0;
    unsigned busy_ = 1; // the calling thread begins with the top folder
    bool stopped_ = false;
    int failure_ = 0;
    std::atomic<int> room_{0};
    std::atomic<bool> stopFlag_{false};
    std::atomic<uint64_t> total_{0};
    std::mutex helpersMutex_;
    std::vector<std::thread> helpers_;
    std::atomic<bool> helpersStarted_{false};
};

// One thread's walk down from one folder, to the end of everything below it.
class Descent {
public:
    explicit Descent(SizeWalk& walk) : walk_(walk) {}
    void walkFrom(SharedFolder start);

private:
    void readEntries(Frame& frame, bool toTheEnd);
    bool share(const Frame& frame, const Subfolder& subfolder);
    void enter(const Subfolder& subfolder, bool leavingTheParent);
    void push(Descriptor folder, Identity identity, uint64_t depth);
    void setAsideHighestOpen();
    void leave();
    Descriptor reopenAbove(const Frame& from, uint64_t hops, Identity expected);

    SizeWalk& walk_;
    std::vector<Frame> stack_;
    unsigned held_ = 0; // open folders: always the last held_ frames of the stack
    std::optional<Subfolder> enterNow_;
    uint64_t sum_ = 0;
};

void Descent::walkFrom(SharedFolder start) {
    push(Descriptor(start.fd), start.identity, 0);
    while (!stack_.empty() && !walk_.stopped()) {
        Frame& top = stack_.back();
        if (top.stream) readEntries(top, /*toTheEnd=*/false);
        if (enterNow_) {
            const Subfolder subfolder = std::move(*enterNow_);
            enterNow_.reset();
            enter(subfolder, /*leavingTheParent=*/false);
        } else if (!top.later.empty()) {
            const Subfolder subfolder = std::move(top.later.back());
            top.later.pop_back();
            enter(subfolder, /*leavingTheParent=*/top.later.empty());
        } else {
            leave();
        }
    }
    stack_.clear();
    held_ = 0;
    walk_.add(std::exchange(sum_, 0));
}

// Reads entries, adding their sizes, until a subfolder is to be entered at once
// or the folder has been read to its end. With `toTheEnd`, every subfolder is
// kept or shared and the reading goes on to the end.
void Descent::readEntries(Frame& frame, bool toTheEnd) {
    FolderEntry entry{};
    while (!walk_.stopped() && frame.stream->next(entry)) {
        struct stat st {};
        if (sys::fstatat(frame.folder.fd(), entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone: adds 0
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (sys::fstatat(frame.folder.fd(), entry.name, &target, 0) == 0)
                sum_ += static_cast<uint64_t>(target.st_size);
            continue;
        }
        sum_ += static_cast<uint64_t>(st.st_size);
        if (!S_ISDIR(st.st_mode)) continue;
        Subfolder subfolder{entry.name, identityOf(st)};
        if (frame.later.empty()) { // the first is walked when the folder is done
            frame.later.push_back(std::move(subfolder));
            continue;
        }
        if (walk_.wantsWork() && share(frame, subfolder)) continue;
        if (toTheEnd) {
            frame.later.push_back(std::move(subfolder));
            continue;
        }
        enterNow_ = std::move(subfolder);
        return;
    }
    const int err = frame.stream->error();
    if (err != 0 && !leftTheTree(err)) walk_.fail(err);
    frame.stream.reset();
}

// Hands the subfolder to the queue for another thread; false when it has no room.
bool Descent::share(const Frame& frame, const Subfolder& subfolder) {
    walk_.startHelpersOnce();
    if (!walk_.reserveSlot()) return false;
    const int fd = sys::openat(frame.folder.fd(), subfolder.name.c_str(), kSubfolderFlags);
    if (fd < 0) {
        const int err = errno;
        walk_.releaseSlot();
        if (!leftTheTree(err)) walk_.fail(err);
        return true; // gone: nothing left to walk
    }
    walk_.fillSlot(SharedFolder{fd, subfolder.identity});
    return true;
}

// Opens the subfolder of the top frame and walks on in it. `leavingTheParent`:
// the parent has nothing left to walk and is closed first.
void Descent::enter(const Subfolder& subfolder, bool leavingTheParent) {
    Frame& parent = stack_.back();
    Descriptor child(sys::openat(parent.folder.fd(), subfolder.name.c_str(), kSubfolderFlags));
    if (!child.isOpen()) {
        if (!leftTheTree(errno)) walk_.fail(errno);
        return;
    }
    const uint64_t depth = parent.depth + 1;
    if (leavingTheParent) {
        stack_.pop_back();
        --held_;
    }
    push(std::move(child), subfolder.identity, depth);
}

void Descent::push(Descriptor folder, Identity identity, uint64_t depth) {
    const int fd = folder.fd();
    Frame& frame = stack_.emplace_back();
    frame.folder = std::move(folder);
    frame.stream.emplace(fd);
    frame.identity = identity;
    frame.depth = depth;
    ++held_;
    if (held_ > kHeldPerThread) setAsideHighestOpen();
}

// Closes the open folder nearest the top of the tree, after reading it to its end.
void Descent::setAsideHighestOpen() {
    Frame& frame = stack_[stack_.size() - held_];
    if (frame.stream) readEntries(frame, /*toTheEnd=*/true);
    frame.folder.close();
    --held_;
}

// The top frame is done: closes it, after opening its parent again if that was
// set aside. Every frame below the top has subfolders left, so the thread always
// comes back to it.
void Descent::leave() {
    Frame& top = stack_.back();
    if (stack_.size() >= 2) {
        Frame& parent = stack_[stack_.size() - 2];
        if (!parent.folder.isOpen()) {
            parent.folder = reopenAbove(top, top.depth - parent.depth, parent.identity);
            if (!parent.folder.isOpen()) {
                walk_.fail(errno);
                return;
            }
            ++held_;
        }
    }
    stack_.pop_back();
    --held_;
}

// The folder `hops` levels above the frame's folder, through "..". Not open when
// it is not the folder expected: the tree was moved while it was walked.
Descriptor Descent::reopenAbove(const Frame& from, uint64_t hops, Identity expected) {
    Descriptor reached;
    int base = from.folder.fd();
    std::string up;
    while (hops > 0) {
        const size_t now = static_cast<size_t>(std::min<uint64_t>(hops, kMostHopsPerCall));
        up.clear();
        for (size_t i = 0; i < now; ++i)
            up += i == 0 ? ".." : "/..";
        Descriptor next(sys::openat(base, up.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next.isOpen()) return {};
        reached = std::move(next);
        base = reached.fd();
        hops -= now;
    }
    struct stat st {};
    if (sys::fstat(reached.fd(), &st) != 0) return {};
    if (identityOf(st) != expected) {
        errno = ENOENT;
        return {};
    }
    return reached;
}

bool SizeWalk::reserveSlot() {
    std::lock_guard lock(mutex_);
    if (queue_.size() + reserved_ >= queueCapacity_) return false;
    ++reserved_;
    updateRoom();
    return true;
}

void SizeWalk::fillSlot(SharedFolder folder) {
    std::lock_guard lock(mutex_);
    --reserved_;
    queue_.push_back(folder);
    updateRoom();
    changed_.notify_one();
}

void SizeWalk::releaseSlot() {
    std::lock_guard lock(mutex_);
    --reserved_;
    updateRoom();
}

void SizeWalk::fail(int err) {
    std::lock_guard lock(mutex_);
    if (failure_ == 0) failure_ = err != 0 ? err : EIO;
    stopped_ = true;
    stopFlag_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
}

bool SizeWalk::take(SharedFolder& folder) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || !queue_.empty() || busy_ == 0; });
    if (stopped_ || queue_.empty()) return false;
    folder = queue_.front();
    queue_.pop_front();
    ++busy_;
    updateRoom();
    return true;
}

void SizeWalk::finished() {
    std::lock_guard lock(mutex_);
    --busy_;
    if (busy_ == 0 && queue_.empty()) changed_.notify_all();
}

void SizeWalk::work() {
    Descent descent(*this);
    SharedFolder folder;
    while (take(folder)) {
        descent.walkFrom(folder);
        finished();
    }
}

void SizeWalk::startHelpers() {
    std::lock_guard lock(helpersMutex_);
    if (helpersStarted_.load(std::memory_order_relaxed)) return;
    for (unsigned i = 1; i < threads_; ++i) {
        try {
            helpers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break; // fewer threads, same answer
        }
    }
    helpersStarted_.store(true, std::memory_order_release);
}

Result<uint64_t> SizeWalk::run(const std::string& top) {
    // The top folder may be given through a link; below it links are never walked.
    Descriptor folder;
    {
        const AnchoredPath anchored(top);
        if (anchored.ok()) {
            folder = Descriptor(sys::openat(anchored.folder(), anchored.rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        } else {
            errno = anchored.error();
        }
    }
    struct stat st {};
    if (!folder.isOpen() || sys::fstat(folder.fd(), &st) != 0) {
        fail(errno);
        folder.close();
    } else {
        Descent(*this).walkFrom(SharedFolder{folder.release(), identityOf(st)});
    }
    finished();
    work();
    std::lock_guard lock(helpersMutex_);
    for (auto& helper : helpers_)
        helper.join();
    for (const SharedFolder& left : queue_)
        sys::close(left.fd);
    if (failure_ != 0) return failure(failure_);
    return total_.load();
}

} // namespace

Result<uint64_t> sumItemSizesBelow(const std::string& folder, unsigned threads) {
    SizeWalk walk(threads == 0 ? 1 : threads);
    return walk.run(folder);
}

} // namespace platform
