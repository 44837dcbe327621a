// The size walk. Each thread streams one folder at a time with readdir and one
// status call per entry (two for a link). A subfolder goes to a small shared queue
// when the queue has room, so that idle threads can take it; otherwise the thread
// descends into it at once, holding the open parent. Memory is thus bounded by the
// queue, the threads and the depth of the tree, never by its number of items.
// Never descends into a link: a link to a folder is measured, not walked.
#include "platform/TreeWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Folders waiting for a thread. Small: the queue only has to keep the threads fed.
constexpr size_t kQueueCapacity = 256;
// Open folders one thread may hold while it descends; deeper folders go to the
// queue whatever its length, so that a deep tree cannot use up the descriptors.
constexpr int kMostHeldLevels = 32;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A folder that is gone or has been replaced by something else since it was seen
// has simply left the tree.
bool leftTheTree(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

class SizeWalk {
public:
    explicit SizeWalk(std::string top) { pending_.push_back(std::move(top)); }

    TreeSizeOutcome run(unsigned threads) {
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // fewer threads, same answer
            }
        }
        work();
        for (auto& helper : helpers) helper.join();
        if (failure_ != 0) return TreeSizeOutcome{false, 0, std::strerror(failure_)};
        return TreeSizeOutcome{true, total_.load(), {}};
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopped_ || !pending_.empty() || busy_ == 0; });
            if (stopped_ || pending_.empty()) return; // failed, or nothing left anywhere
            std::string path = std::move(pending_.front());
            pending_.pop_front();
            const bool isTop = !topTaken_;
            topTaken_ = true;
            ++busy_;
            lock.unlock();
            walkQueued(path, isTop);
            lock.lock();
            --busy_;
            if (busy_ == 0 && pending_.empty()) changed_.notify_all();
        }
    }

    void walkQueued(std::string& path, bool isTop) {
        // The top folder may be given through a link; below it links are never walked.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isTop ? 0 : O_NOFOLLOW);
        const int fd = ::open(path.c_str(), flags);
        if (fd < 0) {
            if (isTop || !leftTheTree(errno)) fail(errno);
            return;
        }
        walkFolder(fd, path, 0);
    }

    // Streams one folder; takes ownership of `fd`. `path` is the folder's path, kept
    // only to name subfolders handed to the queue.
    void walkFolder(int fd, std::string& path, int depth) {
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            fail(errno);
            ::close(fd);
            return;
        }
        uint64_t sum = 0;
        while (!stopped()) {
            errno = 0;
            const struct dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno != 0 && !leftTheTree(errno)) fail(errno);
                break;
            }
            if (isDotOrDotDot(entry->d_name)) continue;
            struct stat st {};
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone: adds 0
            if (S_ISLNK(st.st_mode)) {
                struct stat target {};
                if (::fstatat(fd, entry->d_name, &target, 0) == 0) sum += static_cast<uint64_t>(target.st_size);
                continue;
            }
            sum += static_cast<uint64_t>(st.st_size);
            if (S_ISDIR(st.st_mode)) descend(fd, entry->d_name, path, depth);
        }
        total_.fetch_add(sum, std::memory_order_relaxed);
        ::closedir(dir);
    }

    void descend(int parentFd, const char* name, std::string& parentPath, int depth) {
        const size_t parentLength = parentPath.size();
        parentPath.append("/").append(name);
        if (!offer(parentPath, depth + 1 >= kMostHeldLevels)) {
            const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                walkFolder(fd, parentPath, depth + 1);
            } else if (!leftTheTree(errno)) {
                fail(errno);
            }
        }
        parentPath.resize(parentLength);
    }

    // Hands the folder to the queue when there is room (or when it must go there).
    bool offer(const std::string& path, bool mustQueue) {
        std::lock_guard lock(mutex_);
        if (!mustQueue && pending_.size() >= kQueueCapacity) return false;
        pending_.push_back(path);
        changed_.notify_one();
        return true;
    }

    void fail(int err) {
        std::lock_guard lock(mutex_);
        if (failure_ == 0) failure_ = err;
        stopped_ = true;
        stopFlag_.store(true, std::memory_order_relaxed);
        changed_.notify_all();
    }

    bool stopped() const { return stopFlag_.load(std::memory_order_relaxed); }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> pending_;
    unsigned busy_ = 0;
    bool topTaken_ = false;
    bool stopped_ = false;
    int failure_ = 0;
    std::atomic<bool> stopFlag_{false};
    std::atomic<uint64_t> total_{0};
};

} // namespace

TreeSizeOutcome sumItemSizesBelow(const std::string& folder, unsigned threads) {
    SizeWalk walk(folder);
    return walk.run(threads == 0 ? 1 : threads);
}

} // namespace platform
