// Copying an item, a folder with everything in it included, to a name that
// nothing has yet in an open folder. Folders are walked with a bounded number of
// open descriptors at any depth; links inside are copied as links, never
// followed out of the tree; every creation is exclusive, so nothing that
// appears at the target meanwhile is ever replaced. A folder copy that fails
// part of the way leaves what was already copied (the caller decides whether
// it goes); a failed file leaves nothing.
#pragma once

#include "platform/copy/Keeping.h"
#include "platform/core/Descriptor.h"
#include "platform/core/Status.h"
#include "platform/items/ItemPlace.h"

#include <string>

namespace platform {

class CopiedItems;

// Copies the item at the source's place (a link as a link) to `name` in `folder`.
// With `record`, every item read is recorded in it (subtrees that other threads
// copy included).
Status copyItemInto(const ItemPlace& source, const Descriptor& folder, const std::string& name, Keeping keeping,
                    CopiedItems* record = nullptr);

} // namespace platform
