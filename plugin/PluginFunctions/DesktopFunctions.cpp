// The registered desktop functions: the open panel, opening documents, the
// host's path. A panel that could not be shown is a failure, never an empty
// answer that would pass for the user's cancel.
#include "PluginFunctions/PluginFunctions.h"

#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "hostlink/HostText.h"
#include "platform/desktop/OpenPanel.h"
#include "platform/desktop/Workspace.h"
#include "platform/items/FileManager.h"
#include "platform/services/HostApplication.h"

namespace {

// ZORV_GetFilePath and ZORV_GetFolderPath differ only in what may be chosen.
// Their one parameter is required by the host and never read.
fmx::errcode choosePath(platform::PanelItems items, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);

    const platform::Result<platform::PanelChoice> panel = platform::runOpenPanel(items);
    if (!panel.ok()) return setErrorResult(ErrorNumber::UnableToComplete, result, panel.status().message());
    if (panel->cancelled) {
        setTextResult(result, "");
        return 0;
    }
    if (panel->path.empty()) {
        return setErrorResult(ErrorNumber::UnableToComplete, result,
                              items == platform::PanelItems::Files ? "Unable to get file path"
                                                                   : "Unable to get folder path");
    }
    setTextResult(result, panel->path);
    return 0;
}

} // namespace

fmx::errcode ZORV_GetFilePath(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return choosePath(platform::PanelItems::Files, args, result);
}

fmx::errcode ZORV_GetFolderPath(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    return choosePath(platform::PanelItems::Folders, args, result);
}

fmx::errcode ZORV_OpenFile(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    // A wrong count answers the error text alone: nothing is recorded.
    if (args.Size() != 1) {
        setErrorTextOnly(result);
        return 0;
    }

    // The path is taken whole and used as given: this function has no volume form.
    if (args.AtAsText(0).GetSize() == 0) return setErrorResult(ErrorNumber::MissingSource, result, "");
    const std::optional<std::string> given = argumentPathBytes(args, 0);
    if (!given) return setErrorResult(ErrorNumber::InvalidParameterValue, result, "");
    const std::string& path = *given;
    if (!platform::fileExists(path)) return setErrorResult(ErrorNumber::SourceNotFound, result, "");

    // No opener, or the opener could not open it: each has its own text.
    const platform::Status opened = platform::openFile(path);
    if (!opened.ok()) return setErrorResult(ErrorNumber::UnableToComplete, result, opened.message());

    setTextResult(result, "0");
    return 0;
}

fmx::errcode ZORV_GetFileMakerPath(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 0) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);

    const platform::Result<std::string> host = platform::hostApplicationFolder();
    if (!host.ok()) return setErrorResult(ErrorNumber::NoHostApplicationPath, result, host.status().message());

    setTextResult(result, *host);
    return 0;
}
