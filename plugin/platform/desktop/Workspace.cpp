// Opening documents through gio or xdg-open, started detached from the host.
#include "platform/desktop/Workspace.h"

#include "platform/process/DetachedLaunch.h"
#include "platform/process/ProgramSearch.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kAnswerWait{5000};

// An absolute path can be neither an option ("-x") nor a URL ("mailto:x") to
// the opener.
std::string absoluteForm(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? "./" + path : absolute.string();
}

} // namespace

Status openFile(const std::string& path) {
    std::vector<std::string> arguments{absoluteForm(path)};
    std::optional<std::string> opener = findProgram("gio");
    if (opener) {
        arguments.insert(arguments.begin(), "open");
    } else {
        opener = findProgram("xdg-open");
        // Where no desktop session answers, xdg-open asks file(1) for the document's type.
        if (opener && !findProgram("file")) {
            return Status(PlatformError::DocumentNotOpened)
                .withContext("xdg-open cannot tell the document type: install file. ");
        }
    }
    if (!opener) return PlatformError::NoDocumentOpener;
    const Result<DetachedLaunch> launch = launchDetached(*opener, arguments, kAnswerWait);
    if (!launch.ok()) return PlatformError::NoDocumentOpener;
    if (!launch->answered || launch->exitStatus == 0) return success();
    return PlatformError::DocumentNotOpened;
}

} // namespace platform
