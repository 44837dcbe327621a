// Whether an operation would act on its own source: the text test of the
// functions, widened to every spelling of one item (doubled or trailing
// separators, the volume form, links, hard links) by comparing device and
// inode. Never changes anything on disk.
#pragma once

#include <string>

// A file copy or move from `source` to `target`: the target is the source, or
// a folder that holds it, so replacing the target would take the source.
bool targetIsSource(const std::string& source, const std::string& target);

// A folder copy or move: the destination folder is the source folder itself.
bool destinationIsSource(const std::string& source, const std::string& destination);
