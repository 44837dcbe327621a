// The names of the local volumes as ZORV_GetDrives lists them. A name is the text
// a user gives back to the measuring functions: the last component of a volume
// mounted directly under the volume root, otherwise its mount path ("/" for the
// root), so that every listed name is found again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name of the volume mounted at `mountPath`, with `volumePrefix` the volume
// root ending in "/".
std::string driveName(std::string_view mountPath, std::string_view volumePrefix);

// The line-feed list of the names of the mounted local volumes that answer for
// their file system, in mount-table order; nothing when there is no mount table.
std::optional<std::string> driveNameList();
