// The open panel on Linux desktops. zenity serves GNOME and most others;
// kdialog is taken on KDE or where zenity is missing. Both answer the chosen
// path on standard output and exit 0, or exit 1 when the user cancels.
#include "platform/OpenPanel.h"

#include "platform/ChildProcess.h"
#include "platform/ProgramSearch.h"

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

PanelOutcome unavailable(std::string description) {
    return {PanelOutcome::Kind::Unavailable, "", "No file chooser: " + std::move(description)};
}

// The chooser prints the path and one line feed; a line feed inside a name is
// kept.
std::string chosenPath(std::string output) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

} // namespace

PanelOutcome runOpenPanel(PanelItems items) {
    if (!environmentHas("DISPLAY") && !environmentHas("WAYLAND_DISPLAY")) return unavailable("no display");
    const auto chooser = desktopChooser();
    if (!chooser) return unavailable("install zenity or kdialog");

    ChildRequest request;
    request.program = chooser->program;
    request.arguments = chooserArguments(*chooser, items);
    request.captureOutput = true;
    const ChildRun run = runChild(request);
    if (!run.started) return unavailable(chooser->name + " could not start: " + run.startError);
    if (!run.exited) return unavailable(chooser->name + " ended without an answer");
    if (run.exitStatus == 0) return {PanelOutcome::Kind::Chosen, chosenPath(run.output), ""};
    if (run.exitStatus == 1) {
        // GTK gives up on an unreachable display with the exit status of a
        // cancel; only its warning tells the two apart.
        if (run.diagnostics.find("cannot open display") != std::string::npos) {
            return unavailable(chooser->name + " cannot open the display");
        }
        return {PanelOutcome::Kind::Cancelled, "", ""};
    }
    return unavailable(chooser->name + " failed with exit status " + std::to_string(run.exitStatus));
}

} // namespace platform
