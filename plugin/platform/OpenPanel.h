// The open panel: the desktop's own file chooser (zenity, or kdialog on KDE),
// shown modally for one existing item and waited for as long as the user takes.
// Never reports a panel that could not be shown as a cancelled one.
#pragma once

#include <string>

namespace platform {

enum class PanelItems { Files, Folders };

struct PanelOutcome {
    enum class Kind {
        Chosen,     // confirmed; `path` is what the chooser answered (it may be empty)
        Cancelled,  // the user closed the panel without choosing
        Unavailable // no panel could be shown; `description` says what is missing
    };
    Kind kind = Kind::Unavailable;
    std::string path;
    std::string description;
};

// Shows the chooser for files only or folders only, with no starting folder
// and nothing preselected, and returns when it closes.
PanelOutcome runOpenPanel(PanelItems items);

} // namespace platform
