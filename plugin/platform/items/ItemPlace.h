// Where an item stands or is to stand: the folder that holds it, opened by the
// system (so "..", links and doubled separators in the path are resolved the way
// the system resolves them, never by text), and the item's name in it. Opening a
// place never creates or changes anything.
#pragma once

#include "platform/core/Descriptor.h"
#include "platform/core/Status.h"

#include <string>

namespace platform {

struct ItemPlace {
    Descriptor folder;         // the folder that holds the item
    std::string name;          // one component; "." or ".." when the path ends so
    bool mustBeFolder = false; // the path ended with "/": it names a folder
    bool isRoot = false;       // the path named the root itself (then name is ".")
};

// The place of the item at `path`: the path up to its last component opened as
// a folder, and that component.
Result<ItemPlace> openPlaceOf(const std::string& path);

// The folder at `path`, following links, opened for use as a place's folder.
Descriptor openFolderPath(const std::string& path);

// The name as the system is to read it: with the "/" that makes it name a folder.
std::string entryName(const ItemPlace& place);

// Whether anything (a link included) stands at the place.
bool placeTaken(const ItemPlace& place);

// Whether the item at the place itself (not where a link leads) is a folder.
bool placeHoldsFolder(const ItemPlace& place);

} // namespace platform
