// The same-item tests, by text first and then by file-system identity.
#include "fileops/SameItem.h"

#include "platform/FileOperations.h"
#include "platform/text/PathStrings.h"

// Compares the paths as text first, which settles equal spellings without asking the file system,
// and only then by identity and by containment, stopping at the first test that holds.
bool targetIsSource(const std::string& source, const std::string& target) {
    return source == target || platform::sameItem(source, target) || platform::liesWithin(source, target);
}

bool destinationIsSource(const std::string& source, const std::string& destination) {
    return source == destination || platform::sameItem(source, destination);
}

bool targetHoldsSource(const std::string& source, const platform::ItemPlace& target) {
    const std::string folder = platform::deletingLastPathComponent(source);
    // A source without a folder part leaves this empty, so "." stands in for the current
    // directory.
    return platform::placeIsAtOrAbove(target, folder.empty() ? "." : folder);
}

bool targetHoldsDestination(const std::string& destination, const platform::ItemPlace& target) {
    return platform::placeIsAtOrAbove(target, destination);
}
