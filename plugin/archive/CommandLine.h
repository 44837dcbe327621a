// The ZipFuncs command line: the script argument (the verb and its fields, each
// after one "|") and the shell form of the command, `sh SCRIPT ARGUMENT` with
// both operands quoted. The shell form is only ever shown, never handed to a
// shell: the command runs without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a field, through the codec of host texts (a byte of a name that
// is not UTF-8 comes back as that byte); nothing when it holds a unit no byte
// string gives (an unpaired surrogate, ...) or a NUL, which no argument of a
// process can carry.
std::optional<std::string> fieldUtf8(std::u16string_view text);

// The verb followed by each field after one "|"; nothing inside a field is escaped.
std::string scriptArgument(std::string_view verb, const std::vector<std::string>& fields);

// The operand in single quotes, each "'" inside written as '\''.
std::string quotedForShell(std::string_view operand);

// "sh 'SCRIPT' 'ARGUMENT'".
std::string shellCommandLine(std::string_view scriptPath, std::string_view argument);
