// The registered file functions: copy, move, rename and delete. Each reads and
// resolves its parameters before anything on disk is touched, and never acts
// on its own source under another spelling.
#include "PluginFunctions.h"

#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "fileops/ItemTransfer.h"
#include "fileops/PathParameters.h"
#include "fileops/SameItem.h"
#include "fileops/ShouldOverwrite.h"
#include "fileops/TargetPaths.h"
#include "frame/HostText.h"
#include "platform/FileOperations.h"
#include "platform/PathStrings.h"

namespace {

enum class Transfer { Copy, Move };

// The name the file gets in the destination: a non-empty fourth parameter,
// taken whole, else the source's own name; nothing when the given name cannot
// be carried to the file system.
std::optional<std::string> targetName(const fmx::DataVect& args, const std::string& source) {
    if (args.Size() >= 4 && args.AtAsText(3).GetSize() > 0) return argumentPathBytes(args, 3);
    return platform::lastPathComponent(source);
}

// ZORV_FileCopy and ZORV_FileMove share every step but the target rule, the
// operation and the failure number.
fmx::errcode transferFile(Transfer transfer, const fmx::DataVect& args, fmx::Data& result) {
    const int32_t failureNumber = transfer == Transfer::Copy ? -8010 : -8011;
    error.clearError();
    if (args.Size() < 2) return setErrorResult(-3, result);

    const auto source = readExistingPath(args, 1, -8000, PathKind::SourceFile, result);
    if (!source) return 0;
    const auto destination = readExistingPath(args, 2, -8001, PathKind::DestinationFolder, result);
    if (!destination) return 0;

    const bool overwrite = args.Size() >= 3 && ShouldOverwrite(args.AtAsText(2));
    const std::optional<std::string> givenName = targetName(args, *source);
    if (!givenName) return setErrorResult(kUncarriablePathNumber, result);
    const std::string& name = *givenName;
    const std::string target =
        transfer == Transfer::Copy ? fileCopyTarget(*destination, name) : fileMoveTarget(*destination, name);

    if (targetIsSource(*source, target)) return setErrorResult(-8026, result);
    // The target as the system resolves it ("..", links), never as the text reads.
    const platform::PlaceOpening place = platform::openPlaceOf(target);
    if (!place.outcome.ok) return setErrorResult(failureNumber, result, place.outcome.description);
    if (targetHoldsSource(*source, place.place)) return setErrorResult(-8026, result);
    // The destination or a folder above it is an existing target that is never replaced.
    if (targetHoldsDestination(*destination, place.place)) return setErrorResult(-8008, result);
    if (!overwrite && platform::placeTaken(place.place)) return setErrorResult(-8008, result);

    const platform::FileOutcome done = transfer == Transfer::Copy ? copyFileTo(*source, place.place, overwrite)
                                                                  : moveItemTo(*source, place.place, overwrite);
    if (!done.ok) return setErrorResult(failureNumber, result, done.description);

    setNumberResult(result, 0);
    return 0;
}

} // namespace

ZORV_FUNCTION(ZORV_FileCopy) {
    (void)functionId;
    (void)env;
    return transferFile(Transfer::Copy, args, result);
}

ZORV_FUNCTION(ZORV_FileMove) {
    (void)functionId;
    (void)env;
    return transferFile(Transfer::Move, args, result);
}

ZORV_FUNCTION(ZORV_FileRename) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 2) return setErrorResult(-3, result);

    const auto source = readExistingPath(args, 1, -8000, PathKind::SourceFile, result);
    if (!source) return 0;
    const auto newName = readPathParameter(args, 2, -8027, result);
    if (!newName) return 0;

    const std::string target = renameTarget(*source, *newName);
    if (targetTaken(target)) return setErrorResult(-8008, result);

    // The rename reports no reason, except for an item that took the new name
    // after the test above: that collision is named.
    const platform::FileOutcome done = moveItemTo(*source, target, false);
    if (!done.ok && done.targetExists) return setErrorResult(-8011, result, done.description);
    if (!done.ok) return setErrorResult(-8011, result);

    setNumberResult(result, 0);
    return 0;
}

ZORV_FUNCTION(ZORV_FileDelete) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 1) return setErrorResult(-3, result);

    const auto source = readExistingPath(args, 1, -8000, PathKind::SourceFile, result);
    if (!source) return 0;

    const platform::FileOutcome removed = platform::removeItem(*source);
    if (!removed.ok) return setErrorResult(-8013, result, removed.description);

    setNumberResult(result, 0);
    return 0;
}
