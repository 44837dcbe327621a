// Drawing fresh hidden work names (spelt as WorkNames gives them): this
// process as their maker and twelve random hex digits, or "held" for an old
// item set aside that no later call may take away. Only draws names; never
// touches the disk.
#pragma once

#include <string>

namespace platform {

// A fresh hidden name; a name already taken is simply drawn again by the caller.
std::string hiddenWorkName();

// A fresh hidden name for an old item set aside that no later call may take away.
std::string heldWorkName();

// How many names a caller draws before it gives up with the name taken.
constexpr int kWorkNameAttempts = 16;

} // namespace platform
