// Folder size. The walk speeds up almost in proportion to its threads up to about
// eight; beyond that each added thread gains little, so the other cores are left
// to the rest of the host.
#include "info/FolderSize.h"

#include <algorithm>
#include <thread>

platform::TreeSizeOutcome folderSize(const std::string& folder) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return platform::sumItemSizesBelow(folder, std::min(cores, 8u));
}
