// The copy and move protocol: make the new item beside the target, put it in
// place in one step, remove what it replaced last, and undo in reverse order.
#include "fileops/ItemTransfer.h"

#include <system_error>

namespace {

using platform::ItemPlace;
using platform::Replacement;
using platform::Result;
using platform::Status;

// Before anything is made: an old target that could not be removed at the end
// fails the call now, while nothing has changed.
Status checkOldTarget(const ItemPlace& target, bool replace) {
    if (!replace || !platform::placeTaken(target)) return {};
    return platform::checkRemovableAt(target.folder, target.name);
}

// Puts a made copy at the target in place of the item there: its data on disk
// first, then one rename. With `keepOld`, the old item stays under a hidden name
// (the replacement's oldName) for the caller to remove or put back.
Result<Replacement> replaceWith(platform::PendingCopy& copy, const ItemPlace& target, bool keepOld) {
    if (Status durable = copy.makeDurable(); !durable.ok()) return durable;
    if (Status hidden = copy.hide(); !hidden.ok()) return hidden;
    Result<Replacement> replacement = platform::replaceWithHidden(target, copy.hiddenName(), keepOld);
    if (replacement.ok()) copy.release(); // the new item stands at the target
    return replacement;
}

// Removes the old item that a replacement kept aside, now that the new one stays.
Status finish(const ItemPlace& target, const Replacement& replacement) {
    if (replacement.oldName.empty()) return {};
    return platform::removeOwnItemAt(target.folder, replacement.oldName);
}

// Takes a placed copy away again: the old item back at the target when one was
// kept, else the target emptied; the copy goes. Where the old item had to be
// removed before the copy came, the copy stays: it is all that is left of it.
void takeBack(const ItemPlace& target, const Replacement& replacement) {
    if (replacement.oldRemoved) return;
    std::string copyName;
    const Status undone =
        replacement.oldName.empty()
            ? platform::renameToHiddenName(target.folder, platform::entryName(target), target.folder, copyName)
            : platform::putBack(target, replacement, copyName);
    // The call fails already; a copy that cannot be removed stays under its
    // hidden name, where the next call into the folder takes it away.
    if (undone.ok()) (void)platform::removeOwnItemAt(target.folder, copyName);
}

// The new item's name on disk too, before the source goes.
Status makePlacementDurable(const ItemPlace& target, bool isFolder) {
    return isFolder ? platform::syncFileSystemOf(target.folder) : platform::syncFolder(target.folder);
}

bool sourceChanged(const Status& status) { return status.code() == platform::PlatformError::SourceChanged; }

// A move between file systems: copy, put the copy in place, make it durable,
// remove the source. Other programs may go on working in the source while it
// is copied (an editor saves over a file by renaming a new one onto its name,
// a folder is made anew, a file lands inside): the copy records each item as
// it read it, and the removal takes only what the record holds unchanged (see
// CopiedItems.h); the rest stays, and the move then fails with the whole copy
// at the target.
Status moveAcross(const ItemPlace& source, const ItemPlace& target, bool replace) {
    // Tested before anything is copied, so that the move does not stop with
    // the source half removed.
    if (Status checked = platform::checkRemovableAt(source); !checked.ok()) return checked;
    if (Status fit = platform::checkNamesFit(source, target.name, target.folder); !fit.ok()) return fit;

    // A file is copied through a descriptor of its own: the item at the name
    // now stands for it, and anything else there at the end is not what was read.
    platform::CopiedItems copied;
    if (Status noted = copied.recordItemAt(source); !noted.ok()) return noted;
    platform::PendingCopy copy;
    if (Status made = copy.make(source, target, platform::Keeping::Move, &copied); !made.ok()) return made;
    copied.seal();
    const bool isFolder = copy.isFolder();
    // A file's data before it is named; a folder's all at once after (below).
    if (!isFolder) {
        if (Status durable = copy.makeDurable(); !durable.ok()) return durable;
    }
    Result<Replacement> placed = Replacement{};
    if (Status put = copy.placeAt(target); !put.ok()) {
        if (!put.targetExists() || !replace) return put;
        placed = replaceWith(copy, target, true);
        if (!placed.ok()) return placed.status();
    }

    // The source is still whole when the copy cannot be made durable: the move is taken back.
    if (Status durable = makePlacementDurable(target, isFolder); !durable.ok()) {
        takeBack(target, *placed);
        return durable;
    }
    // Taken up once more when a passing fault stopped it part of the way.
    Status removed = platform::removeCopiedItemAt(source, copied);
    if (!removed.ok() && !sourceChanged(removed) && platform::placeHoldsFolder(source)) {
        removed = platform::removeCopiedItemAt(source, copied);
    }
    if (removed.ok()) return finish(target, *placed);
    // What changed stays at the source, the copy of what was read at the
    // target: the move is as done as it may be, and fails to say so.
    if (sourceChanged(removed)) {
        // An old target that cannot be removed now stays under its hidden
        // name; the change at the source is what the caller must hear of.
        static_cast<void>(finish(target, *placed));
        return removed;
    }
    // A file's removal is all or nothing: the source is whole, so the move is
    // taken back. A folder may have lost part of its contents: the whole copy
    // stays at the target (folder moves never replace, so nothing was kept aside).
    if (!isFolder || !placed->oldName.empty()) takeBack(target, *placed);
    return removed;
}

} // namespace

Status copyFileTo(const std::string& source, const ItemPlace& target, bool replace) {
    if (Status checked = checkOldTarget(target, replace); !checked.ok()) return checked;
    const Result<ItemPlace> from = platform::openPlaceOf(source);
    if (!from.ok()) return from.status();
    if (Status fit = platform::checkNamesFit(*from, target.name, target.folder); !fit.ok()) return fit;
    platform::PendingCopy copy;
    if (Status made = copy.make(*from, target, platform::Keeping::Copy); !made.ok()) return made;
    Status placed = copy.placeAt(target);
    if (placed.ok() || !placed.targetExists() || !replace) return placed;
    const Result<Replacement> replacement = replaceWith(copy, target, false);
    if (!replacement.ok()) return replacement.status();
    return finish(target, *replacement);
}

Status moveItemTo(const std::string& source, const ItemPlace& target, bool replace) {
    if (Status checked = checkOldTarget(target, replace); !checked.ok()) return checked;
    const Result<ItemPlace> from = platform::openPlaceOf(source);
    if (!from.ok()) return from.status();
    const std::string fromName = platform::entryName(*from);
    const std::string toName = platform::entryName(target);
    platform::removeAbandonedWork(target.folder);

    Status moved =
        platform::renameEntry(from->folder, fromName, target.folder, toName, platform::RenameMode::NoReplace);
    if (moved.ok()) return moved;
    if (moved.crossDevice()) return moveAcross(*from, target, replace);
    if (!moved.targetExists() || !replace) return moved;

    if (!platform::placeHoldsFolder(target)) {
        // A file, link or special item is replaced in the same step.
        moved = platform::renameEntry(from->folder, fromName, target.folder, toName, platform::RenameMode::Replace);
        if (moved.ok() || moved.code() != std::errc::is_a_directory) return moved;
    }
    // A folder is swapped with the source itself, so that at every step each
    // item stands under a name of the user's: the old folder under the
    // source's name until it is removed.
    const Result<Replacement> replacement = platform::replaceEntry(from->folder, fromName, target, false);
    if (!replacement.ok()) return replacement.status();
    if (replacement->exchanged) return platform::removeOwnItemAt(from->folder, fromName);
    return finish(target, *replacement);
}

Status copyFolderTo(const std::string& source, const ItemPlace& target) {
    // The tree is made under a hidden name and named only when it is complete,
    // so a copy that fails part of the way leaves nothing at the target.
    const Result<ItemPlace> from = platform::openPlaceOf(source);
    if (!from.ok()) return from.status();
    if (Status fit = platform::checkNamesFit(*from, target.name, target.folder); !fit.ok()) return fit;
    platform::PendingCopy copy;
    if (Status made = copy.make(*from, target, platform::Keeping::Copy); !made.ok()) return made;
    return copy.placeAt(target);
}

Status copyFileTo(const std::string& source, const std::string& target, bool replace) {
    const Result<ItemPlace> place = platform::openPlaceOf(target);
    if (!place.ok()) return place.status();
    return copyFileTo(source, *place, replace);
}

Status moveItemTo(const std::string& source, const std::string& target, bool replace) {
    const Result<ItemPlace> place = platform::openPlaceOf(target);
    if (!place.ok()) return place.status();
    return moveItemTo(source, *place, replace);
}

Status copyFolderTo(const std::string& source, const std::string& target) {
    const Result<ItemPlace> place = platform::openPlaceOf(target);
    if (!place.ok()) return place.status();
    return copyFolderTo(source, *place);
}
