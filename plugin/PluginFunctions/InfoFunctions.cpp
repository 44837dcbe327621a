// The registered information functions: sizes, dates and existence of files and
// folders. They only read: nothing on disk is ever changed here.
#include "PluginFunctions/PluginFunctions.h"
#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "fileops/PathParameters.h"
#include "info/DateResult.h"
#include "info/FolderSize.h"
#include "platform/items/FileAttributes.h"
#include "platform/items/FileManager.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

// The modification-date functions fail with the creation-date texts, as they
// always have; solutions may test for these exact texts.
constexpr std::string_view kFileDateFailure = "Unable to determine file creation date";
constexpr std::string_view kFolderDateFailure = "Unable to determine folder creation date";
constexpr std::string_view kFileAccessFailure = "Unable to determine file access date";
constexpr std::string_view kFolderAccessFailure = "Unable to determine folder access date";

enum class DateKind { Creation, Modification, Access };

// The date of the item at the resolved path; nothing when the file system cannot
// give it (no birth time kept, or the item gone since it was resolved).
std::optional<platform::Instant> itemDate(const std::string& path, DateKind kind) {
    if (kind == DateKind::Access) {
        const auto seconds = platform::lastAccessSeconds(path);
        if (!seconds) return std::nullopt;
        return platform::Instant{*seconds, 0};
    }
    const platform::Result<platform::ItemAttributes> attributes = platform::attributesOfItem(path);
    if (!attributes.ok()) return std::nullopt;
    if (kind == DateKind::Creation) return attributes->creation;
    return attributes->modification;
}

// The last step of every date function: the date as the answer, or UnableToComplete.
fmx::errcode answerDate(const std::string& path, DateKind kind, std::string_view failureText, fmx::Data& result) {
    const auto date = itemDate(path, kind);
    if (!date || !setDateResult(*date, result))
        return setErrorResult(ErrorNumber::UnableToComplete, result, failureText);
    return 0;
}

// The whole of a date function: the one path, resolved as the kind, then its date.
fmx::errcode answerItemDate(const fmx::DataVect& args, PathKind kind, DateKind date, std::string_view failureText,
                            fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);
    const auto item = readExistingPath(args, 1, ErrorNumber::MissingSource, kind, result);
    if (!item) return 0;
    return answerDate(*item, date, failureText, result);
}

// The whole of an existence function: 0 when the item of the wanted kind stands at
// the path or its volume form (it wins over one of the other kind at the other
// form), 1 when nothing stands at either, the wrong-type number otherwise. Both
// forms are always tested and nothing is resolved.
fmx::errcode answerExistence(const fmx::DataVect& args, bool wantsFolder, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);
    const auto path = readPathParameter(args, 1, ErrorNumber::MissingSource, result);
    if (!path) return 0;
    const platform::Existence asGiven = platform::fileExistsIsDirectory(*path);
    const platform::Existence asVolume = platform::fileExistsIsDirectory(volumeForm(*path));
    const auto wanted = [&](const platform::Existence& e) { return e.exists && e.isFolder == wantsFolder; };
    if (wanted(asGiven) || wanted(asVolume)) {
        setNumberResult(result, 0);
        return 0;
    }
    if (asGiven.exists || asVolume.exists)
        return setErrorResult(wantsFolder ? ErrorNumber::SourceNotAFolder : ErrorNumber::SourceNotAFile, result);
    setNumberResult(result, 1);
    return 0;
}

} // namespace

fmx::errcode ZORV_GetFileSize(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);
    const auto file = readExistingPath(args, 1, ErrorNumber::MissingSource, PathKind::SourceFile, result);
    if (!file) return 0;
    const platform::Result<platform::ItemAttributes> attributes = platform::attributesOfItem(*file);
    // An empty file answers the failure too: a size of 0 has always meant "unknown".
    if (!attributes.ok() || attributes->size == 0)
        return setErrorResult(ErrorNumber::UnableToComplete, result, "Unable to determine file size");
    setNumberResult(result, static_cast<double>(attributes->size));
    return 0;
}

fmx::errcode ZORV_GetFileCreationDate(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerItemDate(args, PathKind::SourceFile, DateKind::Creation, kFileDateFailure, result);
}

fmx::errcode ZORV_GetFileModificationDate(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args,
                                          fmx::Data& result) {
    return answerItemDate(args, PathKind::SourceFile, DateKind::Modification, kFileDateFailure, result);
}

fmx::errcode ZORV_GetFileAccessDate(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerItemDate(args, PathKind::SourceFile, DateKind::Access, kFileAccessFailure, result);
}

fmx::errcode ZORV_GetFileExists(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerExistence(args, /*wantsFolder=*/false, result);
}

fmx::errcode ZORV_GetFolderSize(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);
    const auto folder = readExistingPath(args, 1, ErrorNumber::MissingSource, PathKind::SourceFolder, result);
    if (!folder) return 0;
    const platform::Result<uint64_t> size = folderSize(*folder);
    if (!size.ok()) return setErrorResult(ErrorNumber::UnableToComplete, result, size.status().message());
    // An empty folder answers the failure too: a sum of 0 has always meant "unknown".
    if (*size == 0) return setErrorResult(ErrorNumber::UnableToComplete, result, "Unable to get folder size");
    setNumberResult(result, static_cast<double>(*size));
    return 0;
}

fmx::errcode ZORV_GetFolderCreationDate(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerItemDate(args, PathKind::SourceFolder, DateKind::Creation, kFolderDateFailure, result);
}

fmx::errcode ZORV_GetFolderModificationDate(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args,
                                            fmx::Data& result) {
    return answerItemDate(args, PathKind::SourceFolder, DateKind::Modification, kFolderDateFailure, result);
}

fmx::errcode ZORV_GetFolderAccessDate(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerItemDate(args, PathKind::SourceFolder, DateKind::Access, kFolderAccessFailure, result);
}

fmx::errcode ZORV_GetFolderExists(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerExistence(args, /*wantsFolder=*/true, result);
}
