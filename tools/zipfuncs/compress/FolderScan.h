// The listing of one folder of a tree being compressed: its names in name
// order, and for a folder of no more than kExaminedMost names what each one
// is (examined, never followed) and a link's target, read by one thread,
// often ahead of the walk that adds the entries. It reads and never opens
// anything but the folder's listing; it never fails the walk: what it could
// not learn, the walk asks again or reports.
#pragma once

#include "support/SystemFiles.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zipfuncs {

struct ExaminedName {
    struct stat info {}; // as fstatat answers, the link itself for a link
    int error = 0;       // fstatat's errno; `info` holds only when 0
    std::string target;  // a link's target, when `linkError` is 0
    int linkError = 0;   // readlinkat's errno
};

struct FolderScan {
    // Beyond this many names a folder's names alone are kept, as many as it
    // holds: what each one is is asked as the walk comes to it.
    static constexpr std::size_t kExaminedMost = 4096;

    std::vector<std::string> names;     // sorted: the same tree gives the same archive
    std::vector<ExaminedName> examined; // empty, or one for each name
    int error = 0;                      // the listing's errno; nothing else holds when set
};

// Lists the folder open at `folderFd` into `scan`.
void scanFolder(int folderFd, FolderScan& scan);
// Reads the link `name` of the folder open at `folderFd`, of the size `info`
// gives; false with errno set when it cannot be read.
bool readLinkTarget(int folderFd, const char* name, const struct stat& info, std::string& target);

// A folder's scan made by another thread: the folder it opened and its listing.
class ScanAhead {
public:
    // Called once by the thread that scanned, `opened` unknown when it could
    // not open what it was given as a folder.
    void publish(FileIdentity opened, FolderScan scan);
    // Waits for publish(); the scan when it is of the folder `wanted` and its
    // listing was read, else false (the walk then lists the folder itself).
    bool take(const struct stat& wanted, FolderScan& scan);

private:
    std::mutex mutex_;
    std::condition_variable published_;
    bool done_ = false;
    FileIdentity opened_;
    FolderScan scan_;
};

} // namespace zipfuncs
