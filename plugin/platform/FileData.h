// Copying the data of one open regular file into an empty open file, keeping
// its holes: a reflink where the file system shares extents, else the data
// regions one by one (SEEK_DATA, SEEK_HOLE) through copy_file_range, else
// plain reads and writes. A write past the file-size limit fails with "File too
// large" and never ends the host. Only platform/ uses it.
#pragma once

#include <sys/types.h>

namespace platform {

// Answers 0 or the error number. `size` is the source's size when it was opened.
int copyFileData(int in, int out, off_t size);

} // namespace platform
