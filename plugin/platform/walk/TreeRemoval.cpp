// Tree removal, subtrees shared among the processors, and the removal test,
// walked level by level.
#include "platform/walk/TreeRemoval.h"
#include "platform/text/ItemPaths.h"

#include "platform/core/SystemCalls.h"
#include "platform/walk/CopiedItems.h"
#include "platform/walk/FolderLevels.h"
#include "platform/walk/SubtreeSharing.h"

#include <atomic>
#include <cerrno>
#include <memory>

namespace platform {
namespace {

// The folder `name` of `parent`, opened for walking, with its status.
Status openChildFolder(int parent, const std::string& name, Descriptor& folder, struct stat& st) {
    folder = Descriptor(sys::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) return lastFailure();
    if (sys::fstat(folder.fd(), &st) != 0) return lastFailure();
    return success();
}

Status enterChild(FolderLevels& levels, int parent, const std::string& name) {
    Descriptor folder;
    struct stat st {};
    if (Status opened = openChildFolder(parent, name, folder, st); !opened.ok()) return opened;
    return levels.enter(std::move(folder), st, name, true);
}

// The descriptors a removal walk holds: a folder for every open level, and
// besides those a folder being entered with the listing's own descriptor.
constexpr size_t kRemovalPerLevel = 1;
constexpr size_t kRemovalBesides = 2;

// What goes in one removal, shared by its walks. With a record of what a copy
// read, only what it holds unchanged goes: every other entry is kept, and so
// is every folder that is not the one copied or that still holds an entry
// (kept, or arrived during the removal).
//
// Judged against the record rather than against the copy at the target: the
// source's own status is exact, the copy's times are only what the target file
// system keeps of them. Between the test of an entry and its unlink a program
// could still put another item under its name: no system call removes a name
// only while it names a given inode, so that instant is the one left open.
struct RemovalRule {
    const CopiedItems* copied = nullptr; // nullptr: everything goes
    std::atomic<bool> kept{false};       // something was kept
    bool workTree = false;               // folders are made their owner's to empty (removeWorkTreeAt)
};

// The folder `name` of `parent` opened for walking as openChildFolder opens
// it, and then its owner's to list, enter and empty. A folder that cannot be
// opened for its mode is given the owner's permissions by name first: the
// work tree lies in a folder of this process's own that no one else enters,
// so the name is the folder the walk met.
Status openWorkFolder(int parent, const std::string& name, Descriptor& folder, struct stat& st) {
    Status opened = openChildFolder(parent, name, folder, st);
    if (!opened.ok() && opened.code() == std::errc::permission_denied) {
        if (sys::fchmodat(parent, name.c_str(), S_IRWXU, 0) != 0) return opened;
        opened = openChildFolder(parent, name, folder, st);
    }
    if (!opened.ok()) return opened;
    if ((st.st_mode & S_IRWXU) != S_IRWXU && sys::fchmod(folder.fd(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return lastFailure();
    return success();
}

// Removes the emptied folder `name` of `parent`. Under a record, a folder that
// still holds entries (something arrived meanwhile) stays, as does its parent,
// which `parentKept` says.
Status removeEmptied(int parent, const std::string& name, RemovalRule& rule, bool& parentKept) {
    if (sys::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) return success();
    if (rule.copied == nullptr || (errno != ENOTEMPTY && errno != EEXIST)) return lastFailure();
    rule.kept.store(true, std::memory_order_relaxed);
    parentKept = true;
    return success();
}

// One walk of a removal: everything below the top of its subtree goes, the top
// folder itself stays for the walk above it. Subfolders go to idle workers
// where there is more to do at their level (so that a chain is walked by one
// thread); a level waits for the pieces it handed out before it removes their
// folders and goes itself.
class RemovalWalk {
public:
    RemovalWalk(SubtreeSharing& sharing, const WalkPlan& plan, RemovalRule& rule)
        : sharing_(sharing), plan_(plan), rule_(rule), levels_(plan.openLevels) {}

    Status enterTop(int parent, const std::string& name) { return enter(parent, name); }

    // Whether the top folder must stay once the walk is done (a record kept something in it).
    bool topKept() const { return topKept_; }

    Status walk() {
        while (!sharing_.stopped()) {
            const ListedEntry* entry = levels_.nextEntry();
            if (entry == nullptr) {
                if (Status handedGone = removeHandedOut(); !handedGone.ok() || sharing_.stopped()) return handedGone;
                const bool keepDone = handed_.back().kept;
                handed_.pop_back();
                if (levels_.depth() == 1) {
                    topKept_ = keepDone;
                    return success();
                }
                const std::string done = levels_.name();
                if (Status left = levels_.leave(); !left.ok()) return left;
                bool& parentKept = handed_.back().kept;
                if (keepDone) {
                    parentKept = true;
                    continue;
                }
                if (Status gone = removeEmptied(levels_.fd(), done, rule_, parentKept); !gone.ok()) return gone;
                continue;
            }
            const ListedEntry current = *entry;
            bool isFolder = current.type == DT_DIR;
            if (!isFolder && rule_.copied != nullptr) {
                struct stat st {};
                if (sys::fstatat(levels_.fd(), current.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) continue; // taken away meanwhile: nothing left to keep or remove
                    return lastFailure();
                }
                isFolder = S_ISDIR(st.st_mode);
                if (!isFolder && !rule_.copied->holds(st)) {
                    keep();
                    continue;
                }
            }
            if (!isFolder) {
                if (sys::unlinkat(levels_.fd(), current.name.c_str(), 0) == 0) continue;
                const int code = errno;
                // The listing did not tell the entry's kind, and it is a folder.
                struct stat st {};
                isFolder = current.type == DT_UNKNOWN && (code == EISDIR || code == EPERM) &&
                           sys::fstatat(levels_.fd(), current.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISDIR(st.st_mode);
                if (!isFolder) return failure(code);
            }
            Status entered = levels_.hasMoreEntries() && sharing_.reserve() ? handOut(current.name)
                                                                            : enter(levels_.fd(), current.name);
            if (!entered.ok()) return entered;
        }
        return success(); // another walk failed: its failure is the answer
    }

private:
    // A level's state: the subfolders handed out at it with their count of
    // pieces still at work, and whether the level's folder must stay.
    struct HandedOut {
        std::shared_ptr<HandedPieces> pieces;
        std::vector<std::string> names;
        std::vector<std::shared_ptr<RemovalWalk>> walks; // in step with names
        bool kept = false;
    };

    Status enter(int parent, const std::string& name) {
        Descriptor folder;
        struct stat st {};
        if (Status opened =
                rule_.workTree ? openWorkFolder(parent, name, folder, st) : openChildFolder(parent, name, folder, st);
            !opened.ok())
            return opened;
        if (Status entered = levels_.enter(std::move(folder), st, name, true); !entered.ok()) return entered;
        handed_.emplace_back();
        if (rule_.copied == nullptr) return success();
        // Not the folder copied (one made anew under its name): it stays, and
        // its entries are judged one by one.
        const Result<bool> copied = rule_.copied->holdsFolder(levels_.fd());
        if (!copied.ok()) return copied.status();
        if (!*copied) keep();
        return success();
    }

    // The deepest level's folder stays.
    void keep() {
        rule_.kept.store(true, std::memory_order_relaxed);
        handed_.back().kept = true;
    }

    // The subfolder emptied by a walk of its own, on the worker kept for it.
    Status handOut(const std::string& name) {
        auto walk = std::make_shared<RemovalWalk>(sharing_, plan_, rule_);
        if (Status entered = walk->enterTop(levels_.fd(), name); !entered.ok()) {
            sharing_.unreserve();
            return entered;
        }
        HandedOut& here = handed_.back();
        if (!here.pieces) here.pieces = std::make_shared<HandedPieces>();
        here.names.push_back(name);
        here.walks.push_back(walk);
        here.pieces->add();
        sharing_.hand([walk, pieces = here.pieces] {
            const Status walked = walk->walk();
            if (!walked.ok()) walk->sharing_.fail(walked);
            walk->levels_ = FolderLevels(); // its descriptors go before the level above goes on
            pieces->done();
        });
        return success();
    }

    // The folders handed out at the deepest level, once they are empty.
    Status removeHandedOut() {
        HandedOut& here = handed_.back();
        if (!here.pieces) return success();
        here.pieces->wait();
        if (sharing_.stopped()) return success();
        for (size_t i = 0; i < here.names.size(); ++i) {
            if (here.walks[i]->topKept()) {
                here.kept = true;
                continue;
            }
            if (Status gone = removeEmptied(levels_.fd(), here.names[i], rule_, here.kept); !gone.ok()) return gone;
        }
        return success();
    }

    SubtreeSharing& sharing_;
    const WalkPlan plan_;
    RemovalRule& rule_;
    FolderLevels levels_;
    std::vector<HandedOut> handed_; // one a level, in step with levels_
    bool topKept_ = false;
};

// Removes the folder `name` of `parent` after everything in it.
Status removeFolderTree(int parent, const std::string& name, RemovalRule& rule) {
    const WalkPlan plan = planWalks(kRemovalPerLevel, kRemovalBesides);
    SubtreeSharing sharing(plan.walkers);
    bool kept = false;
    {
        RemovalWalk top(sharing, plan, rule);
        if (Status entered = top.enterTop(parent, name); !entered.ok()) return entered;
        if (Status walked = top.walk(); !walked.ok()) sharing.fail(walked);
        kept = top.topKept();
    } // its descriptors closed before the folder goes
    if (Status finished = sharing.finish(); !finished.ok()) return finished;
    if (kept) return success();
    bool unused = false;
    return removeEmptied(parent, name, rule, unused);
}

Status removeAt(int folder, const std::string& name, RemovalRule& rule) {
    struct stat st {};
    if (sys::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
    if (!S_ISDIR(st.st_mode)) {
        if (rule.copied != nullptr && !rule.copied->holds(st)) {
            rule.kept.store(true, std::memory_order_relaxed);
            return success();
        }
        if (sys::unlinkat(folder, name.c_str(), 0) != 0) return lastFailure();
        return success();
    }
    return removeFolderTree(folder, name, rule);
}

Status removeAt(int folder, const std::string& name) {
    RemovalRule everything;
    return removeAt(folder, name, everything);
}

// A sticky folder lets only the owner of an entry, the owner of the folder or
// a privileged process remove the entry.
bool stickyForbids(const struct stat& folder, const struct stat& entry) {
    const uid_t me = sys::geteuid();
    return (folder.st_mode & S_ISVTX) != 0 && me != 0 && me != entry.st_uid && me != folder.st_uid;
}

// Whether everything in the folder `name` of `parent` may be taken out.
Status checkFolderContents(int parent, const std::string& name) {
    FolderLevels levels;
    if (Status entered = enterChild(levels, parent, name); !entered.ok()) return entered;
    // An empty folder goes with its parent's permission alone; one with entries
    // must let them be taken out. Tested at a level's first entry.
    std::vector<bool> tested{false};
    while (true) {
        const ListedEntry* entry = levels.nextEntry();
        if (entry == nullptr) {
            if (levels.depth() == 1) return success();
            if (Status left = levels.leave(); !left.ok()) return left;
            tested.pop_back();
            continue;
        }
        const ListedEntry current = *entry;
        if (!tested.back()) {
            if (sys::faccessat(levels.fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) return lastFailure();
            tested.back() = true;
        }
        const bool sticky = (levels.status().st_mode & S_ISVTX) != 0;
        if (!sticky && current.type != DT_DIR && current.type != DT_UNKNOWN) continue;
        struct stat st {};
        if (sys::fstatat(levels.fd(), current.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
        if (stickyForbids(levels.status(), st)) return failure(EPERM);
        if (!S_ISDIR(st.st_mode)) continue;
        if (Status entered = enterChild(levels, levels.fd(), current.name); !entered.ok()) return entered;
        tested.push_back(false);
    }
}

Status checkAt(int folder, const std::string& name) {
    struct stat st {};
    if (sys::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
    if (sys::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return lastFailure();
    struct stat folderStat {};
    if (sys::fstatat(folder, ".", &folderStat, 0) == 0 && stickyForbids(folderStat, st)) return failure(EPERM);
    if (S_ISDIR(st.st_mode)) return checkFolderContents(folder, name);
    return success();
}

} // namespace

Status removeItem(const std::string& path) {
    if (namesNoFile(path)) return failure(EINVAL);
    // The place's own name is removed, never where a trailing separator would
    // lead: a link to a folder goes, the folder stays.
    const Result<ItemPlace> place = openPlaceOf(path);
    if (!place.ok()) return place.status();
    return removeItemAt(*place);
}

Status removeItemAt(const Descriptor& folder, const std::string& name) { return removeAt(folder.fd(), name); }

Status removeWorkTreeAt(const Descriptor& folder, const std::string& name) {
    RemovalRule workTree;
    workTree.workTree = true;
    return removeAt(folder.fd(), name, workTree);
}

Status removeOwnItemAt(const Descriptor& folder, const std::string& name) {
    Status removed = removeItemAt(folder, name);
    if (removed.ok()) return removed;
    return removeItemAt(folder, name);
}

Status removeItemAt(const ItemPlace& place) {
    if (place.isRoot) return failure(EBUSY);
    if (!place.folder.isOpen()) return failure(EINVAL);
    if (place.name == "." || place.name == "..") return failure(EINVAL);
    return removeAt(place.folder.fd(), place.name);
}

Status removeCopiedItemAt(const ItemPlace& place, const CopiedItems& copied) {
    if (place.isRoot) return failure(EBUSY);
    if (!place.folder.isOpen()) return failure(EINVAL);
    if (place.name == "." || place.name == "..") return failure(EINVAL);
    RemovalRule rule;
    rule.copied = &copied;
    if (Status removed = removeAt(place.folder.fd(), place.name, rule); !removed.ok()) return removed;
    return rule.kept.load(std::memory_order_relaxed) ? sourceChanged() : success();
}

Status checkRemovableAt(const Descriptor& folder, const std::string& name) { return checkAt(folder.fd(), name); }

Status checkRemovableAt(const ItemPlace& place) {
    if (place.isRoot) return failure(EBUSY);
    if (!place.folder.isOpen()) return failure(EINVAL);
    return checkAt(place.folder.fd(), place.name);
}

} // namespace platform
