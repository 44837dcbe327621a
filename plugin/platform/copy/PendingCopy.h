// A copy made in its target's folder and not yet at the target's name: a file
// unnamed (O_TMPFILE) where the file system offers it, anything else (and a
// file where unnamed files are not offered) under a hidden work name. A copy
// that is never placed is taken away by discard, and an unnamed one leaves
// nothing at all even when the process is killed.
#pragma once

#include "platform/copy/Keeping.h"
#include "platform/copy/NewFile.h"
#include "platform/core/Descriptor.h"
#include "platform/core/Status.h"
#include "platform/items/ItemPlace.h"

#include <string>

namespace platform {

class CopiedItems;

class PendingCopy {
public:
    PendingCopy() = default;
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;
    ~PendingCopy();

    // Copies the item at the source's place (a link as a link) into the target's
    // folder; with `record`, a folder's items are recorded in it as they are read.
    Status make(const ItemPlace& source, const ItemPlace& target, Keeping keeping, CopiedItems* record = nullptr);

    bool isFolder() const { return isFolder_; }

    // Its data on disk: a file by fsync, a folder tree by one syncfs.
    Status makeDurable();

    // Puts it at the target's name, never replacing an item there.
    Status placeAt(const ItemPlace& target);

    // Gives it a hidden work name (an unnamed file is linked under one), which
    // hiddenName() then answers; from then on the caller moves it.
    Status hide();
    const std::string& hiddenName() const { return hiddenName_; }

    // Takes away what was made and not placed (the caller's once hidden).
    void discard();
    // The copy now stands where the caller put it: nothing is taken away.
    void release();

private:
    Descriptor folder_; // the target's folder
    NewFile file_;      // a file's copy while it is unnamed or under its hidden name
    std::string hiddenName_;
    bool isFolder_ = false;
    bool live_ = false;
};

} // namespace platform
