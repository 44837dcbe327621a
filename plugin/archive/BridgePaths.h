// Splitting the path texts that the bridge hands to ZipFuncs: the folder part
// with its "." test, the name part, and the absolute form of a folder part.
// Texts are used exactly as received: nothing is trimmed or expanded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text up to and including its last "/" ("" without one). With the "."
// test, a path that holds no "." anywhere has no folder part.
std::optional<std::u16string> getPathOfFilepath(std::u16string_view path, bool dotTest);

// The text after its folder part.
std::u16string namePartOf(std::u16string_view path);

// A folder part that begins with "/" as it is; any other is read as a volume
// name followed by a path: the first component is dropped and each remaining
// one follows one "/" ("Macintosh HD/Users/u/" gives "/Users/u/", "Disk/" "/").
std::u16string transformIntoAbsolutePath(std::u16string_view folderPart);
