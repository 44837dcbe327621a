// Paths of any length for the calls that take a folder and a relative path
// (fstatat, openat, statx): a path too long for one call is reached in pieces,
// each leading folder opened relative to the one before, so that no depth of
// folders is out of reach. Follows the links of the leading folders exactly as
// one call on the whole path would; changes nothing.
#pragma once

#include <string>

namespace platform {

// A path split into an open folder and the rest of the path, short enough for
// one call. A short path is its own rest, taken from the working directory.
class AnchoredPath {
public:
    explicit AnchoredPath(const std::string& path);
    ~AnchoredPath();
    AnchoredPath(const AnchoredPath&) = delete;
    AnchoredPath& operator=(const AnchoredPath&) = delete;

    // False when a leading folder could not be reached (error() says why) or the
    // path holds a NUL byte, which names nothing.
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }
    // The folder to pass to an *at call: AT_FDCWD or an open folder.
    int folder() const { return folder_; }
    // The rest of the path, relative to folder() unless it begins with "/".
    // Points into the path given, which must outlive this object.
    const char* rest() const { return rest_; }

private:
    int folder_;
    const char* rest_ = "";
    int error_ = 0;
};

} // namespace platform
