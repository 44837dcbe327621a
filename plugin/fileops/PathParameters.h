// Path parameters: reading a path argument, resolving it with the volume
// fallback, the target test and the two ways of joining a folder and a name.
// A failing read or resolve has already set the call's error result (with no
// extended description) when it returns nothing; nothing on disk is touched.
#pragma once

#include "errors/ErrorNumbers.h"

#include <fmx/FMXClasses.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class PathKind { SourceFile, SourceFolder, DestinationFolder };

// A path text that no name's bytes give (an unpaired surrogate, a NUL, ...) is
// never turned into another name: it fails with "Invalid Parameter value(s)".
inline constexpr ErrorNumber kUncarriablePathNumber = ErrorNumber::InvalidParameterValue;

// The argument at `position` (counted from 1) as a path text, taken whole, as
// the bytes the file system takes. An empty text fails the call with
// `missingNumber`, a text that cannot be carried with kUncarriablePathNumber.
std::optional<std::string> readPathParameter(const fmx::DataVect& args, uint32_t position, ErrorNumber missingNumber,
                                             fmx::Data& result);

// The path as given or its volume form, tested as the kind asks.
std::optional<std::string> resolveExistingPath(const std::string& path, PathKind kind, fmx::Data& result);

// readPathParameter, then resolveExistingPath of what it read.
std::optional<std::string> readExistingPath(const fmx::DataVect& args, uint32_t position, ErrorNumber missingNumber,
                                            PathKind kind, fmx::Data& result);

// The volume prefix followed by the path, joined as plain text.
std::string volumeForm(std::string_view path);

// Whether anything (file, folder or link) stands at the path exactly as built.
bool targetTaken(const std::string& path);

// folder + "/" + name, nothing removed.
std::string slashJoin(std::string_view folder, std::string_view name);

// Exactly one separator between path and name.
std::string componentJoin(std::string_view path, std::string_view name);
