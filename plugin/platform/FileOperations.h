// The operations that change the file system, one header for each job:
//   ItemPlace      where an item stands: its folder opened by the system, its name
//   ItemIdentity   whether two spellings lead to one item, what holds what
//   TreeCopy       copying an item, a folder with everything in it included
//   PendingCopy    a copy in its target's folder, waiting for its name
//   CopiedItems    what a move's copy read, so that its removal takes only that
//   ItemRenaming   renames that never replace, replace in one step, or swap
//   TreeRemoval    removing an item and testing whether it may be removed
//   FolderCreation making a folder and the folders above it
//   Durability     on disk before anything is removed for it
//   FreshWorkNames the hidden names of work in progress
//   AbandonedWork  taking away the work of killed calls
//   TargetNames    whether the target's file system can hold the names made
// Nothing here ever replaces an existing item unless asked to, and then in one
// step; paths are UTF-8 byte strings; a failure carries the system's message.
#pragma once

#include "platform/copy/Durability.h"
#include "platform/copy/PendingCopy.h"
#include "platform/copy/TreeCopy.h"
#include "platform/core/Status.h"
#include "platform/fallbacks/ItemRenaming.h"
#include "platform/fallbacks/TargetNames.h"
#include "platform/items/FolderCreation.h"
#include "platform/items/ItemIdentity.h"
#include "platform/items/ItemPlace.h"
#include "platform/walk/CopiedItems.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/work/AbandonedWork.h"
#include "platform/work/FreshWorkNames.h"
