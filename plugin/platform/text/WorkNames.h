// The spelling of the hidden names under which work in progress and items set
// aside while they are replaced stand in a folder: ".tessaline-", the process
// that made it (see WorkMaker), "." and random hex digits, so that a later call
// can tell the work of a process that was killed from the work of one that
// still runs. An item set aside where nothing can swap it with its replacement
// is "held" instead: no later call removes it, since its maker may have been
// stopped before the new item took its place. Fresh names are drawn in
// FreshWorkNames. Text only; never touches the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The work name of the maker `maker` (as WorkMaker spells it), told apart by `random`.
std::string spellWorkName(std::string_view maker, std::string_view random);

// The name of an old item set aside as held, told apart by `random`.
std::string spellHeldWorkName(std::string_view random);

// Whether the name is one of the hidden work names.
bool isHiddenWorkName(std::string_view name);

// The maker that a work name spells (of this plug-in's names, and of the
// archive helper's ".NAME.zipfuncs-MAKER.RANDOM"), or nothing for any other
// name, a held one or one of an earlier form.
std::optional<std::string_view> workNameMaker(std::string_view name);

} // namespace platform
