// A new name that leads back up: the destination folder, a folder above it or
// a folder that holds the source is never replaced, and nothing is touched on
// the way to that refusal; a name that comes back down to an item replaces that
// item or fails with the item in its place. Through the real host.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

namespace tessaline::test {
namespace {

void buildTree(const TempDir& dir) {
    makeFolders(dir / "src");
    writeFile(dir / "src/a.txt", "source");
    makeFolders(dir / "top/dest/b");
    writeFile(dir / "top/dest/b/inner.txt", "inner");
    writeFile(dir / "top/dest/keep.txt", "keep");
}

const std::vector<Holding> kUntouched = {{"src/a.txt", "file:source"},
                                         {"top/dest", "folder"},
                                         {"top/dest/b/inner.txt", "file:inner"},
                                         {"top/dest/keep.txt", "file:keep"}};

// function: "ZORV_FileCopy", "ZORV_FileMove" or "both"; args[0] is the new name.
class TargetEdge : public PluginTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TargetEdge, RefusesOrReplacesOnlyTheItemNamed) {
    const TreeCase& c = GetParam();
    for (const char* function : {"ZORV_FileCopy", "ZORV_FileMove"}) {
        if (std::string(c.function) != "both" && c.function != std::string(function)) continue;
        SCOPED_TRACE(function);
        TempDir dir;
        buildTree(dir);
        const Value answer = call(function, {dir / "src/a.txt", dir / "top/dest", "Y", c.args[0]});
        if (c.number == 0) {
            EXPECT_EQ(answer.printed(), "0") << lastError();
        } else {
            EXPECT_ZORV_ERROR(answer, c.number);
        }
        expectHoldings(dir.path(), c.afterwards);
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    NewNames, TargetEdge,
    ::testing::Values(
        TreeCase{"the_root", "both", {"/"}, -8008, kUntouched},
        TreeCase{"a_doubled_slash", "both", {"//"}, -8008, kUntouched},
        TreeCase{"up_and_back_to_the_destination", "both", {"../dest"}, -8008, kUntouched},
        TreeCase{"down_and_up_to_the_destination", "both", {"b/../../dest"}, -8008, kUntouched},
        TreeCase{"the_folder_above", "both", {"../"}, -8008, kUntouched},
        TreeCase{"two_up_to_a_folder_above", "both", {"../../top"}, -8008, kUntouched},
        TreeCase{"the_sources_own_folder", "both", {"../../src"}, -8026, kUntouched},
        TreeCase{"a_folder_that_holds_both", "both", {"../../"}, -8026, kUntouched},
        TreeCase{"down_and_back_to_a_folder_copied_over",
                 "ZORV_FileCopy",
                 {"b/../b"},
                 0,
                 {{"src/a.txt", "file:source"}, {"top/dest/b", "file:source"}, {"top/dest/keep.txt", "file:keep"}}},
        TreeCase{"down_and_back_to_a_folder_moved_over",
                 "ZORV_FileMove",
                 {"b/../b"},
                 0,
                 {{"src/a.txt", "none"}, {"top/dest/b", "file:source"}, {"top/dest/keep.txt", "file:keep"}}},
        TreeCase{"through_a_file_back_to_it_copied", "ZORV_FileCopy", {"keep.txt/../keep.txt"}, -8010, kUntouched},
        TreeCase{"through_a_file_back_to_it_moved", "ZORV_FileMove", {"keep.txt/../keep.txt"}, -8011, kUntouched}),
    CaseName());

} // namespace
} // namespace tessaline::test
