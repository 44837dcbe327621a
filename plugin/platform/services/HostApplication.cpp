// The host application's folder. The kernel's link names the executable with
// every symbolic link resolved; a program replaced on disk while it runs is
// named with " (deleted)" after its file name, which the folder does not hold.
#include "platform/services/HostApplication.h"

#include "platform/core/SystemCalls.h"

#include <cerrno>
#include <filesystem>
#include <string>

namespace platform {

Result<std::string> hostApplicationFolder() {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = sys::readlinkat(AT_FDCWD, "/proc/self/exe", target.data(), target.size());
        if (got < 0) return lastFailure();
        if (static_cast<size_t>(got) < target.size()) {
            target.resize(static_cast<size_t>(got));
            break;
        }
        target.resize(target.size() * 2); // it may have been cut short: read it again with room
    }
    const std::filesystem::path executable(target);
    if (!executable.is_absolute()) return PlatformError::NoAbsoluteExecutable;
    return executable.parent_path().string();
}

} // namespace platform
