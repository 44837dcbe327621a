// The tessaline program's contract: verbs, output forms, exit statuses and the
// call language's syntax errors.
#include "JsonCheck.h"
#include "TestSupport.h"

#include <filesystem>
#include <sstream>

namespace tessaline::test {
namespace {

TEST(Cli, CallPrintsTheResult) {
    auto r = runTessaline({"call", "ZORV_Version", "short"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, 4), "5.0.");
    EXPECT_EQ(r.err, "");
}

// The call itself runs and fails, which is status 1; a command line the program refuses is status
// 2 (see CliRefuses). The error text still goes to standard output as the call's result, and the
// explanation goes to standard error. rfind with position 0 is a "starts with" check.
TEST(Cli, ACallThatFailsPrintsTheErrorAndExits1) {
    auto r = runTessaline({"call", "ZORV_GetFileExists", ""});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "!!ERROR!!\n");
    EXPECT_EQ(r.err.rfind("error -", 0), 0u) << r.err;
}

// After the function's name "--json" is an argument, so ZORV_Version gets a word it does not know
// and answers the error text in plain form. Were it read as the option, the output would be a JSON
// object instead.
TEST(Cli, ArgumentsAfterTheNameMayStartWithADash) {
    auto r = runTessaline({"call", "ZORV_Version", "--json"});
    EXPECT_EQ(r.out, "!!ERROR!!\n");
}

// One command line that must be refused: `args` is the whole line after the program's name, and
// `message` is a part of standard error, not all of it.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class CliRefuses : public ::testing::TestWithParam<RefusedCase> {};

// Status 2 is what separates a refused command line from a call that ran and failed, which gives
// 1.
TEST_P(CliRefuses, WithExit2AndAMessage) {
    auto r = runTessaline(GetParam().args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// The options that take a value appear in both forms, "--bundle X" and "--bundle=X", and both must
// reach the same message. The argument range is printed in full even when its ends are equal ("2
// to 2"). In the last row "--" ends the options, so "--json" is taken as the verb and refused as
// an unknown one.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliRefuses,
    ::testing::Values(
        RefusedCase{"too_few_arguments", {"call", "ZORV_FileRename", "a"}, "takes 2 to 2 arguments, not 1"},
        RefusedCase{"too_many_arguments", {"call", "ZORV_Version", "a", "b"}, "takes 0 to 1 arguments, not 2"},
        RefusedCase{"unknown_function", {"call", "ZORV_Nothing"}, "no function ZORV_Nothing"},
        RefusedCase{"unknown_verb", {"frobnicate"}, "unknown verb"},
        RefusedCase{"unknown_option", {"--frob", "list"}, "unknown option --frob"},
        RefusedCase{"interface_version_49", {"--interface-version", "49", "list"}, "refused interface version 49"},
        RefusedCase{"interface_version_256",
                    {"--interface-version", "256", "call", "ZORV_Version"},
                    "refused interface version 256"},
        RefusedCase{"bundle_missing", {"--bundle", "/nonexistent/X.fmplugin", "list"}, "no bundle at"},
        RefusedCase{"bundle_missing_inline", {"--bundle=/nonexistent/X.fmplugin", "list"}, "no bundle at"},
        RefusedCase{"interface_version_inline", {"--interface-version=49", "list"}, "refused interface version 49"},
        RefusedCase{"value_for_a_flag", {"--json=yes", "list"}, "--json takes no value"},
        RefusedCase{"value_missing", {"list", "--bundle"}, "--bundle needs a value"},
        RefusedCase{"verb_after_the_end_of_options", {"--", "--json"}, "unknown verb \"--json\""}),
    CaseName());

// Covers options before the verb and after it, with the value joined by "=".
TEST(Cli, VersionAndOptionForms) {
    auto r = runTessaline({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("tessaline 5.0.2.", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(runTessaline({"--bundle=" + bundlePath(), "call", "ZORV_Version", "platform"}).out, "Linux\n");
    // "Tessaline" has nine characters; 11 is the edge, since a capacity of 10 gives an empty line
    // (see StringAsksTheGetStringMessage).
    EXPECT_EQ(runTessaline({"string", "--capacity=11", "128"}).out, "Tessaline\n");
    // After "--" nothing is an option: the script named "-x" is read, not refused as an option.
    TempDir dir;
    writeFile(dir / "-x", "ZORV_Version ( \"platform\" )\n");
    // The shell gets the folder as $0 and the program as $1. It changes into the folder first
    // because only a relative name can begin with a dash; a full path would begin with "/" and
    // prove nothing about "--".
    auto run = runProgram({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" run -- -x", dir.path(), programPath()});
    EXPECT_EQ(run.out, "Linux\n") << run.err;
}

// A missing verb is a usage error, so the text goes to standard error with status 2; the same text
// asked for with --help goes to standard output with status 0.
TEST(Cli, WithoutAVerbAndNoTerminalTheUsageGoesToStandardError) {
    auto r = runTessaline({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Usage: tessaline", 0), 0u) << r.err;
}

// One faulty script line and the message it must give. The expected messages begin with "-:3:",
// where "-" stands for standard input and 3 is the line.
struct CheckedCase {
    const char* name;
    const char* badLine; // the script's third line
    const char* message;
};

class CliRunChecksFirst : public ::testing::TestWithParam<CheckedCase> {};

// The faulty line stands third, between two valid calls that would each make a folder, and after a
// comment, which must count as a line for the number 3 to come out. The whole script has to be
// checked before its first call runs.
TEST_P(CliRunChecksFirst, ARefusedLineNamesItsPlaceAndNothingHasRun) {
    TempDir dir;
    const std::string script = "ZORV_FolderCreate ( \"" + (dir / "made") + "\" )\n" + "# a comment\n" +
                               GetParam().badLine + "\nZORV_FolderCreate ( \"" + (dir / "made-too") + "\" )\n";
    auto r = runTessaline({"run"}, {}, script);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "") << "nothing has run";
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // An empty output alone would not show that the first call was held back; the folder it would
    // have made does.
    EXPECT_FALSE(pathExists(dir / "made")) << "the first line did not run";
}

// Columns count from 1 and point at the function's name for a wrong name or argument count: two
// leading blanks put ZORV_FolderMake at column 3. For the unterminated text the column is one past
// the end: the line has 23 characters, so it is 24. A bare name without parentheses counts as a
// call with 0 arguments.
INSTANTIATE_TEST_SUITE_P(Cli, CliRunChecksFirst,
                         ::testing::Values(CheckedCase{"unknown_function", "  ZORV_FolderMake ( \"x\" )",
                                                       "-:3:3: no function ZORV_FolderMake"},
                                           CheckedCase{"too_many_arguments", "ZORV_FileDelete ( \"a\" ; \"b\" )",
                                                       "-:3:1: ZORV_FileDelete takes 1 to 1 arguments, not 2"},
                                           CheckedCase{"too_few_arguments", "ZORV_FileCopy ( \"a\" )",
                                                       "-:3:1: ZORV_FileCopy takes 2 to 4 arguments, not 1"},
                                           CheckedCase{"none_where_one_is_needed", "ZORV_GetFileSize",
                                                       "-:3:1: ZORV_GetFileSize takes 1 to 1 arguments, not 0"},
                                           CheckedCase{"syntax", "ZORV_Version ( \"short )",
                                                       "-:3:24: unterminated text"}),
                         CaseName());

// A command line that asks for JSON, with the text it gets on standard input; `input` is empty
// where the verb reads none.
struct JsonCase {
    const char* name;
    std::vector<std::string> args;
    const char* input;
};

class CliJson : public ::testing::TestWithParam<JsonCase> {};

// Each output line is checked by itself, so an object spread over two lines fails. The temporary
// folder takes what the tour writes, and the empty display variables keep the desktop out of the
// run.
TEST_P(CliJson, EveryLineIsAJsonObject) {
    TempDir tmp;
    auto r = runTessaline(GetParam().args, {"TMPDIR=" + tmp.path(), "DISPLAY=", "WAYLAND_DISPLAY="}, GetParam().input);
    // Must stop the test here: with no output the loop would check nothing, and back() on an empty
    // string is undefined.
    ASSERT_FALSE(r.out.empty()) << r.err;
    std::istringstream lines(r.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(isJsonObject(line)) << "line " << count + 1 << ": " << line;
    }
    // getline accepts a last line without its line end, so the end is checked separately.
    EXPECT_EQ(r.out.back(), '\n');
}

// Has "--json" both before and after the verb, and includes a failed call and the shell's own
// commands, whose answers must be objects too.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliJson,
    ::testing::Values(JsonCase{"call", {"--json", "call", "ZORV_Version", "long"}, ""},
                      JsonCase{"failed_call", {"--json", "call", "ZORV_GetFileSize", "/nonexistent"}, ""},
                      JsonCase{"step", {"--json", "step", "ZORV_Version", "short"}, ""},
                      JsonCase{"run", {"run", "--json"}, "ZORV_Version\nZORV_GetFiles ( \"/\" )\n"},
                      JsonCase{"list", {"--json", "list"}, ""}, JsonCase{"string", {"--json", "string", "131"}, ""},
                      JsonCase{"tour", {"--json", "tour"}, ""}, JsonCase{"version", {"--json", "--version"}, ""},
                      JsonCase{"shell", {"--json", "shell"}, "ZORV_Version\nhelp\nlist\ndescribe ZORV_FileCopy\n"}),
    CaseName());

TEST(Cli, AShellReadFromAPipeIsAScriptThatGoesOn) {
    TempDir state;
    // Points the state folder at a fresh one, so a history file, if one were written, would be
    // found by the last check and would not touch the user's own.
    auto r = runTessaline({"shell"}, {"XDG_STATE_HOME=" + state.path()},
                          "ZORV_Nothing\nZORV_Version ( \"platform\" )\ndescribe ZORV_GetFileSize\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Linux\nZORV_GetFileSize( filePath )\n", 0), 0u) << "no greeting, no prompt: " << r.out;
    EXPECT_NE(r.out.find("function id 6, 1 argument\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "column 1: no function ZORV_Nothing is registered\n");
    EXPECT_FALSE(pathExists(state / "tessaline/history")) << "no history of a session that is not typed";
}

// The calls of one run share the plug-in's last error. The failed call leaves a negative number
// for the next line to read, and the successful ZORV_Version resets it, so the last line answers
// "Success". One failed call is enough for status 1, though the script runs to its end.
TEST(Cli, RunCarriesTheErrorStateFromLineToLine) {
    auto r = runTessaline({"run", "-"}, {},
                          "# a comment\n"
                          "// another\n"
                          "\n"
                          "ZORV_GetFileExists ( \"\" )\n"
                          "ZORV_GetLastError ( \"number\" )\n"
                          "ZORV_Version ( \"short\" )\n"
                          "ZORV_GetLastError\n");
    EXPECT_EQ(r.exitCode, 1);
    // The error text and its line end are ten characters, so position 10 is the start of the
    // second call's result.
    EXPECT_EQ(r.out.substr(0, 10), "!!ERROR!!\n");
    EXPECT_EQ(r.out.substr(10, 1), "-") << "the number of the failed call's error: " << r.out;
    EXPECT_NE(r.out.find("\n5.0.2."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 8), "Success\n");
}

TEST(Cli, RunJsonHasOneObjectPerCall) {
    auto r = runTessaline({"--json", "run"}, {}, "ZORV_Version ( \"platform\" )\n\nZORV_Version ( \"x\\\"¶\" )\n");
    EXPECT_EQ(r.out, "{\"line\":1,\"call\":\"ZORV_Version ( \\\"platform\\\" )\",\"function\":\"ZORV_Version\","
                     "\"kind\":\"text\",\"result\":\"Linux\"}\n"
                     "{\"line\":3,\"call\":\"ZORV_Version ( \\\"x\\\\\\\"¶\\\" )\",\"function\":\"ZORV_Version\","
                     "\"kind\":\"text\",\"result\":\"!!ERROR!!\",\"error\":{\"number\":0,\"message\":\"Success\"}}\n");
}

TEST(Cli, RunPassesEscapesAndNumbers) {
    // The literal's escapes arrive as the characters they stand for; a bare number arrives as its text.
    auto r =
        runTessaline({"run"}, {}, "ZORV_Version ( \"sh\\\\ort\" )\nZORV_Version ( 2 )\nZORV_Version ( \"SHORT\" )\n");
    // Twenty characters are two results of ten each. The first call passes sh\ort, with one
    // backslash, and the second passes the text 2; neither is a word ZORV_Version knows.
    EXPECT_EQ(r.out.substr(0, 20), "!!ERROR!!\n!!ERROR!!\n");
}

// A script with a syntax error and the place to be named. `where` ends in a colon and a blank so
// that "-:1:1: " cannot match inside "-:1:18: ".
struct SyntaxCase {
    const char* name;
    const char* script;
    const char* where;
};

class CliSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(CliSyntax, NamesTheLineAndColumnAndRunsNothing) {
    auto r = runTessaline({"run"}, {}, GetParam().script);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "") << "nothing runs";
    EXPECT_NE(r.err.find(GetParam().where), std::string::npos) << r.err;
}

// The column is that of the first character that does not fit: in the missing separator it is the
// quote opening "b" at 21, in the unknown escape the q at 18, after the backslash. Columns count
// characters, not bytes: ü takes two bytes in UTF-8, yet the second text is at 20, not 21. A byte
// order mark takes no column, so the bare word stays at 16.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliSyntax,
    ::testing::Values(SyntaxCase{"unterminated_text", "ZORV_Version\nZORV_Version ( \"short )\n", "-:2:24: "},
                      SyntaxCase{"missing_separator", "ZORV_FileCopy ( \"a\" \"b\" )\n", "-:1:21: "},
                      SyntaxCase{"unknown_escape", "ZORV_Version ( \"\\q\" )\n", "-:1:18: "},
                      SyntaxCase{"no_function_name", "( \"a\" )\n", "-:1:1: "},
                      SyntaxCase{"text_after_the_call", "ZORV_Version ( ) x\n", "-:1:18: "},
                      SyntaxCase{"bare_word_argument", "ZORV_Version ( short )\n", "-:1:16: "},
                      SyntaxCase{"columns_count_characters", "ZORV_Version ( \"ü\" \"\" )\n", "-:1:20: "},
                      SyntaxCase{"columns_count_after_a_byte_order_mark", "\xEF\xBB\xBFZORV_Version ( short )\n",
                                 "-:1:16: "}),
    CaseName());

TEST(Cli, AScriptFaultNamesTheFileAsACompilerDoes) {
    TempDir dir;
    writeFile(dir / "calls.tsl", "ZORV_Version\nZORV_FileCopy ( \"a\" )\n");
    auto r = runTessaline({"run", dir / "calls.tsl"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    // The "/" joins the folder to the whole literal, which makes the script's full path followed
    // directly by its position and message.
    EXPECT_EQ(r.err, dir / "calls.tsl:2:1: ZORV_FileCopy takes 2 to 4 arguments, not 1\n");
}

// The same bytes come once from a file and once on standard input, as the mark has to be skipped
// on both ways in. In the literal the Z ends the escape \xBF, since it is not a hexadecimal digit.
TEST(Cli, AScriptThatBeginsWithAByteOrderMarkRuns) {
    TempDir dir;
    writeFile(dir / "calls.tsl", "\xEF\xBB\xBFZORV_Version ( \"platform\" )\n");
    for (const auto& r :
         {runTessaline({"run", dir / "calls.tsl"}), runTessaline({"run"}, {}, readFile(dir / "calls.tsl"))}) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "Linux\n") << r.err;
    }
}

// A script path that cannot be read, with the system's own text for the reason.
struct UnreadableCase {
    const char* name;
    const char* path; // {d} is a fresh folder
    const char* reason;
};

class CliRunUnreadable : public ::testing::TestWithParam<UnreadableCase> {};

// Standard error is compared whole, so the path must be repeated exactly as it was given. The file
// made here is needed by the case whose path goes on below a plain file.
TEST_P(CliRunUnreadable, IsRefusedWithItsReason) {
    TempDir dir;
    writeFile(dir / "file", "ZORV_Version\n");
    const std::string path = replacedAll(GetParam().path, "{d}", dir.path());
    auto r = runTessaline({"run", path});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessaline: cannot read " + path + ": " + GetParam().reason + "\n");
}

// Three different system errors. The folder is a case of its own because Linux lets a folder be
// opened for reading and fails only the read.
INSTANTIATE_TEST_SUITE_P(Cli, CliRunUnreadable,
                         ::testing::Values(UnreadableCase{"a_folder", "{d}", "Is a directory"},
                                           UnreadableCase{"nothing_there", "{d}/none.tsl", "No such file or directory"},
                                           UnreadableCase{"under_a_file", "{d}/file/x.tsl", "Not a directory"}),
                         CaseName());

// Each function is also offered as a script step, so both counts must equal kFunctionCount. The
// minimum and maximum shown for ZORV_FileCopy are the bounds that the "takes 2 to 4 arguments"
// message quotes.
TEST(Cli, ListJsonShowsFunctionsAndSteps) {
    auto r = runTessaline({"--json", "list"});
    ASSERT_EQ(r.exitCode, 0);
    size_t functions = 0, steps = 0;
    // Counts matches: each search starts one character after the last hit, without which it would
    // find the same one forever.
    for (size_t at = 0; (at = r.out.find("\"type\":\"function\"", at)) != std::string::npos; ++at)
        ++functions;
    for (size_t at = 0; (at = r.out.find("\"type\":\"step\"", at)) != std::string::npos; ++at)
        ++steps;
    EXPECT_EQ(functions, kFunctionCount);
    EXPECT_EQ(steps, kFunctionCount);
    EXPECT_NE(r.out.find("\"id\":2,\"name\":\"ZORV_FileCopy\""), std::string::npos);
    EXPECT_NE(r.out.find("\"min\":2,\"max\":4,\"flags\":65281"), std::string::npos);
}

// Version 56 is accepted, unlike 49, but offers no script steps; the list still succeeds, while
// the `step` verb is refused under that version with status 2.
TEST(Cli, ListWithVersion56HasNoSteps) {
    auto r = runTessaline({"--interface-version", "56", "list"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("step\t"), std::string::npos);
}

// Pins the edge of the capacity: 10 gives an empty line, 11 the whole text. A text that does not
// fit is not cut short, and the program still prints its line end.
TEST(Cli, StringAsksTheGetStringMessage) {
    EXPECT_EQ(runTessaline({"string", "131"}).out, "ZORV1nnYYnn\n");
    EXPECT_EQ(runTessaline({"string", "128", "--capacity", "10"}).out, "\n");
    EXPECT_EQ(runTessaline({"string", "128", "--capacity", "11"}).out, "Tessaline\n");
}

// "Long" with a capital gives the same form as the "long" of the tour.
TEST(Cli, StepCallsThroughTheScriptStep) {
    EXPECT_EQ(runTessaline({"step", "ZORV_Version", "Long"}).out.substr(0, 10), "Tessaline ");
    auto r = runTessaline({"--interface-version", "56", "step", "ZORV_Version"});
    EXPECT_EQ(r.exitCode, 2);
}

// The empty string in the list stands for the program's own help. Help for an unknown verb is
// refused like the verb itself, with status 2.
TEST(Cli, HelpForTheProgramAndEachVerb) {
    for (std::string verb : {"", "call", "run", "step", "list", "string", "tour", "shell"}) {
        auto r = verb.empty() ? runTessaline({"--help"}) : runTessaline({verb, "--help"});
        EXPECT_EQ(r.exitCode, 0) << verb;
        EXPECT_EQ(r.out.rfind("Usage: tessaline", 0), 0u) << verb;
        // "help VERB" is the same text, and "help" alone the program's.
        auto asked = verb.empty() ? runTessaline({"help"}) : runTessaline({"help", verb});
        EXPECT_EQ(asked.exitCode, 0) << verb << asked.err;
        EXPECT_EQ(asked.out, r.out) << verb;
    }
    auto unknown = runTessaline({"help", "frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown verb \"frobnicate\""), std::string::npos) << unknown.err;
}

TEST(Cli, ShortVersionOption) {
    auto r = runTessaline({"-V"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, runTessaline({"--version"}).out);
}

// The tour makes some calls fail on purpose, and these must not spoil its status or reach standard
// error. The five numbers looked for are the five failures counted in the summary.
TEST(Cli, TheTourMarksItsIntendedFailuresAndSumsUp) {
    TempDir tmp;
    auto r = runTessaline({"tour"}, {"TMPDIR=" + tmp.path(), "DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << "every error stands under its call";
    for (const char* number : {"-8008", "-8026", "-8009", "-8002", "-8020"}) {
        const size_t at = r.out.find(std::string("\n  !!ERROR!!\n  error ") + number + ": ");
        ASSERT_NE(at, std::string::npos) << number << "\n" << r.out;
        // The error text's line with both its line ends is 13 characters, so 14 is already inside
        // the error line and the search finds that line's end. This keeps the "(intended" mark of
        // another call from being counted for this one.
        const size_t lineEnd = r.out.find('\n', at + 14);
        EXPECT_NE(r.out.substr(at, lineEnd - at).find("(intended"), std::string::npos) << number;
    }
    EXPECT_EQ(r.out.find("not as intended:"), std::string::npos) << r.out;
    // Results of several lines keep the indentation on each.
    EXPECT_NE(r.out.find("\n  beach.txt\n  sunset.txt\n"), std::string::npos) << r.out;
    // The match begins with the line end before the summary, so the last check starts at `last +
    // 1` to find the summary's own.
    const size_t last = r.out.rfind("\nTour done: ");
    ASSERT_NE(last, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" as intended (5 of them failures it shows on purpose), 0 not as intended, ", last),
              std::string::npos)
        << r.out.substr(last);
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n', last + 1), r.out.size() - 1) << "the summary is the last line";
}

// The counterpart of the test above: a failure the tour did not plan is marked under its call,
// makes the count in the summary other than 0, and turns the status to 1.
TEST(Cli, ATourCallThatDoesNotGoAsIntendedIsCountedAndExits1) {
    // A display is named but no chooser is on PATH: the file chooser's call fails, which the tour did not intend.
    TempDir tmp;
    auto r =
        runTessaline({"tour"}, {"TMPDIR=" + tmp.path(), "DISPLAY=:nowhere", "WAYLAND_DISPLAY=", "PATH=/nonexistent"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("> ZORV_GetFilePath ( \"\" )\n  !!ERROR!!\n  error -8014: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  (not as intended: the tour expected success)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(", 0 not as intended, "), std::string::npos) << r.out;
}

// A PATH with few or no programs on it, the function to call, and a part of the advice its error
// must give.
struct MissingToolCase {
    const char* name;
    std::vector<const char*> onPath; // the only programs the plug-in finds
    const char* function;
    const char* message;
};

class CliWithoutDesktopTools : public ::testing::TestWithParam<MissingToolCase> {};

// The package only recommends the desktop tools: without them the functions
// that run them answer -8014 with what to install.
TEST_P(CliWithoutDesktopTools, TheFunctionSaysWhatToInstall) {
    TempDir dir;
    makeFolders(dir / "bin");
    for (const char* program : GetParam().onPath) {
        // Asks the shell, under the test's own PATH, where the program is. The answer ends in a
        // line end, which is cut off before the link is made; no answer means the case is skipped.
        const std::string found = runProgram({"/bin/sh", "-c", std::string("command -v ") + program}).out;
        if (found.empty()) GTEST_SKIP() << program << " is not installed";
        std::filesystem::create_symlink(found.substr(0, found.size() - 1), dir / ("bin/" + std::string(program)));
    }
    writeFile(dir / "letter.txt", "hello\n");
    auto r =
        runTessaline({"call", GetParam().function, dir / "letter.txt"},
                     {"PATH=" + dir / "bin", "DISPLAY=:64999", "WAYLAND_DISPLAY=", "XDG_CURRENT_DESKTOP=X-Generic"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "!!ERROR!!\n");
    EXPECT_EQ(r.err.rfind("error -8014: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// Only the second case has a program on PATH: an opener is found there, so the advice names the
// file program that is lacking and not a package with an opener.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliWithoutDesktopTools,
    ::testing::Values(MissingToolCase{"no_opener", {}, "ZORV_OpenFile", "install libglib2.0-bin or xdg-utils"},
                      MissingToolCase{
                          "xdg_open_without_file", {"xdg-open"}, "ZORV_OpenFile", "type install file. Could not open"},
                      MissingToolCase{"no_file_chooser", {}, "ZORV_GetFilePath", "install zenity or kdialog"},
                      MissingToolCase{"no_folder_chooser", {}, "ZORV_GetFolderPath", "install zenity or kdialog"}),
    CaseName());

// TMPDIR is a fresh folder used by this run alone, so anything left in it at the end was left by
// the tour.
TEST(Cli, TourRunsAndCleansUp) {
    TempDir tmp;
    auto r = runTessaline({"tour"}, {"TMPDIR=" + tmp.path(), "DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("> ZORV_Version ( \"long\" )\n  Tessaline "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not built yet"), std::string::npos) << "the tour only shows built functions";
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the scratch folder is removed";
}

} // namespace
} // namespace tessaline::test
