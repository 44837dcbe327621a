// Finding and removing the work of processes that are gone.
#include "platform/work/AbandonedWork.h"

#include "platform/core/DirectoryStream.h"
#include "platform/core/SystemCalls.h"
#include "platform/text/WorkNames.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/work/WorkMaker.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// A folder as the process met it: device, inode and birth time, so that a
// folder made anew where one of the same inode number stood is met anew.
struct FolderMet {
    uint64_t major, minor, inode;
    int64_t bornSeconds;
    uint32_t bornNanoseconds;
    bool operator==(const FolderMet&) const = default;
};

std::optional<FolderMet> folderMet(const Descriptor& folder) {
    struct statx st {};
    if (sys::statx(folder.fd(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_BTIME, &st) != 0) {
        return std::nullopt;
    }
    const bool born = (st.stx_mask & STATX_BTIME) != 0;
    return FolderMet{st.stx_dev_major, st.stx_dev_minor, st.stx_ino, born ? st.stx_btime.tv_sec : 0,
                     born ? st.stx_btime.tv_nsec : 0};
}

// The folders already cleared in this process.
bool firstVisit(const FolderMet& folder) {
    static std::mutex lock;
    static std::vector<FolderMet> visited;
    const std::lock_guard<std::mutex> held(lock);
    if (std::find(visited.begin(), visited.end(), folder) != visited.end()) return false;
    visited.push_back(folder);
    return true;
}

} // namespace

void removeAbandonedWork(const Descriptor& folder) {
    const std::optional<FolderMet> met = folderMet(folder);
    if (!met || !firstVisit(*met)) return;
    Descriptor listing(sys::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.isOpen()) return;
    std::vector<std::string> abandoned;
    DirectoryStream entries(listing.fd());
    FolderEntry entry{};
    while (entries.next(entry)) {
        const std::optional<std::string_view> maker = workNameMaker(entry.name);
        if (maker && workMakerIsGone(*maker)) abandoned.emplace_back(entry.name);
    }
    for (const std::string& name : abandoned) {
        // A removal that fails leaves the rest of the item for the next process.
        (void)removeItemAt(folder, name);
    }
}

} // namespace platform
