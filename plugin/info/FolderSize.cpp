// Folder size. The walk speeds up almost in proportion to its threads up to about
// eight; beyond that each added thread gains little, so the other cores are left
// to the rest of the host. Only the processors the host may run on count.
#include "info/FolderSize.h"

#include "platform/process/Processors.h"

#include <algorithm>

platform::Result<uint64_t> folderSize(const std::string& folder) {
    return platform::sumItemSizesBelow(folder, std::min(platform::usableProcessors(), 8u));
}
