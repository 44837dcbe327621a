// The PATH search. An empty entry or a relative folder in PATH would mean the
// working folder, which is no place to take a program from: both are skipped.
#include "platform/process/ProgramSearch.h"

#include "platform/core/SystemCalls.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return sys::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           sys::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

} // namespace

std::optional<std::string> findProgram(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* searchPath = std::getenv("PATH");
    std::string_view folders = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (folder.starts_with('/')) {
            std::string candidate(folder);
            if (!candidate.ends_with('/')) candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

} // namespace platform
