// The workspace: opening a document with the application the desktop
// associates with it, or a folder in the file browser, through xdg-open.
// Never blocks the caller for longer than a few seconds, whatever the
// application does.
#pragma once

#include <string>

namespace platform {

struct OpenOutcome {
    bool ok = false;
    bool openerMissing = false; // no xdg-open on PATH, or it could not start
};

// Hands the path (a relative one is taken from the working folder) to the
// desktop's opener and waits a few seconds for its answer. An opener still
// busy then has found an application and is running it: that counts as
// opened.
OpenOutcome openFile(const std::string& path);

} // namespace platform
