// Making file outcomes from error numbers.
#include "platform/FileOutcome.h"

#include <cerrno>
#include <cstring>

namespace platform {

// Builds FileOutcome values: lastFailure and takenTarget go through failure, which derives the
// message and the cross-device flag from the error number, while treeChanged fills in its own.
FileOutcome success() { return {}; }

FileOutcome failure(int code) {
    FileOutcome outcome;
    outcome.ok = false;
    outcome.code = code;
    outcome.description = std::strerror(code);
    outcome.crossDevice = code == EXDEV;
    return outcome;
}

FileOutcome lastFailure() { return failure(errno); }

FileOutcome takenTarget() {
    FileOutcome outcome = failure(EEXIST);
    outcome.targetExists = true;
    return outcome;
}

FileOutcome treeChanged() {
    // No system error number fits here, so code stays 0.
    FileOutcome outcome;
    outcome.ok = false;
    outcome.description = "A folder was moved while it was being worked on";
    return outcome;
}

} // namespace platform
