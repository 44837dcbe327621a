// Splitting a long path at its separators. Every leading folder is opened with
// O_PATH: it needs no read permission, only the search permission that one call
// on the whole path would need too.
#include "platform/core/AnyLengthPath.h"

#include "platform/core/SystemCalls.h"

#include <climits>
#include <cstring>

namespace platform {

namespace {

// The longest path one call takes, its terminating NUL not counted.
constexpr size_t kLongestPathOfOneCall = PATH_MAX - 1;

} // namespace

AnchoredPath::AnchoredPath(const std::string& path) : folder_(AT_FDCWD) {
    if (path.find('\0') != std::string::npos) {
        error_ = ENOENT;
        return;
    }
    const char* rest = path.c_str();
    size_t left = path.size();
    while (left > kLongestPathOfOneCall) {
        // Cut after the last separator that keeps the piece, that separator
        // included, short enough; the folders up to there are opened as one piece.
        size_t cut = kLongestPathOfOneCall - 1;
        while (cut > 0 && rest[cut] != '/')
            --cut;
        if (cut == 0) { // one name longer than any call takes
            error_ = ENAMETOOLONG;
            return;
        }
        const std::string piece(rest, cut + 1);
        const int next = sys::openat(folder_, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
            error_ = errno;
            return;
        }
        if (folder_ != AT_FDCWD) sys::close(folder_);
        folder_ = next;
        // Doubled separators are one: the rest must never begin with "/".
        while (rest[cut] == '/')
            ++cut;
        rest += cut;
        left -= cut;
    }
    // A path that ended in separators after a cut names the folder reached.
    rest_ = *rest == '\0' && rest != path.c_str() ? "." : rest;
}

AnchoredPath::~AnchoredPath() {
    if (folder_ != AT_FDCWD) sys::close(folder_);
}

} // namespace platform
