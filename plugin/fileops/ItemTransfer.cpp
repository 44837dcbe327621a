// The copy and move protocol: make the new item beside the target, put it in
// place in one step, remove what it replaced last, and undo in reverse order.
#include "fileops/ItemTransfer.h"

#include <cerrno>

namespace {

using platform::FileOutcome;
using platform::ItemPlace;

// Before anything is made: an old target that could not be removed at the end
// fails the call now, while nothing has changed.
FileOutcome checkOldTarget(const ItemPlace& target, bool replace) {
    if (!replace || !platform::placeTaken(target)) return {};
    return platform::checkRemovableAt(target.folder, target.name);
}

// Puts a made copy at the target in place of the item there: its data on disk
// first, then one rename. With `keepOld`, the old item stays under a hidden name
// (the replacement's oldName) for the caller to remove or put back.
platform::Replacement replaceWith(platform::PendingCopy& copy, const ItemPlace& target, bool keepOld) {
    platform::Replacement replacement;
    replacement.outcome = copy.makeDurable();
    if (replacement.outcome.ok) replacement.outcome = copy.hide();
    if (!replacement.outcome.ok) return replacement;
    replacement = platform::replaceWithHidden(target, copy.hiddenName(), keepOld);
    if (replacement.outcome.ok) copy.release(); // the new item stands at the target
    return replacement;
}

// Removes an item of ours under a hidden name. A removal that fails part of the
// way (an interrupted call, a moment's shortage) is taken up once more, so that
// nothing hidden is left behind by a passing fault.
FileOutcome removeHidden(const platform::Descriptor& folder, const std::string& name) {
    const FileOutcome removed = platform::removeItemAt(folder, name);
    if (removed.ok) return removed;
    return platform::removeItemAt(folder, name);
}

// Removes the old item that a replacement kept aside, now that the new one stays.
FileOutcome finish(const ItemPlace& target, const platform::Replacement& replacement) {
    if (replacement.oldName.empty()) return {};
    return removeHidden(target.folder, replacement.oldName);
}

// Takes a placed copy away again: the old item back at the target when one was
// kept, else the target emptied; the copy goes.
void takeBack(const ItemPlace& target, const platform::Replacement& replacement) {
    std::string copyName;
    const FileOutcome undone =
        replacement.oldName.empty()
            ? platform::renameToHiddenName(target.folder, platform::entryName(target), target.folder, copyName)
            : platform::putBack(target, replacement, copyName);
    if (undone.ok) removeHidden(target.folder, copyName);
}

// The new item's name on disk too, before the source goes.
FileOutcome makePlacementDurable(const ItemPlace& target, bool isFolder) {
    return isFolder ? platform::syncFileSystemOf(target.folder) : platform::syncFolder(target.folder);
}

// A move between file systems: copy, put the copy in place, make it durable,
// remove the source.
FileOutcome moveAcross(const std::string& source, const ItemPlace& target, bool replace) {
    // Tested before anything is copied, so that the move does not stop with
    // the source half removed.
    if (FileOutcome checked = platform::checkRemovable(source); !checked.ok) return checked;

    platform::PendingCopy copy;
    if (FileOutcome made = copy.make(source, target, platform::Keeping::Move); !made.ok) return made;
    const bool isFolder = copy.isFolder();
    // A file's data before it is named; a folder's all at once after (below).
    if (!isFolder) {
        if (FileOutcome durable = copy.makeDurable(); !durable.ok) return durable;
    }
    platform::Replacement placed;
    placed.outcome = copy.placeAt(target);
    if (!placed.outcome.ok && placed.outcome.targetExists && replace) placed = replaceWith(copy, target, true);
    if (!placed.outcome.ok) return placed.outcome;

    // The source is still whole when the copy cannot be made durable: the move is taken back.
    if (FileOutcome durable = makePlacementDurable(target, isFolder); !durable.ok) {
        takeBack(target, placed);
        return durable;
    }
    // Taken up once more when a passing fault stopped it part of the way.
    FileOutcome removed = platform::removeItem(source);
    if (!removed.ok && platform::isFolderItself(source)) removed = platform::removeItem(source);
    if (removed.ok) return finish(target, placed);
    // A file's removal is all or nothing: the source is whole, so the move is
    // taken back. A folder may have lost part of its contents: the whole copy
    // stays at the target (folder moves never replace, so nothing was kept aside).
    if (!isFolder || !placed.oldName.empty()) takeBack(target, placed);
    return removed;
}

} // namespace

FileOutcome copyFileTo(const std::string& source, const ItemPlace& target, bool replace) {
    if (FileOutcome checked = checkOldTarget(target, replace); !checked.ok) return checked;
    platform::PendingCopy copy;
    if (FileOutcome made = copy.make(source, target, platform::Keeping::Copy); !made.ok) return made;
    FileOutcome placed = copy.placeAt(target);
    if (placed.ok || !placed.targetExists || !replace) return placed;
    const platform::Replacement replacement = replaceWith(copy, target, false);
    if (!replacement.outcome.ok) return replacement.outcome;
    return finish(target, replacement);
}

FileOutcome moveItemTo(const std::string& source, const ItemPlace& target, bool replace) {
    if (FileOutcome checked = checkOldTarget(target, replace); !checked.ok) return checked;
    const platform::PlaceOpening from = platform::openPlaceOf(source);
    if (!from.outcome.ok) return from.outcome;
    const std::string fromName = platform::entryName(from.place);
    const std::string toName = platform::entryName(target);

    FileOutcome moved =
        platform::renameEntry(from.place.folder, fromName, target.folder, toName, platform::RenameMode::NoReplace);
    if (moved.ok) return moved;
    if (moved.crossDevice) return moveAcross(source, target, replace);
    if (!moved.targetExists || !replace) return moved;

    if (!platform::placeHoldsFolder(target)) {
        // A file, link or special item is replaced in the same step.
        moved =
            platform::renameEntry(from.place.folder, fromName, target.folder, toName, platform::RenameMode::Replace);
        if (moved.ok || moved.code != EISDIR) return moved;
    }
    // A folder is swapped with the source, brought beside it under a hidden name.
    std::string hidden;
    moved = platform::renameToHiddenName(from.place.folder, fromName, target.folder, hidden);
    if (!moved.ok) return moved;
    const platform::Replacement replacement = platform::replaceWithHidden(target, hidden, false);
    if (!replacement.outcome.ok) {
        platform::renameEntry(target.folder, hidden, from.place.folder, fromName, platform::RenameMode::NoReplace);
        return replacement.outcome;
    }
    return finish(target, replacement);
}

FileOutcome copyFolderTo(const std::string& source, const ItemPlace& target) {
    // The tree is made under a hidden name and named only when it is complete,
    // so a copy that fails part of the way leaves nothing at the target.
    platform::PendingCopy copy;
    if (FileOutcome made = copy.make(source, target, platform::Keeping::Copy); !made.ok) return made;
    return copy.placeAt(target);
}

FileOutcome copyFileTo(const std::string& source, const std::string& target, bool replace) {
    const platform::PlaceOpening place = platform::openPlaceOf(target);
    if (!place.outcome.ok) return place.outcome;
    return copyFileTo(source, place.place, replace);
}

FileOutcome moveItemTo(const std::string& source, const std::string& target, bool replace) {
    const platform::PlaceOpening place = platform::openPlaceOf(target);
    if (!place.outcome.ok) return place.outcome;
    return moveItemTo(source, place.place, replace);
}

FileOutcome copyFolderTo(const std::string& source, const std::string& target) {
    const platform::PlaceOpening place = platform::openPlaceOf(target);
    if (!place.outcome.ok) return place.outcome;
    return copyFolderTo(source, place.place);
}
