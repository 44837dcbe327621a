// The workspace: opening a document with the application the desktop
// associates with it, or a folder in the file browser, through GLib's
// `gio open` or, where GLib's tools are missing, xdg-open. Never blocks the
// caller for longer than a few seconds, whatever the application does, and
// never lets the opener or the application hold anything of the host.
#pragma once

#include "platform/core/Status.h"

#include <string>

namespace platform {

// Hands the path (a relative one is taken from the working folder) to the
// desktop's opener and waits for its answer. gio answers as soon as it has
// handed the document over; xdg-open on a desktop without session services
// runs the application itself, so its answer is awaited for a few seconds
// only: an opener still busy then has found an application and is running
// it, which counts as opened.
// NoDocumentOpener when neither gio nor xdg-open is on PATH or it could not
// start; DocumentNotOpened when the opener answered that it failed.
Status openFile(const std::string& path);

} // namespace platform
