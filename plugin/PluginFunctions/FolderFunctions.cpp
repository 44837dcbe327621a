// The registered folder functions: create, copy, move, rename and delete. None
// of the copies, moves or renames ever replaces an existing item.
#include "PluginFunctions/PluginFunctions.h"

#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "fileops/ItemTransfer.h"
#include "fileops/PathParameters.h"
#include "fileops/SameItem.h"
#include "fileops/TargetPaths.h"
#include "platform/FileOperations.h"
#include "platform/items/FileManager.h"

namespace {

enum class FolderAction { Copy, Move, Rename };

// What differs between the three actions, kept as data so that transferFolder can run one sequence
// of steps for all of them.
struct ActionRules {
    ErrorNumber failureNumber;
    bool takesDestination;     // a destination folder; else a new name
    ErrorNumber missingSecond; // the second parameter is empty
};

// Rename leaves the switch and takes the return below it, so an action added to the enum without a
// case here would get the rename rules.
ActionRules rulesOf(FolderAction action) {
    switch (action) {
    case FolderAction::Copy:
        return {ErrorNumber::UnableToCopy, true, ErrorNumber::MissingDestination};
    case FolderAction::Move:
        return {ErrorNumber::UnableToMove, true, ErrorNumber::MissingDestination};
    case FolderAction::Rename:
        break;
    }
    return {ErrorNumber::UnableToRename, false, ErrorNumber::MissingDestinationName};
}

// The argument order matters and the compiler cannot check it, as all are strings: the copy and
// move helpers take the destination folder first, renameTarget takes the source first. For a
// rename, `second` is the new name as read, not a resolved folder.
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
    if (args.Size() != 2) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);

    // The helper is handed `result` and the error number, so it reports its own failure and an
    // empty return only has to end the call.
    const auto source = readExistingPath(args, 1, ErrorNumber::MissingSource, PathKind::SourceFolder, result);
    if (!source) return 0;
    const auto secondText = readPathParameter(args, 2, rules.missingSecond, result);
    if (!secondText) return 0;
    // A rename keeps this text as its new name. For copy and move it is replaced below by the
    // resolved folder, and the later steps must use that rather than the parameter text.
    std::string second = *secondText;
    if (rules.takesDestination) {
        const auto destination = resolveExistingPath(*secondText, PathKind::DestinationFolder, result);
        if (!destination) return 0;
        second = *destination;
    }

    const std::string target = folderTarget(action, *source, second);
    // Tested before the source is compared with the destination, so when both conditions hold the
    // answer is FolderAlreadyExists, not SourceIsDestination.
    if (targetTaken(target)) return setErrorResult(ErrorNumber::FolderAlreadyExists, result);
    if (rules.takesDestination && destinationIsSource(*source, second))
        return setErrorResult(ErrorNumber::SourceIsDestination, result);

    // Opened only once the tests above have passed; the copy or move then works on this place
    // instead of the target text.
    const platform::Result<platform::ItemPlace> place = platform::openPlaceOf(target);
    if (!place.ok()) return setErrorResult(rules.failureNumber, result, place.status().message());
    // Move and rename are the same operation here and differ only in the target and the failure
    // number. The false refuses overwriting, so the move does not rest on the earlier targetTaken
    // test alone.
    const platform::Status done =
        action == FolderAction::Copy ? copyFolderTo(*source, *place) : moveItemTo(*source, *place, false);
    if (!done.ok()) return setErrorResult(rules.failureNumber, result, done.message());

    setNumberResult(result, 0);
    return 0;
}

} // namespace

fmx::errcode ZORV_FolderCreate(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);

    // Read without resolving, because the folder is not expected to exist yet.
    const auto path = readPathParameter(args, 1, ErrorNumber::MissingSource, result);
    if (!path) return 0;
    // Both tests are made before either answer counts.
    const bool existsAsGiven = platform::fileExists(*path);
    const bool existsAsVolume = platform::fileExists(volumeForm(*path));
    // No type test is made, so a plain file standing at either path also stops the creation.
    if (existsAsGiven || existsAsVolume) return setErrorResult(ErrorNumber::FolderAlreadyExists, result);

    const platform::Status made = platform::createFolder(creationForm(*path), true);
    if (!made.ok()) return setErrorResult(ErrorNumber::UnableToComplete, result, made.message());

    setNumberResult(result, 0);
    return 0;
}

fmx::errcode ZORV_FolderCopy(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return transferFolder(FolderAction::Copy, args, result);
}

fmx::errcode ZORV_FolderMove(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return transferFolder(FolderAction::Move, args, result);
}

fmx::errcode ZORV_FolderRename(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return transferFolder(FolderAction::Rename, args, result);
}

fmx::errcode ZORV_FolderDelete(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);

    // removeItem also serves ZORV_FileDelete, so the SourceFolder kind given here is what limits
    // this function to folders. The resolved path is removed, not the text as given.
    const auto folder = readExistingPath(args, 1, ErrorNumber::MissingSource, PathKind::SourceFolder, result);
    if (!folder) return 0;

    const platform::Status removed = platform::removeItem(*folder);
    if (!removed.ok()) return setErrorResult(ErrorNumber::UnableToDelete, result, removed.message());

    setNumberResult(result, 0);
    return 0;
}
