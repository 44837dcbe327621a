// The size of a folder: every item below it, summed by the tree walk with as many
// threads as the machine usefully gives.
#pragma once

#include "platform/walk/TreeWalk.h"

#include <string>

platform::Result<uint64_t> folderSize(const std::string& folder);
