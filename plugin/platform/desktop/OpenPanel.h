// The open panel: the desktop's own file chooser (zenity, or kdialog on KDE),
// shown modally for one existing item and waited for as long as the user takes.
// Never reports a panel that could not be shown as a cancelled one.
#pragma once

#include "platform/core/Status.h"

#include <string>

namespace platform {

enum class PanelItems { Files, Folders };

struct PanelChoice {
    bool cancelled = false; // the user closed the panel without choosing
    std::string path;       // when confirmed: what the chooser answered (it may be empty)
};

// Shows the chooser for files only or folders only, with no starting folder
// and nothing preselected, and returns when it closes. A failure when no panel
// could be shown: its message says what is missing.
Result<PanelChoice> runOpenPanel(PanelItems items);

} // namespace platform
