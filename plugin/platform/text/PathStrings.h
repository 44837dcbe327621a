// Path texts, with the rules of the platform's path-string operations:
// trailing separators are not components, "/" stands alone.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The path without its trailing separators: "/a/b//" gives "/a/b", "/" stays "/".
std::string_view withoutTrailingSeparators(std::string_view path);

// The last element: "/a/b/" gives "b", "/" gives "/", "" gives "".
std::string lastPathComponent(std::string_view path);

// The text without its last element: "/a/b" gives "/a", "/a" gives "/", "a" gives "".
std::string deletingLastPathComponent(std::string_view path);

// Path and name with exactly one separator between them; trailing separators of
// the result are dropped.
std::string appendingPathComponent(std::string_view path, std::string_view name);

} // namespace platform
