// Reading the entries of one open folder straight from the kernel (getdents64),
// in the order the folder gives them, "." and ".." left out. Owns neither the
// folder nor anything else but its buffer; never changes anything.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

struct FolderEntry {
    const char* name;
    unsigned char type; // DT_DIR, DT_REG, DT_LNK, ... or DT_UNKNOWN where the file system does not say
};

class DirectoryStream {
public:
    // Reads the folder open as `folder` (a descriptor opened for reading).
    explicit DirectoryStream(int folder);

    // The next entry, or nothing at the end or on a failed read (then error() is
    // the system's error number). The name stays valid until the next call.
    bool next(FolderEntry& entry);
    int error() const { return error_; }

private:
    int folder_;
    std::unique_ptr<char[]> buffer_;
    long filled_ = 0;
    long offset_ = 0;
    int error_ = 0;
    bool ended_ = false;
};

} // namespace platform
