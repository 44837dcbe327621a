// Opening documents through xdg-open. On desktops with a session service it
// hands the document over and returns at once; without one it runs the
// application itself and returns only when that ends, so its answer is awaited
// for a bounded time.
#include "platform/Workspace.h"

#include "platform/DesktopCommand.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kOpenerWait{5000};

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
    const auto opener = findOnPath("xdg-open");
    if (!opener) return {false, true};
    const BoundedRun run = runDetached(*opener, {absoluteForm(path)}, kOpenerWait);
    if (!run.started) return {false, true};
    if (!run.finished) return {true, false};
    return {run.exited && run.exitStatus == 0, false};
}

} // namespace platform
