// The ZipFuncs request: the script argument (the verb and its fields, each
// after one "|"), which the script reads on its standard input, and the shell
// form of the command, `printf '%s' 'ARGUMENT' | /bin/sh 'SCRIPT'`, which does
// the same. The shell form is only ever shown, never handed to a shell, and is
// never built for a request that holds a password.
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

// The program that runs the script, by its full path: never looked up on PATH.
inline constexpr std::string_view kShellProgram = "/bin/sh";

// "printf '%s' 'ARGUMENT' | /bin/sh 'SCRIPT'".
std::string shellCommandLine(std::string_view scriptPath, std::string_view argument);
