// The registered listing functions: the subfolders and files of one folder, listed
// as line-feed lists or counted. One level only; nothing on disk is changed.
#include "PluginFunctions.h"
#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "fileops/PathParameters.h"
#include "info/FolderEntries.h"

ZORV_FUNCTION(ZORV_GetFolders) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 1) return setErrorResult(-3, result);
    const auto path = readPathParameter(args, 1, -8000, result);
    if (!path) return 0;
    const auto folder = resolveExistingPath(*path, PathKind::SourceFolder, result);
    if (!folder) return 0;
    const auto names = folderEntryNames(*folder, EntryKind::Folders);
    if (!names) return setErrorResult(-8014, result, "Unable to get subfolders");
    setTextResult(result, *names, args.At(0).GetLocale());
    return 0;
}

ZORV_FUNCTION(ZORV_GetFiles) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 1) return setErrorResult(-3, result);
    const auto path = readPathParameter(args, 1, -8000, result);
    if (!path) return 0;
    const auto folder = resolveExistingPath(*path, PathKind::SourceFolder, result);
    if (!folder) return 0;
    const auto names = folderEntryNames(*folder, EntryKind::Files);
    if (!names) return setErrorResult(-8014, result, "Unable to get files");
    setTextResult(result, *names, args.At(0).GetLocale());
    return 0;
}

ZORV_FUNCTION(ZORV_GetNumSubfolders) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 1) return setErrorResult(-3, result);
    const auto path = readPathParameter(args, 1, -8000, result);
    if (!path) return 0;
    const auto folder = resolveExistingPath(*path, PathKind::SourceFolder, result);
    if (!folder) return 0;
    const auto count = countFolderEntries(*folder, EntryKind::Folders);
    if (!count) return setErrorResult(-8014, result, "Unable to get number of subfolders");
    setNumberResult(result, static_cast<double>(*count));
    return 0;
}

ZORV_FUNCTION(ZORV_GetNumFiles) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 1) return setErrorResult(-3, result);
    const auto path = readPathParameter(args, 1, -8000, result);
    if (!path) return 0;
    const auto folder = resolveExistingPath(*path, PathKind::SourceFolder, result);
    if (!folder) return 0;
    const auto count = countFolderEntries(*folder, EntryKind::Files);
    if (!count) return setErrorResult(-8014, result, "Unable to get number of files");
    setNumberResult(result, static_cast<double>(*count));
    return 0;
}
