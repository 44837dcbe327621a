// The tree copy, walked level by level in step on both sides, subtrees shared
// among the processors.
#include "platform/copy/TreeCopy.h"

#include "platform/copy/EntryCopy.h"
#include "platform/core/SystemCalls.h"
#include "platform/items/ItemIdentity.h"
#include "platform/process/FileSizeSignal.h"
#include "platform/walk/CopiedItems.h"
#include "platform/walk/FolderLevels.h"
#include "platform/walk/SubtreeSharing.h"

#include <cerrno>
#include <memory>

namespace platform {
namespace {

// Makes the folder `targetName` in `toFolder` for the source folder `name` of
// `fromFolder`, and enters both; the source folder is recorded, when a record
// is kept.
Status enterBoth(FolderLevels& from, FolderLevels& to, int fromFolder, const std::string& name, int toFolder,
                 const std::string& targetName, CopiedItems* record) {
    Descriptor source(sys::openat(fromFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.isOpen()) return lastFailure();
    struct stat st {};
    if (sys::fstat(source.fd(), &st) != 0) return lastFailure();
    // Writable by us while it fills; the source's permissions are given at the end.
    if (sys::mkdirat(toFolder, targetName.c_str(), 0700) != 0) {
        return errno == EEXIST ? takenTarget() : lastFailure();
    }
    Descriptor target(sys::openat(toFolder, targetName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.isOpen()) return lastFailure();
    struct stat made {};
    if (sys::fstat(target.fd(), &made) != 0) return lastFailure();
    if (Status entered = from.enter(std::move(source), st, name, true); !entered.ok()) return entered;
    // Once its entries are read: where a folder is known by its change time
    // (no birth time), a change before the reading is in the copy.
    if (record != nullptr) {
        if (Status recorded = record->recordFolder(from.fd()); !recorded.ok()) return recorded;
    }
    return to.enter(std::move(target), made, targetName, false);
}

// The descriptors a copy walk holds: a folder on each side for every open
// level, and besides those a source and a target folder being entered with the
// listing's own descriptor, or a file and its copy.
constexpr size_t kCopyPerLevel = 2;
constexpr size_t kCopyBesides = 3;

// One walk of a copy: from the top of its subtree (the two levels it was
// given) down and back; subfolders go to idle workers where there is more to
// do at their level, so that a chain is walked by one thread.
class CopyWalk {
public:
    CopyWalk(SubtreeSharing& sharing, const WalkPlan& plan, Keeping keeping, CopiedItems* record)
        : sharing_(sharing), plan_(plan), keeping_(keeping), record_(record), from_(plan.openLevels),
          to_(plan.openLevels) {}

    Status enterTop(int fromFolder, const std::string& name, int toFolder, const std::string& targetName) {
        return enterBoth(from_, to_, fromFolder, name, toFolder, targetName, record_);
    }

    // Copies everything below the levels entered; a failure is the answer.
    Status walk() {
        while (!sharing_.stopped()) {
            const ListedEntry* entry = from_.nextEntry();
            if (entry == nullptr) {
                // Last, so that the contents' arrival does not change the times.
                if (Status kept = keepAttributes(from_.fd(), to_.fd(), from_.status(), keeping_); !kept.ok()) {
                    return kept.belowTarget();
                }
                if (from_.depth() == 1) return success();
                if (Status left = from_.leave(); !left.ok()) return left;
                if (Status left = to_.leave(); !left.ok()) return left;
                continue;
            }
            const ListedEntry current = *entry;
            bool isFolder = false;
            struct stat st {};
            Status copied = copyEntryAt(from_.fd(), current.name.c_str(), to_.fd(), to_.status().st_dev,
                                        current.name.c_str(), current.type, keeping_, isFolder, st);
            if (copied.ok() && isFolder) {
                copied = from_.hasMoreEntries() && sharing_.reserve()
                             ? handOut(current.name)
                             : enterBoth(from_, to_, from_.fd(), current.name, to_.fd(), current.name, record_);
            } else if (copied.ok() && record_ != nullptr) {
                record_->record(st); // as the copy read it
            }
            if (!copied.ok()) return copied.belowTarget(); // only the top item counts as the target
        }
        return success(); // another walk failed: its failure is the answer
    }

private:
    // The subfolder made and entered by a walk of its own, on the worker kept for it.
    Status handOut(const std::string& name) {
        auto walk = std::make_shared<CopyWalk>(sharing_, plan_, keeping_, record_);
        if (Status entered = walk->enterTop(from_.fd(), name, to_.fd(), name); !entered.ok()) {
            sharing_.unreserve();
            return entered;
        }
        sharing_.hand([walk] {
            // This thread's own hold: a signal is held per thread.
            const FileSizeSignalHold hold;
            Status walked = hold.held() ? walk->walk() : lastFailure();
            if (!walked.ok()) walk->sharing_.fail(walked.belowTarget());
        });
        return success();
    }

    SubtreeSharing& sharing_;
    const WalkPlan plan_;
    const Keeping keeping_;
    CopiedItems* const record_; // nullptr: nothing recorded
    FolderLevels from_;
    FolderLevels to_;
};

Status copyFolderTree(int fromFolder, const std::string& name, int toFolder, const std::string& targetName,
                      Keeping keeping, CopiedItems* record) {
    // Held once for the whole tree rather than around each file.
    const FileSizeSignalHold hold;
    if (!hold.held()) return lastFailure();
    const WalkPlan plan = planWalks(kCopyPerLevel, kCopyBesides);
    SubtreeSharing sharing(plan.walkers);
    CopyWalk top(sharing, plan, keeping, record);
    // The top folder's own failure names the target; nothing was handed out yet.
    if (Status entered = top.enterTop(fromFolder, name, toFolder, targetName); !entered.ok()) return entered;
    if (Status walked = top.walk(); !walked.ok()) sharing.fail(walked);
    return sharing.finish();
}

} // namespace

Status copyItemInto(const ItemPlace& source, const Descriptor& folder, const std::string& name, Keeping keeping,
                    CopiedItems* record) {
    if (!source.folder.isOpen() || name.empty() || !folder.isOpen()) return failure(EINVAL);
    const std::string sourceName = entryName(source);
    struct stat folderStatus {};
    if (sys::fstat(folder.fd(), &folderStatus) != 0) return lastFailure();
    bool isFolder = false;
    struct stat st {};
    Status copied = copyEntryAt(source.folder.fd(), sourceName.c_str(), folder.fd(), folderStatus.st_dev, name.c_str(),
                                DT_UNKNOWN, keeping, isFolder, st);
    if (!copied.ok()) return copied;
    if (!isFolder) {
        if (record != nullptr) record->record(st);
        return copied;
    }
    // A folder copied into itself would never end. Only where the target lands
    // on disk counts: the walk never follows a link, so a link inside the source
    // that leads out of it is as good a way out as any.
    if (folderIsAtOrAbove(source, folder)) return failure(EINVAL);
    return copyFolderTree(source.folder.fd(), sourceName, folder.fd(), name, keeping, record);
}

} // namespace platform
