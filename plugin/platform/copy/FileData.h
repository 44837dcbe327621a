// Copying the data of one open regular file into an empty open file, keeping
// its holes: a reflink where the file system shares extents, else the data
// regions one by one (SEEK_DATA, SEEK_HOLE) through copy_file_range, else
// plain reads and writes. A write past the file-size limit fails with "File too
// large" and never ends the host. Only platform/ uses it.
#pragma once

#include "platform/core/Status.h"

#include <sys/stat.h>

#include <cstdint>

namespace platform {

// `source` is the source's status when it was opened; `targetDevice` the file
// system the copy is written on.
Status copyFileData(int in, int out, const struct stat& source, uint64_t targetDevice);

} // namespace platform
