// The hidden names under which work in progress and items set aside while they
// are replaced stand in a folder: ".tessaline-", the process that made it (see
// WorkMaker), "." and twelve random hex digits, so that a later call can tell
// the work of a process that was killed from the work of one that still runs.
// An item set aside where nothing can swap it with its replacement is "held"
// instead: no later call removes it, since its maker may have been stopped
// before the new item took its place. Only names; never touches the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A fresh hidden name; a name already taken is simply drawn again by the caller.
std::string hiddenWorkName();

// A fresh hidden name for an old item set aside that no later call may take away.
std::string heldWorkName();

// How many names a caller draws before it gives up with the name taken.
constexpr int kWorkNameAttempts = 16;

// Whether the name is one of the hidden work names.
bool isHiddenWorkName(std::string_view name);

// The maker that a work name spells (of this plug-in's names, and of the
// archive helper's ".NAME.zipfuncs-MAKER.RANDOM"), or nothing for any other
// name, a held one or one of an earlier form.
std::optional<std::string_view> workNameMaker(std::string_view name);

} // namespace platform
