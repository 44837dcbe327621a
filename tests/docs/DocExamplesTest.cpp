// Every "$ " example of the documentation, run through a shell with the real
// program on PATH, in a fresh copy of its document's fixture (/tmp/docex stands
// for a private folder), and compared with the output the document shows:
// standard output and standard error together, as a terminal shows them.
#include "DocExamples.h"
#include "TestSupport.h"

#include <filesystem>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFixtureFolder = "/tmp/docex";

class DocExampleTest : public ::testing::TestWithParam<DocExample> {
protected:
    // Runs a shell script in the example's surroundings; answers what it printed.
    ProcessResult shell(const std::string& script) {
        return runProgram({"/bin/sh", "-c", "cd \"$DOCEX_SCRATCH\" && exec 2>&1 && " + script},
                          {"PATH=" + (scratch / "bin") + ":/usr/bin:/bin", "HOME=" + (scratch / "home"),
                           "TMPDIR=" + (scratch / "tmp"), "DOCEX_SCRATCH=" + scratch.path(),
                           "DISPLAY=", "WAYLAND_DISPLAY=", "LC_ALL=C", "LANG=", "LC_MESSAGES=", "TESSALINE_BUNDLE=",
                           "TESSALINE_VOLUMES=" + (scratch / "volumes/"), "TZ=UTC"});
    }

    TempDir scratch;
};

TEST_P(DocExampleTest, ShowsWhatTheProgramPrints) {
    const DocExample& example = GetParam();
    for (const char* folder : {"bin", "home", "tmp"})
        makeFolders(scratch / folder);
    fs::create_symlink(programPath(), scratch / "bin/tessaline");
    const std::string docex = scratch / "docex";
    if (!example.fixture.empty()) {
        auto made = shell(replacedAll(example.fixture, kFixtureFolder, docex));
        ASSERT_EQ(made.exitCode, 0) << "the fixture of " << example.document << ": " << made.out;
    }
    std::string programLine = fs::canonical(programPath()).parent_path().string(); // the folder, as printed
    programLine += '\n';
    for (const auto& command : example.commands) {
        auto r = shell(replacedAll(command.command, kFixtureFolder, docex));
        std::string shown = replacedAll(r.out, docex, kFixtureFolder);
        shown = replacedAll(shown, programLine, "/usr/bin\n");
        EXPECT_EQ(masked(command.command, shown), masked(command.command, command.output))
            << example.document << " line " << example.line << ": $ " << command.command;
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExampleTest, ::testing::ValuesIn(readAllDocExamples(TESSALINE_DOCS_ROOT)),
                         CaseName());

TEST(DocExamples, EveryDocumentWithExamplesIsRead) {
    auto all = readAllDocExamples(TESSALINE_DOCS_ROOT);
    size_t commands = 0, fromFunctions = 0, fromErrors = 0;
    for (const auto& example : all) {
        commands += example.commands.size();
        if (example.document == "docs/functions.md") ++fromFunctions;
        if (example.document == "docs/errors.md") ++fromErrors;
    }
    EXPECT_GE(fromFunctions, 40u);
    EXPECT_GE(fromErrors, 1u);
    EXPECT_GE(commands, 60u);
}

} // namespace
} // namespace tessaline::test
