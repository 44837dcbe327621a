// The registered listing functions: the subfolders and files of one folder, listed
// as line-feed lists or counted. One level only; nothing on disk is changed.
#include "PluginFunctions/PluginFunctions.h"
#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "fileops/PathParameters.h"
#include "hostlink/HostText.h"
#include "info/FolderEntries.h"

#include <string>
#include <string_view>
#include <utility>

namespace {

enum class Answer { List, Count };

// A list of a million names is megabytes: it is dropped as soon as the host's
// text holds it, before the host copies that text into the result, so that the
// list, the text and the result never live at once.
void setListResult(std::string list, const fmx::Locale& locale, fmx::Data& result) {
    const fmx::Text text = makeText(list, fmx::Text::kEncoding_Native);
    std::string().swap(list);
    result.SetAsText(text, locale, FMX_KindText);
}

// The whole of a listing function: the one folder, resolved, then its entries of
// the kind, as a line-feed list or counted; UnableToComplete with the function's text when
// the folder cannot be listed.
fmx::errcode answerEntries(const fmx::DataVect& args, EntryKind kind, Answer answer, std::string_view failureText,
                           fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);
    const auto folder = readExistingPath(args, 1, ErrorNumber::MissingSource, PathKind::SourceFolder, result);
    if (!folder) return 0;
    if (answer == Answer::List) {
        auto names = folderEntryNames(*folder, kind);
        if (!names) return setErrorResult(ErrorNumber::UnableToComplete, result, failureText);
        setListResult(std::move(*names), args.At(0).GetLocale(), result);
    } else {
        const auto count = countFolderEntries(*folder, kind);
        if (!count) return setErrorResult(ErrorNumber::UnableToComplete, result, failureText);
        setNumberResult(result, static_cast<double>(*count));
    }
    return 0;
}

} // namespace

fmx::errcode ZORV_GetFolders(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerEntries(args, EntryKind::Folders, Answer::List, "Unable to get subfolders", result);
}

fmx::errcode ZORV_GetFiles(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerEntries(args, EntryKind::Files, Answer::List, "Unable to get files", result);
}

fmx::errcode ZORV_GetNumSubfolders(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerEntries(args, EntryKind::Folders, Answer::Count, "Unable to get number of subfolders", result);
}

fmx::errcode ZORV_GetNumFiles(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return answerEntries(args, EntryKind::Files, Answer::Count, "Unable to get number of files", result);
}
