// Building the script argument and the shown command line.
#include "archive/CommandLine.h"

#include "hostlink/HostText.h"

// Turns host texts into bytes, joins them behind a verb, and single-quotes that argument and a
// script path into a one-line shell pipeline.
std::optional<std::string> fieldUtf8(std::u16string_view text) { return pathBytesOf(text); }

std::string scriptArgument(std::string_view verb, const std::vector<std::string>& fields) {
    std::string argument(verb);
    for (const std::string& field : fields) {
        // An empty field still adds its "|", so the fields after it keep their positions.
        argument += '|';
        argument += field;
    }
    return argument;
}

std::string quotedForShell(std::string_view operand) {
    std::string quoted = "'";
    for (const char c : operand) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the run is closed, an escaped quote
            // added and a new run opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string shellCommandLine(std::string_view scriptPath, std::string_view argument) {
    return "printf '%s' " + quotedForShell(argument) + " | " + std::string(kShellProgram) + " " +
           quotedForShell(scriptPath);
}
