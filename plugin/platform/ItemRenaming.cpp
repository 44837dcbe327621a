// Renames in their three forms, with the fallbacks of file systems that lack
// the newer ones.
#include "platform/ItemRenaming.h"

#include "platform/SystemCalls.h"
#include "platform/WorkNames.h"

#include <cerrno>

namespace platform {
namespace {

unsigned flagsOf(RenameMode mode) {
    switch (mode) {
    case RenameMode::NoReplace:
        return RENAME_NOREPLACE;
    case RenameMode::Exchange:
        return RENAME_EXCHANGE;
    case RenameMode::Replace:
        break;
    }
    return 0;
}

bool isFolderAt(const ItemPlace& place) {
    struct stat st {};
    return sys::fstatat(place.folder.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The old item set aside and the new one renamed in, for file systems without
// RENAME_EXCHANGE: the target is missing for a moment there.
Result<Replacement> replaceBySettingAside(const ItemPlace& target, const std::string& hiddenName) {
    Replacement replacement;
    const Status aside = renameToHiddenName(target.folder, entryName(target), target.folder, replacement.oldName);
    if (!aside.ok()) return aside;
    const Status renamed =
        renameEntry(target.folder, hiddenName, target.folder, entryName(target), RenameMode::NoReplace);
    if (!renamed.ok()) {
        renameEntry(target.folder, replacement.oldName, target.folder, entryName(target), RenameMode::NoReplace);
        return renamed;
    }
    return replacement;
}

} // namespace

Status renameEntry(const Descriptor& fromFolder, const std::string& from, const Descriptor& toFolder,
                   const std::string& to, RenameMode mode) {
    if (sys::renameat2(fromFolder.fd(), from.c_str(), toFolder.fd(), to.c_str(), flagsOf(mode)) == 0) {
        return success();
    }
    if (errno == EEXIST || (mode == RenameMode::NoReplace && errno == ENOTEMPTY)) return takenTarget();
    if (errno != EINVAL || mode != RenameMode::NoReplace) return lastFailure();
    // File systems without the no-replace form (network file systems, some
    // FUSE ones) also answer EINVAL; there a test just before the rename is
    // the best that can be done.
    struct stat st {};
    if (sys::fstatat(toFolder.fd(), to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return takenTarget();
    if (errno != ENOENT) return lastFailure();
    if (sys::renameat2(fromFolder.fd(), from.c_str(), toFolder.fd(), to.c_str(), 0) == 0) return success();
    return lastFailure();
}

Status renameToHiddenName(const Descriptor& fromFolder, const std::string& from, const Descriptor& folder,
                          std::string& hiddenName) {
    Status renamed = failure(EEXIST);
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        hiddenName = hiddenWorkName();
        renamed = renameEntry(fromFolder, from, folder, hiddenName, RenameMode::NoReplace);
        if (renamed.ok() || !renamed.targetExists()) return renamed;
    }
    return renamed;
}

Result<Replacement> replaceWithHidden(const ItemPlace& target, const std::string& hiddenName, bool keepOld) {
    if (!keepOld && !isFolderAt(target)) {
        // A file, link or special item goes in the same step as the new one comes.
        const Status replaced =
            renameEntry(target.folder, hiddenName, target.folder, entryName(target), RenameMode::Replace);
        if (replaced.ok()) return Replacement{};
        if (replaced.code() != std::errc::is_a_directory) return replaced;
        // It became a folder meanwhile: swapped like one.
    }
    const Status exchanged =
        renameEntry(target.folder, hiddenName, target.folder, entryName(target), RenameMode::Exchange);
    if (exchanged.ok()) return Replacement{hiddenName, true};
    if (exchanged.code() != std::errc::invalid_argument) return exchanged;
    return replaceBySettingAside(target, hiddenName);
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
