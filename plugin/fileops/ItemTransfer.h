// Copying and moving an item to a target place so that nothing is ever lost by
// a failure, a kill or a reader's bad timing. A file copy is written unnamed in
// the target's folder and named only when complete. With `replace`, the old
// item is replaced in one step (a rename over it, or a swap with RENAME_EXCHANGE
// for a folder), after the new data is on disk, so a reader of the target sees
// the old item or the new one, never nothing. Without `replace`, an item found
// at the target (even one that appeared a moment ago) is never replaced: the
// call fails instead. A move across file systems removes its source only once
// the copy stands on disk at the target, and takes the copy back when the
// source cannot be removed.
#pragma once

#include "platform/FileOperations.h"

#include <string>

// A file (a link as a link) copied to the target.
platform::Status copyFileTo(const std::string& source, const platform::ItemPlace& target, bool replace);

// A file or folder moved to the target: a rename on one file system; across
// file systems a copy, then the removal of the source, which stays whole when
// the copy fails.
platform::Status moveItemTo(const std::string& source, const platform::ItemPlace& target, bool replace);

// A folder with everything in it copied to the target, which must be free. The
// tree is built under a hidden name and named when complete: a failure leaves
// nothing at the target.
platform::Status copyFolderTo(const std::string& source, const platform::ItemPlace& target);

// The same with the target given as a path.
platform::Status copyFileTo(const std::string& source, const std::string& target, bool replace);
platform::Status moveItemTo(const std::string& source, const std::string& target, bool replace);
platform::Status copyFolderTo(const std::string& source, const std::string& target);
