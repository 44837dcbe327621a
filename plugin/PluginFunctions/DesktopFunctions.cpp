// The registered desktop functions: the open panel, opening documents, the
// host's path. A panel that could not be shown is a failure, never an empty
// answer that would pass for the user's cancel.
#include "PluginFunctions.h"

#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "frame/HostText.h"
#include "platform/FileManager.h"
#include "platform/HostApplication.h"
#include "platform/OpenPanel.h"
#include "platform/Workspace.h"

namespace {

// ZORV_GetFilePath and ZORV_GetFolderPath differ only in what may be chosen.
// Their one parameter is required by the host and never read.
fmx::errcode choosePath(platform::PanelItems items, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 1) return setErrorResult(-3, result);

    const platform::PanelOutcome panel = platform::runOpenPanel(items);
    switch (panel.kind) {
    case platform::PanelOutcome::Kind::Unavailable:
        return setErrorResult(-8014, result, panel.description);
    case platform::PanelOutcome::Kind::Cancelled:
        setTextResult(result, "");
        return 0;
    case platform::PanelOutcome::Kind::Chosen:
        break;
    }
    if (panel.path.empty()) {
        return setErrorResult(-8014, result,
                              items == platform::PanelItems::Files ? "Unable to get file path"
                                                                   : "Unable to get folder path");
    }
    setTextResult(result, panel.path);
    return 0;
}

} // namespace

ZORV_FUNCTION(ZORV_GetFilePath) {
    (void)functionId;
    (void)env;
    return choosePath(platform::PanelItems::Files, args, result);
}

ZORV_FUNCTION(ZORV_GetFolderPath) {
    (void)functionId;
    (void)env;
    return choosePath(platform::PanelItems::Folders, args, result);
}

ZORV_FUNCTION(ZORV_OpenFile) {
    (void)functionId;
    (void)env;
    error.clearError();
    // A wrong count answers the error text alone: nothing is recorded.
    if (args.Size() != 1) {
        setErrorTextOnly(result);
        return 0;
    }

    // The path is taken whole and used as given: this function has no volume form.
    if (args.AtAsText(0).GetSize() == 0) return setErrorResult(-8000, result, "");
    const std::optional<std::string> given = argumentPathBytes(args, 0);
    if (!given) return setErrorResult(-4, result, "");
    const std::string& path = *given;
    if (!platform::fileExists(path)) return setErrorResult(-8002, result, "");

    const platform::OpenOutcome opened = platform::openFile(path);
    if (opened.openerMissing) return setErrorResult(-8014, result, "No document opener: install libglib2.0-bin or xdg-utils");
    if (!opened.ok) return setErrorResult(-8014, result, "Could not open the file at that location.");

    setTextResult(result, "0");
    return 0;
}

ZORV_FUNCTION(ZORV_GetFileMakerPath) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 0) return setErrorResult(-3, result);

    const platform::HostApplicationFolder host = platform::hostApplicationFolder();
    if (!host.ok) return setErrorResult(-8019, result, host.description);

    setTextResult(result, host.path);
    return 0;
}
