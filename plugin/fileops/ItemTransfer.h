// Copying and moving an item to a target path so that nothing at the target is
// ever lost by a failure: the new item is made under a hidden name beside the
// target and takes the target's place only when it is complete; an old item
// being replaced is set aside first, put back if anything fails, and removed
// only after success. Without `replace`, an item found at the target (even one
// that appeared a moment ago) is never replaced: the call fails instead.
#pragma once

#include "platform/FileOperations.h"

#include <string>

// A file (a link as a link) copied to the target.
platform::FileOutcome copyFileTo(const std::string& source, const std::string& target, bool replace);

// A file or folder moved to the target: a rename on one file system; across
// file systems a copy, then the removal of the source, which stays whole when
// the copy fails.
platform::FileOutcome moveItemTo(const std::string& source, const std::string& target, bool replace);
