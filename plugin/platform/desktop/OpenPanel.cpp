// The open panel on Linux desktops. zenity serves GNOME and most others;
// kdialog is taken on KDE or where zenity is missing. Both answer the chosen
// path on standard output and exit 0, or exit 1 when the user cancels.
#include "platform/desktop/OpenPanel.h"

#include "platform/process/ChildProcess.h"
#include "platform/process/ProgramSearch.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

namespace {

struct Chooser {
    std::string name;
    std::string program;
};

bool environmentHas(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::optional<Chooser> desktopChooser() {
    const auto zenity = findProgram("zenity");
    const auto kdialog = findProgram("kdialog");
    if (kdialog && (environmentHas("KDE_FULL_SESSION") || !zenity)) return Chooser{"kdialog", *kdialog};
    if (zenity) return Chooser{"zenity", *zenity};
    return std::nullopt;
}

// The title carries the "Select" of the panel: neither chooser lets a caller
// name the confirming button of its file dialog (zenity refuses --ok-label
// there, kdialog has no such option).
std::vector<std::string> chooserArguments(const Chooser& chooser, PanelItems items) {
    const bool folders = items == PanelItems::Folders;
    const std::string title = folders ? "Select a folder" : "Select a file";
    if (chooser.name == "kdialog") {
        return {"--title", title, folders ? "--getexistingdirectory" : "--getopenfilename"};
    }
    std::vector<std::string> arguments{"--file-selection", "--title=" + title};
    if (folders) arguments.push_back("--directory");
    return arguments;
}

constexpr const char* kUnavailable = "No file chooser: ";

// A cause met by the chooser itself, its text led by the chooser's name.
Status chooserFailure(const Chooser& chooser, const Status& cause, const std::string& how) {
    return cause.withContext(kUnavailable + chooser.name + how);
}

// The chooser prints the path and one line feed; a line feed inside a name is
// kept.
std::string chosenPath(std::string output) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

} // namespace

Result<PanelChoice> runOpenPanel(PanelItems items) {
    if (!environmentHas("DISPLAY") && !environmentHas("WAYLAND_DISPLAY")) {
        return Status(PlatformError::NoDisplay).withContext(kUnavailable);
    }
    const auto chooser = desktopChooser();
    if (!chooser) return Status(PlatformError::NoFileChooser).withContext(kUnavailable);

    ChildRequest request;
    request.program = chooser->program;
    request.arguments = chooserArguments(*chooser, items);
    request.captureOutput = true;
    const Result<ChildRun> started = runChild(request);
    if (!started.ok()) return chooserFailure(*chooser, started.status(), " could not start: ");
    const ChildRun& run = *started;
    if (!run.exited) return chooserFailure(*chooser, PlatformError::NoAnswer, " ");
    if (run.exitStatus == 0) return PanelChoice{false, chosenPath(run.output)};
    if (run.exitStatus == 1) {
        // GTK gives up on an unreachable display with the exit status of a
        // cancel; only its warning tells the two apart.
        if (run.diagnostics.find("cannot open display") != std::string::npos) {
            return chooserFailure(*chooser, PlatformError::CannotOpenDisplay, " ");
        }
        return PanelChoice{true, ""};
    }
    return chooserFailure(*chooser, exitStatusCode(run.exitStatus), " ");
}

} // namespace platform
