// Where ZORV_LogSet puts the log: "~/Desktop/BRAKKEN/TESSALINE/LogFile.txt"
// with "~" standing for the user's home folder. Only builds the text.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kDefaultLogPath = "~/Desktop/BRAKKEN/TESSALINE/LogFile.txt";
inline constexpr std::string_view kLoggerName = "QUORBELVANTIX";

// The path with a leading "~" (alone or before "/") expanded into the home
// folder; unchanged when there is no home folder.
std::string expandingTildeInPath(std::string_view path);
