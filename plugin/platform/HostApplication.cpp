// The host application's folder. The kernel's link names the executable with
// every symbolic link resolved; a program replaced on disk while it runs is
// named with " (deleted)" after its file name, which the folder does not hold.
#include "platform/HostApplication.h"

#include <filesystem>
#include <system_error>

namespace platform {

HostApplicationFolder hostApplicationFolder() {
    std::error_code failed;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return {false, "", failed.message()};
    if (!executable.is_absolute()) return {false, "", "the executable has no absolute path"};
    return {true, executable.parent_path().string(), ""};
}

} // namespace platform
