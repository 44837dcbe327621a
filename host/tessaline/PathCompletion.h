// Completion of file names inside a text literal of the session's line, as a
// shell completes them inside quotes: `ZORV_FileCopy ( "/tm` + Tab gives
// `"/tmp/`. Works on the line before the cursor; knows the literal's escapes
// (\" and \\ in a name are written so), marks folders with "/" and closes the
// literal after the one file that matches. Never follows the names anywhere
// but the one folder it lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline {

// Where the cursor stands inside an open text literal: the name typed so far
// (its escapes undone) and the byte where the literal's opening quote stands.
// Nothing when the cursor is outside every literal.
struct OpenLiteral {
    size_t quote = 0;
    std::string typed;
};
std::optional<OpenLiteral> openLiteralBefore(std::string_view lineBeforeCursor);

// The literal's possible continuations: each candidate is the literal from its
// opening quote, as it would stand in the line (`"/tmp/`, `"/tmp/a.txt"`),
// sorted. Names starting with "." only when the typed name's last part does.
std::vector<std::string> literalCompletions(const OpenLiteral& literal);

} // namespace tessaline
