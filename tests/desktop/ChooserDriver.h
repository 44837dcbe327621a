// Driving the real file chooser the way a person would: the host runs a call
// script that opens the panel on a private display, and xdotool finds the
// chooser's window, types into its location entry and presses keys; xclip reads
// back what the entry holds.
#pragma once

#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <future>
#include <memory>
#include <string>

namespace tessaline::test {

class ChooserSession {
public:
    // Starts a private display for the session.
    ChooserSession();
    // Closes a panel still open (cancelling it, or taking its display away),
    // then waits for the host.
    ~ChooserSession();
    ChooserSession(const ChooserSession&) = delete;
    ChooserSession& operator=(const ChooserSession&) = delete;

    bool displayReady() const { return display_->ok(); }
    const std::string& displayFailure() const { return display_->failure(); }

    // Starts `tessaline run -` with the script on the display, with its own
    // home and desktop settings under `scratch`.
    void start(const TempDir& scratch, const std::string& script);

    // Waits until the chooser's window with this title is shown.
    bool findWindow(const std::string& title);
    // Types the path into the location entry, waits (10 seconds at most) until
    // the entry holds it, and presses Return, twice: the first Return may only
    // close the entry's completion. Does not wait for the chooser to close.
    void typeAndConfirm(const std::string& path);
    // Answers the chooser with the path, again while the host has not ended
    // (keys sent before the window is ready are lost).
    bool answer(const std::string& path);
    // Presses Escape until the host has ended.
    bool cancel();

    // The host's outcome; only once answer() or cancel() succeeded.
    ProcessResult result();

private:
    bool hostEndsWithin(int milliseconds);
    void xdotool(std::vector<std::string> arguments);
    // The display's primary selection ("" when nobody holds one).
    std::string primarySelection();
    // Selects the whole text of the focused entry and waits until it is the
    // path (or the path completed with "/"); false after 10 seconds.
    bool entryHolds(const std::string& path);

    std::unique_ptr<VirtualDisplay> display_;
    std::string window_;
    std::future<ProcessResult> host_;
};

// The environment of a panel call: the display, a fresh home and settings in
// which the chooser opens in the working folder (its Recent view cannot take
// a typed folder), no session bus, no accessibility bridge, no KDE.
std::vector<std::string> panelEnvironment(const std::string& display, const TempDir& scratch);

} // namespace tessaline::test
