// The result of an operation that changes the file system: success, or the
// system's reason for the failure and the two kinds of failure that callers
// act on. Never throws; a failure is always a value.
#pragma once

#include <string>

namespace platform {

struct FileOutcome {
    bool ok = true;
    int code = 0;              // the system's error number of the failure (0: none, or not the system's)
    std::string description;   // the system's message for the failure
    bool crossDevice = false;  // a rename refused because the two paths lie on different file systems
    bool targetExists = false; // refused because an item already stands at the target
};

FileOutcome success();
// A failure with the system's message for the error number.
FileOutcome failure(int code);
// A failure with the error number that the last system call left in errno.
FileOutcome lastFailure();
// A failure of the item at the target itself because something stands there.
FileOutcome takenTarget();
// A folder met again on the way back up of a walk is no longer the one left:
// the tree was moved while the walk was in it.
FileOutcome treeChanged();

} // namespace platform
