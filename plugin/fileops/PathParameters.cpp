// Reading and resolving path parameters.
#include "fileops/PathParameters.h"

#include "errors/ResultHelpers.h"
#include "hostlink/HostText.h"
#include "platform/desktop/VolumeRoot.h"
#include "platform/items/FileManager.h"
#include "platform/text/PathStrings.h"

namespace {

// What one PathKind asks for: the error number for a missing item, the one for an item of the
// wrong type, and the type wanted. It lets resolveExistingPath treat the three kinds alike.
struct KindNumbers {
    ErrorNumber notFound;
    ErrorNumber wrongType;
    bool wantsFolder;
};

KindNumbers numbersOf(PathKind kind) {
    switch (kind) {
    case PathKind::SourceFile:
        return {ErrorNumber::SourceNotFound, ErrorNumber::SourceNotAFile, false};
    case PathKind::SourceFolder:
        return {ErrorNumber::SourceNotFound, ErrorNumber::SourceNotAFolder, true};
    case PathKind::DestinationFolder:
        // Leaves the switch for the return below it, which therefore also serves a value outside
        // the enumerators, so the function returns on every path.
        break;
    }
    return {ErrorNumber::DestinationNotFound, ErrorNumber::DestinationNotAFolder, true};
}

} // namespace

std::optional<std::string> readPathParameter(const fmx::DataVect& args, uint32_t position, ErrorNumber missingNumber,
                                             fmx::Data& result) {
    // position counts from 1 and the vector from 0. A position of 0 would wrap to 4294967295, so
    // callers must pass at least 1.
    std::u16string units = unitsOf(args.AtAsText(position - 1));
    if (units.empty()) {
        setErrorResult(missingNumber, result);
        return std::nullopt;
    }
    // A text that no name's bytes give would name another item, or none.
    auto bytes = pathBytesOf(units);
    // bytes is empty here, so returning it tells the caller that the error result is already set.
    if (!bytes) setErrorResult(kUncarriablePathNumber, result);
    return bytes;
}

std::string volumeForm(std::string_view path) { return platform::volumePrefix() + std::string(path); }

std::optional<std::string> resolveExistingPath(const std::string& path, PathKind kind, fmx::Data& result) {
    const KindNumbers numbers = numbersOf(kind);
    const std::string volume = volumeForm(path);
    // Both forms are tested before anything is decided.
    const platform::Existence asGiven = platform::fileExistsIsDirectory(path);
    const platform::Existence asVolume = platform::fileExistsIsDirectory(volume);
    if (!asGiven.exists && !asVolume.exists) {
        setErrorResult(numbers.notFound, result);
        return std::nullopt;
    }
    // A form that does not exist is not wrong: isFolder counts only where an item was found.
    const bool givenWrong = asGiven.exists && asGiven.isFolder != numbers.wantsFolder;
    const bool volumeWrong = asVolume.exists && asVolume.isFolder != numbers.wantsFolder;
    // One form of the wrong type fails the call even when the other fits. For SourceFile, a file
    // at the given path and a folder at its volume form give -8004.
    if (givenWrong || volumeWrong) {
        setErrorResult(numbers.wrongType, result);
        return std::nullopt;
    }
    // Every form that exists has the wanted type by now, and the given path wins when both exist.
    return asGiven.exists ? path : volume;
}

// A broken link at the target is an item there too: it is taken, not silently in the way.
std::optional<std::string> readExistingPath(const fmx::DataVect& args, uint32_t position, ErrorNumber missingNumber,
                                            PathKind kind, fmx::Data& result) {
    const auto path = readPathParameter(args, position, missingNumber, result);
    if (!path) return std::nullopt;
    return resolveExistingPath(*path, kind, result);
}

bool targetTaken(const std::string& path) { return platform::itemExistsAt(path); }

// A separator already there is kept: "/a/" and "b" give "/a//b".
std::string slashJoin(std::string_view folder, std::string_view name) {
    std::string out(folder);
    out += '/';
    out += name;
    return out;
}

std::string componentJoin(std::string_view path, std::string_view name) {
    return platform::appendingPathComponent(path, name);
}
