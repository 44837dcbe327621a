// The chooser driver. Every xdotool and xclip run is bounded by timeout(1), so
// that a chooser that never shows fails the case instead of hanging it.
#include "ChooserDriver.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace tessaline::test {

std::vector<std::string> panelEnvironment(const std::string& display, const TempDir& scratch) {
    const std::string home = scratch / "home";
    makeFolders(home + "/config/glib-2.0/settings");
    makeFolders(home + "/data");
    makeFolders(home + "/cache");
    makeFolders(home + "/runtime");
    ::chmod((home + "/runtime").c_str(), 0700);
    writeFile(home + "/config/glib-2.0/settings/keyfile", "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
    return {"DISPLAY=" + display,
            "WAYLAND_DISPLAY=",
            "KDE_FULL_SESSION=",
            "DBUS_SESSION_BUS_ADDRESS=",
            "HOME=" + home,
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_RUNTIME_DIR=" + home + "/runtime",
            "GSETTINGS_BACKEND=keyfile",
            "GDK_BACKEND=x11",
            "GIO_USE_VFS=local",
            "NO_AT_BRIDGE=1"};
}

ChooserSession::ChooserSession() : display_(std::make_unique<VirtualDisplay>()) {}

void ChooserSession::start(const TempDir& scratch, const std::string& script) {
    std::vector<std::string> environment = panelEnvironment(display_->name(), scratch);
    host_ = std::async(std::launch::async, [environment, script] {
        return runTessaline({"run", "-"}, environment, script);
    });
}

ChooserSession::~ChooserSession() {
    if (!host_.valid()) return;
    // A failed case can leave the panel open: GTK ends when its display goes.
    if (!hostEndsWithin(0) && !cancel()) display_.reset();
    host_.wait();
}

void ChooserSession::xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"timeout", "30", "xdotool"});
    runProgram(arguments, {"DISPLAY=" + display_->name()});
}

bool ChooserSession::findWindow(const std::string& title) {
    const ProcessResult found =
        runProgram({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"},
                   {"DISPLAY=" + display_->name()});
    window_ = found.out.substr(0, found.out.find('\n'));
    return found.exitCode == 0 && !window_.empty();
}

bool ChooserSession::hostEndsWithin(int milliseconds) {
    return host_.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready;
}

std::string ChooserSession::primarySelection() {
    const ProcessResult r =
        runProgram({"timeout", "10", "xclip", "-o", "-selection", "primary"}, {"DISPLAY=" + display_->name()});
    return r.exitCode == 0 ? r.out : std::string();
}

bool ChooserSession::entryHolds(const std::string& path) {
    // A GTK entry offers its selected text as the primary selection. The
    // chooser completes a folder's name with "/".
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const std::string held = primarySelection();
        if (held == path || held == path + "/") return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChooserSession::typeAndConfirm(const std::string& path) {
    // "type" takes every word after it as text, so it ends its chain.
    xdotool({"windowfocus", "--sync", window_, "key", "--clearmodifiers", "ctrl+l", "ctrl+a", "type", "--delay", "10",
             path});
    // Return only once the entry holds the whole path; a chooser that shows
    // something else is answered all the same, and the case sees what it answers.
    entryHolds(path);
    xdotool({"key", "--delay", "500", "Return", "Return"});
}

bool ChooserSession::answer(const std::string& path) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        typeAndConfirm(path);
        if (hostEndsWithin(2000)) return true;
    }
    return false;
}

bool ChooserSession::cancel() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        xdotool({"windowfocus", "--sync", window_, "key", "Escape"});
        if (hostEndsWithin(2000)) return true;
    }
    return false;
}

ProcessResult ChooserSession::result() { return host_.get(); }

} // namespace tessaline::test
