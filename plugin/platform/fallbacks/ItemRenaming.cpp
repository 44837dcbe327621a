// Renames in their three forms, with the fallbacks of file systems that lack
// the newer ones.
#include "platform/fallbacks/ItemRenaming.h"

#include "platform/core/SystemCalls.h"
#include "platform/fallbacks/FileSystemCapabilities.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/work/FreshWorkNames.h"

#include <cerrno>

namespace platform {
namespace {

bool isFolderAt(const ItemPlace& place) {
    struct stat st {};
    return sys::fstatat(place.folder.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// How a file system says it makes no hard links (exFAT, FAT, many FUSE and
// network ones), or none for this item.
bool linksRefused(int code) {
    return code == EPERM || code == EOPNOTSUPP || code == ENOTSUP || code == EMLINK || code == ENOSYS;
}

// The new name reserved by an item made there exclusively, and the entry
// renamed over it: a file over a placeholder file, a folder over an empty
// placeholder folder. Only the placeholder itself is ever taken away again.
Status renameOverPlaceholder(int fromFolder, const char* from, int toFolder, const char* to, bool folder) {
    if (folder) {
        if (sys::mkdirat(toFolder, to, 0700) != 0) return errno == EEXIST ? takenTarget() : lastFailure();
    } else {
        Descriptor placeholder(sys::openat(toFolder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!placeholder.isOpen()) return errno == EEXIST ? takenTarget() : lastFailure();
    }
    struct stat reserved {};
    const bool known = sys::fstatat(toFolder, to, &reserved, AT_SYMLINK_NOFOLLOW) == 0;
    if (sys::renameat2(fromFolder, from, toFolder, to, 0) == 0) return success();
    Status failed = lastFailure();
    struct stat now {};
    if (known && sys::fstatat(toFolder, to, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == reserved.st_dev &&
        now.st_ino == reserved.st_ino) {
        sys::unlinkat(toFolder, to, folder ? AT_REMOVEDIR : 0);
    }
    return failed;
}

// The no-replace form without RENAME_NOREPLACE: a hard link at the new name
// (which never replaces anything) and the old name removed; for a folder, or
// where hard links are refused too, a placeholder.
Status renameNoReplaceByOtherMeans(int fromFolder, const char* from, int toFolder, const char* to) {
    struct stat st {};
    if (sys::fstatat(fromFolder, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
    // Across file systems nothing is made at the new name: the caller copies.
    struct stat there {};
    if (sys::fstat(toFolder, &there) != 0) return lastFailure();
    if (there.st_dev != st.st_dev) return failure(EXDEV);
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && mayOffer(toFolder, Capability::HardLinks)) {
        if (sys::linkat(fromFolder, from, toFolder, to, 0) == 0) {
            if (sys::unlinkat(fromFolder, from, 0) == 0) return success();
            // The item stays under its old name alone.
            Status failed = lastFailure();
            sys::unlinkat(toFolder, to, 0);
            return failed;
        }
        if (errno == EEXIST) return takenTarget();
        if (!linksRefused(errno)) return lastFailure();
        noteRefusal(toFolder, Capability::HardLinks);
    }
    return renameOverPlaceholder(fromFolder, from, toFolder, to, folder);
}

Status renameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
    if (mayOffer(toFolder, Capability::NoReplaceRename)) {
        if (sys::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return success();
        if (errno == EEXIST || errno == ENOTEMPTY) return takenTarget();
        if (errno != EINVAL) return lastFailure();
        // EINVAL: the flag is refused, or a folder is to go into itself, which
        // the other means answer with EINVAL again: only then is it no refusal.
        Status renamed = renameNoReplaceByOtherMeans(fromFolder, from, toFolder, to);
        if (renamed.code() != std::errc::invalid_argument) noteRefusal(toFolder, Capability::NoReplaceRename);
        return renamed;
    }
    return renameNoReplaceByOtherMeans(fromFolder, from, toFolder, to);
}

Status renameExchange(int fromFolder, const char* from, int toFolder, const char* to) {
    if (!mayOffer(toFolder, Capability::ExchangeRename)) return failure(EINVAL);
    if (sys::renameat2(fromFolder, from, toFolder, to, RENAME_EXCHANGE) == 0) return success();
    // Between two entries that exist, EINVAL only says the flag is refused.
    // overlayfs answers EXDEV for a folder of its lower layer alone: that is
    // the item's, not the file system's.
    if (errno == EINVAL) noteRefusal(toFolder, Capability::ExchangeRename);
    return lastFailure();
}

// Renames the entry to a fresh name that `draw` makes; the name chosen.
Status renameToFreshName(const Descriptor& fromFolder, const std::string& from, const Descriptor& folder,
                         std::string& name, std::string (*draw)()) {
    Status renamed = failure(EEXIST);
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        name = draw();
        renamed = renameEntry(fromFolder, from, folder, name, RenameMode::NoReplace);
        if (renamed.ok() || !renamed.targetExists()) return renamed;
    }
    return renamed;
}

// The old item set aside and the new one renamed in, for file systems without
// RENAME_EXCHANGE: the target is missing for a moment there. The old item is
// held, not merely hidden: were the call killed before the new item came, a
// later call must not take it for finished work. Where the old item
// cannot be renamed at all (overlayfs, a folder of the lower layer), it is
// removed, and the new one, complete and on disk, takes its name.
Result<Replacement> replaceBySettingAside(const Descriptor& newFolder, const std::string& newName,
                                          const ItemPlace& target) {
    const std::string targetName = entryName(target);
    Replacement replacement;
    const Status aside = renameToFreshName(target.folder, targetName, target.folder, replacement.oldName, heldWorkName);
    if (aside.ok()) {
        const Status renamed = renameEntry(newFolder, newName, target.folder, targetName, RenameMode::NoReplace);
        if (renamed.ok()) return replacement;
        // Given back at once; a failure here leaves it under its hidden name,
        // where a later call finds it.
        (void)renameEntry(target.folder, replacement.oldName, target.folder, targetName, RenameMode::NoReplace);
        return renamed;
    }
    if (!aside.crossDevice()) return aside;
    if (Status removed = removeItemAt(target.folder, targetName); !removed.ok()) return removed;
    if (Status renamed = renameEntry(newFolder, newName, target.folder, targetName, RenameMode::NoReplace);
        !renamed.ok()) {
        return renamed;
    }
    return Replacement{{}, false, true};
}

} // namespace

Status renameEntryAt(int fromFolder, const char* from, int toFolder, const char* to, RenameMode mode) {
    switch (mode) {
    case RenameMode::NoReplace:
        return renameNoReplace(fromFolder, from, toFolder, to);
    case RenameMode::Exchange:
        return renameExchange(fromFolder, from, toFolder, to);
    case RenameMode::Replace:
        break;
    }
    if (sys::renameat2(fromFolder, from, toFolder, to, 0) == 0) return success();
    return lastFailure();
}

Status renameEntry(const Descriptor& fromFolder, const std::string& from, const Descriptor& toFolder,
                   const std::string& to, RenameMode mode) {
    return renameEntryAt(fromFolder.fd(), from.c_str(), toFolder.fd(), to.c_str(), mode);
}

Status renameToHiddenName(const Descriptor& fromFolder, const std::string& from, const Descriptor& folder,
                          std::string& hiddenName) {
    return renameToFreshName(fromFolder, from, folder, hiddenName, hiddenWorkName);
}

Result<Replacement> replaceEntry(const Descriptor& newFolder, const std::string& newName, const ItemPlace& target,
                                 bool keepOld) {
    const std::string targetName = entryName(target);
    if (!keepOld && !isFolderAt(target)) {
        // A file, link or special item goes in the same step as the new one comes.
        const Status replaced = renameEntry(newFolder, newName, target.folder, targetName, RenameMode::Replace);
        if (replaced.ok()) return Replacement{};
        if (replaced.code() != std::errc::is_a_directory) return replaced;
        // It became a folder meanwhile: swapped like one.
    }
    const Status exchanged = renameEntry(newFolder, newName, target.folder, targetName, RenameMode::Exchange);
    if (exchanged.ok()) return Replacement{{}, true, false};
    // Refused by the file system (EINVAL, overlayfs' EXDEV), or, for a folder
    // that would change parents, by its own permissions (its ".." would change):
    // renamed within its own folder instead.
    const bool refused = exchanged.code() == std::errc::invalid_argument || exchanged.crossDevice() ||
                         exchanged.code() == std::errc::permission_denied ||
                         exchanged.code() == std::errc::operation_not_permitted;
    if (!refused) return exchanged;
    return replaceBySettingAside(newFolder, newName, target);
}

Result<Replacement> replaceWithHidden(const ItemPlace& target, const std::string& hiddenName, bool keepOld) {
    Result<Replacement> replaced = replaceEntry(target.folder, hiddenName, target, keepOld);
    if (replaced.ok() && replaced->exchanged) replaced->oldName = hiddenName;
    return replaced;
}

Status putBack(const ItemPlace& target, const Replacement& replacement, std::string& newItemName) {
    if (replacement.oldName.empty()) return failure(EINVAL);
    if (replacement.exchanged) {
        newItemName = replacement.oldName;
        return renameEntry(target.folder, replacement.oldName, target.folder, entryName(target), RenameMode::Exchange);
    }
    Status aside = renameToHiddenName(target.folder, entryName(target), target.folder, newItemName);
    if (!aside.ok()) return aside;
    return renameEntry(target.folder, replacement.oldName, target.folder, entryName(target), RenameMode::NoReplace);
}

} // namespace platform
