// The target-path rules of the file and folder operations.
#include "fileops/TargetPaths.h"

#include "fileops/PathParameters.h"
#include "platform/desktop/VolumeRoot.h"
#include "platform/text/PathStrings.h"

// Builds target paths by joining text: copies add a plain "/", so a destination that ends in one
// gets two, while moves and renames go through componentJoin.
std::string fileCopyTarget(std::string_view destination, std::string_view name) { return slashJoin(destination, name); }

std::string fileMoveTarget(std::string_view destination, std::string_view name) {
    // The added "/" does not double the separator, as componentJoin leaves one: "/d" and "n" give
    // "/d/n".
    return componentJoin(std::string(destination) + "/", name);
}

std::string folderCopyTarget(std::string_view destination, std::string_view source) {
    return slashJoin(destination, platform::lastPathComponent(source));
}

std::string folderMoveTarget(std::string_view destination, std::string_view source) {
    return componentJoin(destination, platform::lastPathComponent(source));
}

std::string renameTarget(std::string_view source, std::string_view newName) {
    return componentJoin(platform::deletingLastPathComponent(source), newName);
}

std::string creationForm(const std::string& path) {
    // The prefix counts anywhere in the path, not only at its start. A relative path without it
    // gets the volume form.
    const bool asGiven = path.starts_with('/') || path.find(platform::volumePrefix()) != std::string::npos;
    return asGiven ? path : volumeForm(path);
}
