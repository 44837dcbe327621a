// Making statuses from error numbers, and the texts of our own causes.
#include "platform/core/Status.h"

#include <cerrno>

namespace platform {
namespace {

// Turns error numbers and the layer's own causes into Status values. A code holds just a number
// and a category, and message() asks the category for the words when they are wanted. Both
// categories are function-local statics, made at first use and shared, because std::error_code
// keeps a pointer to its category and compares categories by address.
class PlatformCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tessaline.platform"; }
    std::string message(int cause) const override {
        // A number outside the enum, such as 0, matches no case and gets the text after the
        // switch.
        switch (static_cast<PlatformError>(cause)) {
        case PlatformError::TreeChanged:
            return "A folder was moved while it was being worked on";
        case PlatformError::NoAbsoluteExecutable:
            return "the executable has no absolute path";
        case PlatformError::SetsidFailed:
            return "setsid could not start the program";
        case PlatformError::NoDocumentOpener:
            return "No document opener: install libglib2.0-bin or xdg-utils";
        case PlatformError::DocumentNotOpened:
            return "Could not open the file at that location.";
        case PlatformError::NoErrorNumber:
            return "Success"; // strerror(0), as the system words it
        case PlatformError::NoDisplay:
            return "no display";
        case PlatformError::NoFileChooser:
            return "install zenity or kdialog";
        case PlatformError::NoAnswer:
            return "ended without an answer";
        case PlatformError::CannotOpenDisplay:
            return "cannot open the display";
        case PlatformError::NameNotHeld:
            // Worded in the characters that every error text keeps.
            return "the file system at the destination cannot hold this name. Nothing was written.";
        case PlatformError::SourceChanged:
            return "The source changed during the move: what changed was kept, and the complete copy is at the target";
        }
        return "Unknown platform error";
    }
};

// A category apart keeps exit status 2 from comparing equal to error number 2, ENOENT.
class ExitStatusCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tessaline.exit-status"; }
    std::string message(int exitStatus) const override {
        return "failed with exit status " + std::to_string(exitStatus);
    }
};

} // namespace

// Expects a status other than 0: a code of value 0 counts as no error in any category, so
// Status::ok() would be true.
std::error_code exitStatusCode(int exitStatus) {
    static const ExitStatusCategory category;
    return {exitStatus, category};
}

const std::error_category& platformCategory() {
    static const PlatformCategory category;
    return category;
}

std::error_code make_error_code(PlatformError cause) { return {static_cast<int>(cause), platformCategory()}; }

Status success() { return {}; }

Status failure(int errorNumber) {
    // A code of value 0 would read as success, so a failure without a number gets its own cause.
    if (errorNumber == 0) return PlatformError::NoErrorNumber;
    return std::error_code(errorNumber, std::generic_category());
}

// Call it right after the failed call, before anything else can set errno.
Status lastFailure() { return failure(errno); }

// failure(EEXIST) would carry the same code but leave targetExists() false.
Status takenTarget() { return Status::targetTaken(); }

Status treeChanged() { return PlatformError::TreeChanged; }

Status sourceChanged() { return PlatformError::SourceChanged; }

} // namespace platform
