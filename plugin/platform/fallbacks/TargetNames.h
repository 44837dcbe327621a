// Names that some file systems cannot hold. exFAT, FAT and NTFS under Windows'
// rules refuse " * : < > ? \ | and the control characters in a name; a copy or
// move onto one checks the names it would make before it writes anything, so
// that it fails at once and names the item, never part way with half a tree
// made. Which file systems refuse is learnt by trying once per file system,
// and only for kinds that may (FUSE, FAT, exFAT, NTFS, SMB): on any other,
// nothing is checked. Never changes anything but the one hidden probe, which
// is removed at once.
#pragma once

#include "platform/core/Descriptor.h"
#include "platform/core/Status.h"
#include "platform/items/ItemPlace.h"

#include <string>

namespace platform {

// Whether the item at `source`, given the name `targetName`, can be made in
// `targetFolder` with every name below it (a folder is walked): a failure
// NameNotHeld whose context names the first name refused, relative to the
// item ("Photos/a:b.jpg - "); success when each fits or when the file system
// cannot be asked.
Status checkNamesFit(const ItemPlace& source, const std::string& targetName, const Descriptor& targetFolder);

} // namespace platform
