// The registered file functions: copy, move, rename and delete. Each reads and
// resolves its parameters before anything on disk is touched, and never acts
// on its own source under another spelling.
#include "PluginFunctions/PluginFunctions.h"

#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "fileops/ItemTransfer.h"
#include "fileops/PathParameters.h"
#include "fileops/SameItem.h"
#include "fileops/ShouldOverwrite.h"
#include "fileops/TargetPaths.h"
#include "hostlink/HostText.h"
#include "platform/FileOperations.h"
#include "platform/text/PathStrings.h"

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
    const ErrorNumber failureNumber =
        transfer == Transfer::Copy ? ErrorNumber::UnableToCopy : ErrorNumber::UnableToMove;
    error.clearError();
    if (args.Size() < 2) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);

    const auto source = readExistingPath(args, 1, ErrorNumber::MissingSource, PathKind::SourceFile, result);
    if (!source) return 0;
    const auto destination =
        readExistingPath(args, 2, ErrorNumber::MissingDestination, PathKind::DestinationFolder, result);
    if (!destination) return 0;

    const bool overwrite = args.Size() >= 3 && ShouldOverwrite(args.AtAsText(2));
    const std::optional<std::string> givenName = targetName(args, *source);
    if (!givenName) return setErrorResult(kUncarriablePathNumber, result);
    const std::string& name = *givenName;
    const std::string target =
        transfer == Transfer::Copy ? fileCopyTarget(*destination, name) : fileMoveTarget(*destination, name);

    if (targetIsSource(*source, target)) return setErrorResult(ErrorNumber::SourceIsDestination, result);
    // The target as the system resolves it ("..", links), never as the text reads.
    const platform::Result<platform::ItemPlace> place = platform::openPlaceOf(target);
    if (!place.ok()) return setErrorResult(failureNumber, result, place.status().message());
    if (targetHoldsSource(*source, *place)) return setErrorResult(ErrorNumber::SourceIsDestination, result);
    // The destination or a folder above it is an existing target that is never replaced.
    if (targetHoldsDestination(*destination, *place)) return setErrorResult(ErrorNumber::FileAlreadyExists, result);
    if (!overwrite && platform::placeTaken(*place)) return setErrorResult(ErrorNumber::FileAlreadyExists, result);

    const platform::Status done =
        transfer == Transfer::Copy ? copyFileTo(*source, *place, overwrite) : moveItemTo(*source, *place, overwrite);
    if (!done.ok()) return setErrorResult(failureNumber, result, done.message());

    setNumberResult(result, 0);
    return 0;
}

} // namespace

fmx::errcode ZORV_FileCopy(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return transferFile(Transfer::Copy, args, result);
}

fmx::errcode ZORV_FileMove(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return transferFile(Transfer::Move, args, result);
}

fmx::errcode ZORV_FileRename(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 2) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);

    const auto source = readExistingPath(args, 1, ErrorNumber::MissingSource, PathKind::SourceFile, result);
    if (!source) return 0;
    const auto newName = readPathParameter(args, 2, ErrorNumber::MissingDestinationName, result);
    if (!newName) return 0;

    const std::string target = renameTarget(*source, *newName);
    if (targetTaken(target)) return setErrorResult(ErrorNumber::FileAlreadyExists, result);

    // The rename reports no reason, except for an item that took the new name
    // after the test above: that collision is named.
    const platform::Status done = moveItemTo(*source, target, false);
    if (!done.ok() && done.targetExists()) return setErrorResult(ErrorNumber::UnableToMove, result, done.message());
    if (!done.ok()) return setErrorResult(ErrorNumber::UnableToMove, result);

    setNumberResult(result, 0);
    return 0;
}

fmx::errcode ZORV_FileDelete(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);

    const auto source = readExistingPath(args, 1, ErrorNumber::MissingSource, PathKind::SourceFile, result);
    if (!source) return 0;

    const platform::Status removed = platform::removeItem(*source);
    if (!removed.ok()) return setErrorResult(ErrorNumber::UnableToDelete, result, removed.message());

    setNumberResult(result, 0);
    return 0;
}
