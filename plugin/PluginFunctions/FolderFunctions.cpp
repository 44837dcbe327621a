// The registered folder functions: create, copy, move, rename and delete. None
// of the copies, moves or renames ever replaces an existing item.
#include "PluginFunctions.h"

#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "fileops/ItemTransfer.h"
#include "fileops/PathParameters.h"
#include "fileops/SameItem.h"
#include "fileops/TargetPaths.h"
#include "platform/FileManager.h"
#include "platform/FileOperations.h"

namespace {

enum class FolderAction { Copy, Move, Rename };

struct ActionRules {
    int32_t failureNumber;
    bool takesDestination; // a destination folder; else a new name
};

ActionRules rulesOf(FolderAction action) {
    switch (action) {
    case FolderAction::Copy:
        return {-8010, true};
    case FolderAction::Move:
        return {-8011, true};
    case FolderAction::Rename:
        break;
    }
    return {-8012, false};
}

std::string folderTarget(FolderAction action, const std::string& source, const std::string& second) {
    switch (action) {
    case FolderAction::Copy:
        return folderCopyTarget(second, source);
    case FolderAction::Move:
        return folderMoveTarget(second, source);
    case FolderAction::Rename:
        break;
    }
    return renameTarget(source, second);
}

// ZORV_FolderCopy, ZORV_FolderMove and ZORV_FolderRename share every step but
// the second parameter, the target rule, the operation and the failure number.
fmx::errcode transferFolder(FolderAction action, const fmx::DataVect& args, fmx::Data& result) {
    const ActionRules rules = rulesOf(action);
    error.clearError();
    if (args.Size() != 2) return setErrorResult(-3, result);

    const auto source = readExistingPath(args, 1, -8000, PathKind::SourceFolder, result);
    if (!source) return 0;
    const auto secondText = readPathParameter(args, 2, rules.takesDestination ? -8001 : -8027, result);
    if (!secondText) return 0;
    std::string second = *secondText;
    if (rules.takesDestination) {
        const auto destination = resolveExistingPath(*secondText, PathKind::DestinationFolder, result);
        if (!destination) return 0;
        second = *destination;
    }

    const std::string target = folderTarget(action, *source, second);
    if (targetTaken(target)) return setErrorResult(-8009, result);
    if (rules.takesDestination && destinationIsSource(*source, second)) return setErrorResult(-8026, result);

    const platform::PlaceOpening place = platform::openPlaceOf(target);
    if (!place.outcome.ok) return setErrorResult(rules.failureNumber, result, place.outcome.description);
    const platform::FileOutcome done =
        action == FolderAction::Copy ? copyFolderTo(*source, place.place) : moveItemTo(*source, place.place, false);
    if (!done.ok) return setErrorResult(rules.failureNumber, result, done.description);

    setNumberResult(result, 0);
    return 0;
}

} // namespace

ZORV_FUNCTION(ZORV_FolderCreate) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 1) return setErrorResult(-3, result);

    const auto path = readPathParameter(args, 1, -8000, result);
    if (!path) return 0;
    // Both tests are made before either answer counts.
    const bool existsAsGiven = platform::fileExists(*path);
    const bool existsAsVolume = platform::fileExists(volumeForm(*path));
    if (existsAsGiven || existsAsVolume) return setErrorResult(-8009, result);

    const platform::FileOutcome made = platform::createFolder(creationForm(*path), true);
    if (!made.ok) return setErrorResult(-8014, result, made.description);

    setNumberResult(result, 0);
    return 0;
}

ZORV_FUNCTION(ZORV_FolderCopy) {
    (void)functionId;
    (void)env;
    return transferFolder(FolderAction::Copy, args, result);
}

ZORV_FUNCTION(ZORV_FolderMove) {
    (void)functionId;
    (void)env;
    return transferFolder(FolderAction::Move, args, result);
}

ZORV_FUNCTION(ZORV_FolderRename) {
    (void)functionId;
    (void)env;
    return transferFolder(FolderAction::Rename, args, result);
}

ZORV_FUNCTION(ZORV_FolderDelete) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 1) return setErrorResult(-3, result);

    const auto folder = readExistingPath(args, 1, -8000, PathKind::SourceFolder, result);
    if (!folder) return 0;

    const platform::FileOutcome removed = platform::removeItem(*folder);
    if (!removed.ok) return setErrorResult(-8013, result, removed.description);

    setNumberResult(result, 0);
    return 0;
}
