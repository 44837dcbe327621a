// The copy and move protocol: work under hidden names beside the target, set
// an old target aside instead of removing it, and undo in reverse order.
#include "fileops/ItemTransfer.h"

#include "fileops/PathParameters.h"

#include <optional>

namespace {

using platform::FileOutcome;

// Hidden names are random; a name already taken is simply drawn again.
constexpr int kNameAttempts = 16;

struct Sibling {
    FileOutcome outcome;
    std::string path;
};

// A copy of `source` under a fresh hidden name beside `target`. On failure
// nothing of the copy is left.
Sibling copyBeside(const std::string& source, const std::string& target) {
    Sibling sibling;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        sibling.path = platform::freshSiblingPath(target);
        sibling.outcome = platform::copyItem(source, sibling.path);
        if (sibling.outcome.ok) return sibling;
        if (!sibling.outcome.targetExists) {
            platform::removeItem(sibling.path); // what a folder copy made before it failed
            return sibling;
        }
    }
    return sibling;
}

struct SetAside {
    FileOutcome outcome;
    std::optional<std::string> path;
};

SetAside setAside(const std::string& item) {
    SetAside aside;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = platform::freshSiblingPath(item);
        aside.outcome = platform::renameItem(item, path);
        if (aside.outcome.ok) {
            aside.path = path;
            return aside;
        }
        if (!aside.outcome.targetExists) return aside;
    }
    return aside;
}

// The new item put at the target. With `replace`, an item there is set aside
// (the placement's `asidePath`); on failure everything is as it was.
struct Placement {
    FileOutcome outcome;
    std::optional<std::string> asidePath;
};

Placement place(const std::string& item, const std::string& target, bool replace) {
    Placement placement;
    placement.outcome = platform::renameItem(item, target);
    if (placement.outcome.ok || !placement.outcome.targetExists || !replace) return placement;

    const SetAside aside = setAside(target);
    if (!aside.outcome.ok) {
        placement.outcome = aside.outcome;
        return placement;
    }
    placement.outcome = platform::renameItem(item, target);
    if (!placement.outcome.ok) {
        platform::renameItem(*aside.path, target);
        return placement;
    }
    placement.asidePath = aside.path;
    return placement;
}

// Takes a placement back: the new item returns to `item`, the old one to the target.
void undo(const Placement& placement, const std::string& item, const std::string& target) {
    platform::renameItem(target, item);
    if (placement.asidePath) platform::renameItem(*placement.asidePath, target);
}

// The old target goes only once the new item stands in its place.
FileOutcome finish(const Placement& placement) {
    if (!placement.asidePath) return {};
    return platform::removeItem(*placement.asidePath);
}

// Before anything is made: an old target that could not be removed at the end
// fails the call now, while nothing has changed.
FileOutcome checkOldTarget(const std::string& target, bool replace) {
    if (!replace || !targetTaken(target)) return {};
    return platform::checkRemovable(target);
}

// Copies the source under a hidden name beside the target, then puts the copy in
// place. On failure nothing of the copy is left; `copyPath` names where the copy
// was made, for a caller that must take the placement back.
Placement copyIntoPlace(const std::string& source, const std::string& target, bool replace, std::string& copyPath) {
    const Sibling copy = copyBeside(source, target);
    if (!copy.outcome.ok) return Placement{copy.outcome, std::nullopt};
    copyPath = copy.path;
    Placement placement = place(copy.path, target, replace);
    if (!placement.outcome.ok) platform::removeItem(copy.path);
    return placement;
}

// A move between file systems: copy, put the copy in place, remove the source.
FileOutcome moveAcross(const std::string& source, const std::string& target, bool replace) {
    // Tested before anything is copied, so that the move does not stop with
    // the source half removed.
    if (FileOutcome checked = platform::checkRemovable(source); !checked.ok) return checked;
    const bool sourceIsFolder = platform::isFolderItself(source);

    std::string copyPath;
    const Placement placement = copyIntoPlace(source, target, replace, copyPath);
    if (!placement.outcome.ok) return placement.outcome;
    FileOutcome removed = platform::removeItem(source);
    if (removed.ok) return finish(placement);
    if (!sourceIsFolder) {
        // A file's removal is all or nothing: the source is whole, so the move
        // is taken back.
        undo(placement, copyPath, target);
        platform::removeItem(copyPath);
    }
    // A folder may have lost part of its contents: the whole copy stays at the
    // target. (Folder moves never replace, so nothing was set aside.)
    return removed;
}

} // namespace

FileOutcome copyFileTo(const std::string& source, const std::string& target, bool replace) {
    if (FileOutcome checked = checkOldTarget(target, replace); !checked.ok) return checked;
    std::string copyPath;
    const Placement placement = copyIntoPlace(source, target, replace, copyPath);
    if (!placement.outcome.ok) return placement.outcome;
    return finish(placement);
}

FileOutcome moveItemTo(const std::string& source, const std::string& target, bool replace) {
    if (FileOutcome checked = checkOldTarget(target, replace); !checked.ok) return checked;
    const Placement direct = place(source, target, replace);
    if (direct.outcome.ok) return finish(direct);
    if (!direct.outcome.crossDevice) return direct.outcome;
    return moveAcross(source, target, replace);
}
