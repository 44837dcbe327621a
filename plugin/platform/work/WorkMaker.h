// Which process made a work item, as its hidden name says, and whether that
// process still runs. A name carries the machine (/etc/machine-id), the boot
// (/proc/sys/kernel/random/boot_id), the process-ID namespace, the process ID
// and the process's start time (field 22 of /proc/PID/stat), so a process ID
// used again by another process, a reboot and a process of another container
// or machine are told apart. Gone means certainly gone: a maker of another
// machine, another namespace, or one that cannot be asked, still runs as far as
// anyone here can tell. Reads /proc and /etc only; never changes anything.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// This process as a work name spells it: "MACHINE-BOOT-NAMESPACE-PID-START",
// each part in lower-case hex (the first two cut to 8 digits). Made once.
const std::string& thisWorkMaker();

// Whether the maker spelt in `maker` (as thisWorkMaker gives it) is certainly
// no longer running: this machine, this namespace, and another boot, or no
// process of that ID with that start time.
bool workMakerIsGone(std::string_view maker);

} // namespace platform
