// Whether a line is one whole JSON object (RFC 8259), for the --json tests.
#pragma once

#include <string_view>

namespace tessaline::test {

bool isJsonObject(std::string_view line);

} // namespace tessaline::test
