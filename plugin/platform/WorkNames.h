// The hidden names under which work in progress and items set aside while they
// are replaced stand in a folder: ".tessaline-" and twelve random hex digits.
// Only names; never touches the disk.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A fresh hidden name; a name already taken is simply drawn again by the caller.
std::string hiddenWorkName();

// How many names a caller draws before it gives up with the name taken.
constexpr int kWorkNameAttempts = 16;

// Whether the name is one of the hidden work names.
bool isHiddenWorkName(std::string_view name);

} // namespace platform
