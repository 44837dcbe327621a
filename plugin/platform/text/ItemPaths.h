// The text rules the file operations share for the paths they are given:
// which texts name no file at all, and the folder that holds an item, as text.
// Text only; never touches the disk.
#pragma once

#include <string>

namespace platform {

// A text that names no file: empty, or holding a zero byte (the system would
// read only the part before it, which is another path).
bool namesNoFile(const std::string& path);

// The folder that holds the item, as text: "." for a bare name, "/" for an
// item at the top.
std::string parentOf(const std::string& path);

} // namespace platform
