// How a call of the platform layer ended: one Status holding the cause as a
// std::error_code (the system's error number, or one of our own causes below),
// and Result<T> for a call that gives a value, in the manner of LLVM's ErrorOr.
// A caller decides on the cause (a full disk, a denied access, a name taken);
// the text is made only where a message is answered (message()). A status may
// carry a context that leads its text (the program that failed), never the
// cause's own words.
#pragma once

#include <cassert>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// Causes that are no system error number; their texts are platformCategory()'s.
enum class PlatformError {
    TreeChanged = 1,      // a folder met again on a walk's way back up is not the one left
    NoAbsoluteExecutable, // the kernel names the executable without an absolute path
    SetsidFailed,         // setsid could not start a detached program
    NoDocumentOpener,     // neither gio nor xdg-open is there, or it could not start
    DocumentNotOpened,    // the opener answered that it could not open the document
    NoErrorNumber,        // a system call failed and left no error number
    NoDisplay,            // neither DISPLAY nor WAYLAND_DISPLAY is set
    NoFileChooser,        // neither zenity nor kdialog is there
    NoAnswer,             // a program ended by a signal, without an answer
    CannotOpenDisplay,    // a program could not reach the display it was given
    NameNotHeld,          // the target's file system cannot hold a name (exFAT, FAT, NTFS)
    SourceChanged,        // a move kept what changed at its source after the copy read it
};

const std::error_category& platformCategory();
// Found by the standard library under this name, so PlatformError converts to std::error_code.
std::error_code make_error_code(PlatformError cause); // NOLINT(readability-identifier-naming)

// A program's exit status other than success, as a cause of its own category.
std::error_code exitStatusCode(int exitStatus);

} // namespace platform

template <> struct std::is_error_code_enum<platform::PlatformError> : std::true_type {};

namespace platform {

class [[nodiscard]] Status {
public:
    Status() = default; // success
    Status(std::error_code code) : code_(code) {}
    Status(PlatformError cause) : code_(cause) {}

    bool ok() const { return !code_; }
    const std::error_code& code() const { return code_; }
    // The cause's text (the system's own, strerror's, for an error number),
    // after the context when one was given.
    std::string message() const { return context_ + code_.message(); }
    // The same cause, its text led by `context`: what failed, where the cause
    // alone does not say (which program, for instance).
    Status withContext(std::string context) const {
        Status within = *this;
        within.context_ = std::move(context) + within.context_;
        return within;
    }

    // A rename refused because the two paths lie on different file systems.
    bool crossDevice() const { return code_ == std::errc::cross_device_link; }

    // Refused because an item already stands at the target itself. EEXIST alone
    // does not say so: a folder that filled again during its removal, or a
    // folder above that a file took the place of, give it too.
    static Status targetTaken() {
        Status taken(std::make_error_code(std::errc::file_exists));
        taken.targetTaken_ = true;
        return taken;
    }
    bool targetExists() const { return targetTaken_; }
    // The same cause, met further down (inside a folder being copied): it says
    // nothing of the target.
    Status belowTarget() const { return Status(code_); }

private:
    std::error_code code_;
    bool targetTaken_ = false;
    std::string context_;
};

// A value, or the Status of the failure that gave none.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : held_(std::in_place_index<1>, std::move(value)) {}
    // Only a failure: a success always carries its value.
    Result(Status failure) : held_(std::in_place_index<0>, std::move(failure)) { assert(!status().ok()); }
    Result(std::error_code code) : Result(Status(code)) {}
    Result(PlatformError cause) : Result(Status(cause)) {}

    bool ok() const { return held_.index() == 1; }
    // Success (an empty Status) when ok.
    Status status() const { return ok() ? Status() : std::get<0>(held_); }

    T& value() { return std::get<1>(held_); }
    const T& value() const { return std::get<1>(held_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<Status, T> held_;
};

Status success();
// A failure with the system's error number (0 too: a failure all the same).
Status failure(int errorNumber);
// A failure with the error number that the last system call left in errno.
Status lastFailure();
// A failure of the item at the target itself because something stands there.
Status takenTarget();
// A folder met again on the way back up of a walk is no longer the one left:
// the tree was moved while the walk was in it.
Status treeChanged();
// A move removed of its source only what its copy read: something changed
// meanwhile stays, and so does the complete copy at the target.
Status sourceChanged();

} // namespace platform
