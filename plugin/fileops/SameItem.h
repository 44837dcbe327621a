// Whether an operation would act on its own source: the text test of the
// functions, widened to every spelling of one item (doubled or trailing
// separators, the volume form, links, hard links) by comparing device and
// inode. Never changes anything on disk.
#pragma once

#include "platform/items/ItemPlace.h"

#include <string>

// A file copy or move from `source` to `target`: the target is the source, or
// a folder that holds it, so replacing the target would take the source.
bool targetIsSource(const std::string& source, const std::string& target);

// A folder copy or move: the destination folder is the source folder itself.
bool destinationIsSource(const std::string& source, const std::string& destination);

// A file copy or move whose target, as the system resolves it, is the folder
// that holds the source or one above it: replacing it would take the source.
bool targetHoldsSource(const std::string& source, const platform::ItemPlace& target);

// The target is the destination folder itself or one above it: replacing it
// would take the folder the item is put into.
bool targetHoldsDestination(const std::string& destination, const platform::ItemPlace& target);
