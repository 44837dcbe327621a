// Copying one item that is not a folder (a regular file, a link as a link, a
// pipe, socket or device node made anew) into an open folder under a name that
// nothing has: a file is written unnamed (O_TMPFILE) and given its name only
// when complete, so that no partial file ever stands under any name, even after
// a kill; where the file system offers no unnamed files, it is written under a
// hidden work name and renamed. A source is opened without blocking and without
// following a link, and copied as what it turns out to be, so a pipe put in a
// listed file's place never hangs a copy. Only platform/ uses it.
#pragma once

#include "platform/copy/CopiedAttributes.h"
#include "platform/copy/NewFile.h"
#include "platform/core/Descriptor.h"
#include "platform/core/Status.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace platform {

// The complete copy of the regular file `name` of `fromFolder`, not yet named,
// in `toFolder`. When the item turns out to be no regular file, `st` tells what
// it is and nothing was made (answer ok, `file` not open).
// `targetDevice` is the file system of `toFolder`.
Status writeFileCopy(int fromFolder, const char* name, int toFolder, uint64_t targetDevice, Keeping keeping,
                     NewFile& copy, struct stat& st);

// Gives the new file its name, never replacing an item there.
Status nameNewFile(int folder, NewFile& copy, const char* name);

// Gives the new file a hidden work name (an unnamed one is linked under it).
Status hideNewFile(int folder, NewFile& copy);

// Makes the new file durable: its data and attributes on disk.
Status syncNewFile(const NewFile& copy);

// Takes away what was made.
void discardNewFile(int folder, NewFile& copy);

// Copies the item `name` of `fromFolder` (a folder excepted: the answer is then
// ok with `isFolder` set and nothing made) to `targetName` in `toFolder`.
// `typeHint` is the listing's kind (DT_UNKNOWN when not known).
Status copyEntryAt(int fromFolder, const char* name, int toFolder, uint64_t targetDevice, const char* targetName,
                   unsigned char typeHint, Keeping keeping, bool& isFolder, struct stat& st);

} // namespace platform
