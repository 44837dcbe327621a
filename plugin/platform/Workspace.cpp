// Opening documents through gio or xdg-open, started detached from the host.
#include "platform/Workspace.h"

#include "platform/DetachedLaunch.h"
#include "platform/ProgramSearch.h"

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

OpenOutcome openFile(const std::string& path) {
    std::vector<std::string> arguments{absoluteForm(path)};
    std::optional<std::string> opener = findProgram("gio");
    if (opener) {
        arguments.insert(arguments.begin(), "open");
    } else {
        opener = findProgram("xdg-open");
    }
    if (!opener) return {false, true};
    const DetachedLaunch launch = launchDetached(*opener, arguments, kAnswerWait);
    if (!launch.started) return {false, true};
    if (!launch.answered) return {true, false};
    return {launch.exitStatus == 0, false};
}

} // namespace platform
