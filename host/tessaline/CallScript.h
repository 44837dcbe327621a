// The call language of `tessaline run`: one call a line in calculation syntax,
//   ZORV_FileCopy ( "/a/b.txt" ; "/c" ; "Y" )
// with text literals in double quotes (escapes \" \\ \n \t, and ¶ for a line
// feed), bare numbers, ";" between arguments, blank lines and lines starting with
// "#" or "//" skipped. A call without arguments may leave out the parentheses.
// A UTF-8 byte-order mark at the start of a script is skipped.
#pragma once

#include "HostValue.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline {

struct ScriptCall {
    int line = 0;       // counted from 1
    int column = 1;     // of the function name, in characters
    std::string source; // the line as written, without surrounding white space
    std::string function;
    std::vector<Value> args;
};

struct SyntaxError : std::runtime_error {
    SyntaxError(int line, int column, const std::string& what);
    int line;
    int column;
};

// Parses a whole script; throws SyntaxError (line and column counted from 1,
// columns in characters) at the first fault.
std::vector<ScriptCall> parseCallScript(std::string_view text);

// Parses one line (the line number goes into the call and into errors); answers
// nothing for a blank or comment line.
std::optional<ScriptCall> parseCallLine(std::string_view line, int lineNumber);

} // namespace tessaline
