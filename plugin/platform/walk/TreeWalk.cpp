// The size walk, on the walker of tree copies and removals: the levels of a
// walk held in FolderLevels (a bounded number of descriptors open, the way back
// up through "..", checked), subtrees handed to idle threads through
// SubtreeSharing, within one budget of descriptors whatever the tree.
//
// Entries are streamed (FolderLevels::enterStreaming), so a folder of any size
// is summed without its names being kept. The first subfolder met in a folder
// is kept for the end of that folder and then entered in its place, so that a
// chain of folders is walked with one open level, and nothing to climb back
// through, whatever its length. Any other subfolder goes to an idle thread
// where there is one, or waits in a short queue for the next, and is walked at
// once otherwise.
//
// Never descends into a link: a link to a folder is measured, not walked.
#include "platform/walk/TreeWalk.h"

#include "platform/core/AnyLengthPath.h"
#include "platform/core/Descriptor.h"
#include "platform/core/SystemCalls.h"
#include "platform/walk/FolderLevels.h"
#include "platform/walk/SubtreeSharing.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The descriptors a size walk holds: a folder for every open level, and besides
// those a subfolder opened before it is entered or handed out.
constexpr size_t kSizePerLevel = 1;
constexpr size_t kSizeBesides = 1;
// Subfolders, open, that wait for the next idle thread: a thread that is done
// with a small folder takes the next at once instead of waiting until a walk
// meets one. Nobody waits for a piece but the end of the whole walk, so a piece
// that waits never holds another one up. Without them, a tree of 1,000 folders
// of 100 files took 1.1 times as long on 8 threads (a busy machine of 15 cores;
// medians of 21 alternating runs); twice as many gained nothing more.
constexpr size_t kSizeQueued = 8;

constexpr int kSubfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder that is gone or has been replaced by something else since it was seen
// has simply left the tree.
bool leftTheTree(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

// A subfolder kept for the end of its folder.
struct KeptFolder {
    std::string name;
    struct stat status;
};

// One walk of a size walk: everything below the top of its subtree is added to
// its sum, the top folder itself not.
class SizeWalk {
public:
    SizeWalk(SubtreeSharing& sharing, const WalkPlan& plan, std::atomic<uint64_t>& total)
        : sharing_(sharing), plan_(plan), total_(total), levels_(plan.openLevels) {}
    SizeWalk(const SizeWalk&) = delete;
    SizeWalk& operator=(const SizeWalk&) = delete;
    // What was summed counts, whether the walk ended or was stopped.
    ~SizeWalk() { total_.fetch_add(sum_, std::memory_order_relaxed); }

    void enterTop(Descriptor folder, const struct stat& st, std::string name) {
        levels_.enterStreaming(std::move(folder), st, std::move(name));
        kept_.emplace_back();
    }

    Status walk() {
        while (!sharing_.stopped()) {
            const ListedEntry* entry = levels_.nextEntry();
            if (entry == nullptr) {
                if (const int err = levels_.readError(); err != 0 && !leftTheTree(err)) return failure(err);
                if (Status ended = endLevel(); !ended.ok()) return ended;
                if (levels_.depth() == 0) return success();
                continue;
            }
            struct stat st {};
            if (sys::fstatat(levels_.fd(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone
            if (S_ISLNK(st.st_mode)) {
                struct stat target {};
                if (sys::fstatat(levels_.fd(), entry->name.c_str(), &target, 0) == 0)
                    sum_ += static_cast<uint64_t>(target.st_size);
                continue; // a broken link adds 0
            }
            sum_ += static_cast<uint64_t>(st.st_size);
            if (!S_ISDIR(st.st_mode)) continue;
            std::optional<KeptFolder>& kept = kept_.back();
            if (!kept) {
                kept = KeptFolder{entry->name, st};
                continue;
            }
            std::string name = entry->name;
            Descriptor folder(sys::openat(levels_.fd(), name.c_str(), kSubfolderFlags));
            if (!folder.isOpen()) {
                if (leftTheTree(errno)) continue;
                return lastFailure();
            }
            if (sharing_.reserve()) {
                handOut(std::move(folder), st, std::move(name));
            } else {
                levels_.enterStreaming(std::move(folder), st, std::move(name));
                kept_.emplace_back();
            }
        }
        return success(); // another walk failed: its failure is the answer
    }

private:
    // The deepest level's entries are all taken: its kept subfolder is entered
    // in its place, or the level is left (the top left: the walk is done).
    Status endLevel() {
        std::optional<KeptFolder> kept = std::move(kept_.back());
        kept_.back().reset();
        if (kept) {
            Descriptor folder(sys::openat(levels_.fd(), kept->name.c_str(), kSubfolderFlags));
            if (folder.isOpen()) {
                levels_.replaceStreaming(std::move(folder), kept->status, std::move(kept->name));
                return success();
            }
            if (!leftTheTree(errno)) return lastFailure();
        }
        kept_.pop_back();
        return levels_.leave();
    }

    // The subfolder, open, walked by a walk of its own on the worker kept for it.
    void handOut(Descriptor folder, const struct stat& st, std::string name) {
        auto walk = std::make_shared<SizeWalk>(sharing_, plan_, total_);
        walk->enterTop(std::move(folder), st, std::move(name));
        sharing_.hand([walk] {
            if (Status walked = walk->walk(); !walked.ok()) walk->sharing_.fail(walked);
        });
    }

    SubtreeSharing& sharing_;
    const WalkPlan plan_;
    std::atomic<uint64_t>& total_;
    FolderLevels levels_;
    std::vector<std::optional<KeptFolder>> kept_; // one a level, in step with levels_
    uint64_t sum_ = 0;
};

// The folder at the path, open for reading; the path may lead through links.
Descriptor openTop(const std::string& path) {
    const AnchoredPath anchored(path);
    if (!anchored.ok()) {
        errno = anchored.error();
        return {};
    }
    return Descriptor(sys::openat(anchored.folder(), anchored.rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

Result<uint64_t> sumItemSizesBelow(const std::string& folder, unsigned threads) {
    // The top folder may be given through a link; below it links are never walked.
    Descriptor top = openTop(folder);
    struct stat st {};
    if (!top.isOpen() || sys::fstat(top.fd(), &st) != 0) return lastFailure();
    const WalkPlan plan = planWalks(kSizePerLevel, kSizeBesides, threads, kSizeQueued);
    std::atomic<uint64_t> total{0};
    SubtreeSharing sharing(plan.walkers, plan.queued);
    {
        SizeWalk walk(sharing, plan, total);
        walk.enterTop(std::move(top), st, {});
        if (Status walked = walk.walk(); !walked.ok()) sharing.fail(walked);
    } // its descriptors closed, its sum added
    if (Status finished = sharing.finish(); !finished.ok()) return finished;
    return total.load();
}

} // namespace platform
