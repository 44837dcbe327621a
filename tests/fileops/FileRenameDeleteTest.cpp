// ZORV_FileRename and ZORV_FileDelete through the real host.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <cstdlib>

namespace tessaline::test {
namespace {

// Renames and deletes files in a small real tree, then checks the answer and what is left on disk.
// Each table row holds a function, its arguments, the expected number and the paths to look at.
// The table's test builds a new tree, points the volume prefix into it and gives the row to
// runTreeCase, which makes the call and does the checking. The prefix lives in the process
// environment, so it has to be set again for each tree before the call. A separate test runs the
// program as another user to meet a real refusal by the system.
void buildRenameTree(const TempDir& dir) {
    makeFolders(dir / "box/inner");
    writeFile(dir / "box/a.txt", "a");
    writeFile(dir / "box/b.txt", "b");
    makeFolders(dir / "Volumes/Disk/docs");
    writeFile(dir / "Volumes/Disk/docs/v.txt", "v");
    writeFile(dir / "outside.txt", "outside");
    // The target stands outside box: if a rename or delete followed the link, outside.txt would
    // change, and the rows check that it does not.
    makeSymlink(dir / "outside.txt", dir / "box/link.txt");
}

using FileCase = TreeCase;

class FileRenameDelete : public TreeCaseTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileRenameDelete, AnswersAndLeavesTheTreeAsExpected) {
    const FileCase& c = GetParam();
    TempDir dir;
    buildRenameTree(dir);
    ::setenv("TESSALINE_VOLUMES", (dir / "Volumes").c_str(), 1);

    // The answer is dropped because runTreeCase has already compared it with c.number.
    runTreeCase(c, c.function, dir.path());
}

// A new name is joined to the folder of the source: box/a.txt with "inner/d.txt" ends as
// box/inner/d.txt, while "nowhere/d.txt" gives -8011 and leaves a.txt in place. A name that is
// taken gives -8008, even when it is the file's own. With both parameters empty the answer is
// -8000, not the -8027 of an empty name, so the source is checked first.
INSTANTIATE_TEST_SUITE_P(
    FileRenameAndDelete, FileRenameDelete,
    ::testing::Values(
        FileCase{"rename_gives_a_new_name_in_the_same_folder",
                 "ZORV_FileRename",
                 {"{d}/box/a.txt", "c.txt"},
                 0,
                 {{"box/a.txt", "none"}, {"box/c.txt", "file:a"}}},
        FileCase{
            "rename_to_its_own_name", "ZORV_FileRename", {"{d}/box/a.txt", "a.txt"}, -8008, {{"box/a.txt", "file:a"}}},
        FileCase{"rename_to_the_name_of_another_file",
                 "ZORV_FileRename",
                 {"{d}/box/a.txt", "b.txt"},
                 -8008,
                 {{"box/a.txt", "file:a"}, {"box/b.txt", "file:b"}}},
        FileCase{"rename_to_the_name_of_a_folder",
                 "ZORV_FileRename",
                 {"{d}/box/a.txt", "inner"},
                 -8008,
                 {{"box/a.txt", "file:a"}, {"box/inner", "folder"}}},
        FileCase{"rename_with_a_slash_moves_below_the_parent",
                 "ZORV_FileRename",
                 {"{d}/box/a.txt", "inner/d.txt"},
                 0,
                 {{"box/a.txt", "none"}, {"box/inner/d.txt", "file:a"}}},
        FileCase{"rename_into_a_missing_folder_gives_no_reason",
                 "ZORV_FileRename",
                 {"{d}/box/a.txt", "nowhere/d.txt"},
                 -8011,
                 {{"box/a.txt", "file:a"}}},
        FileCase{
            "rename_with_an_empty_name", "ZORV_FileRename", {"{d}/box/a.txt", ""}, -8027, {{"box/a.txt", "file:a"}}},
        FileCase{"rename_of_a_folder", "ZORV_FileRename", {"{d}/box/inner", "x"}, -8004, {{"box/inner", "folder"}}},
        FileCase{"rename_with_an_empty_source_and_name", "ZORV_FileRename", {"", ""}, -8000, {}},
        FileCase{"rename_with_one_parameter",
                 "ZORV_FileRename",
                 {"{d}/box/a.txt"},
                 -3,
                 {{"box/a.txt", "file:a"}},
                 CallPath::ScriptStep},
        FileCase{"rename_through_the_volume_form_keeps_the_volume_folder",
                 "ZORV_FileRename",
                 {"Disk/docs/v.txt", "w.txt"},
                 0,
                 {{"Volumes/Disk/docs/v.txt", "none"}, {"Volumes/Disk/docs/w.txt", "file:v"}}},
        FileCase{"rename_of_a_link_renames_the_link",
                 "ZORV_FileRename",
                 {"{d}/box/link.txt", "l2.txt"},
                 0,
                 {{"box/l2.txt", "link:{d}/outside.txt"}, {"outside.txt", "file:outside"}}},

        FileCase{"delete_removes_the_file",
                 "ZORV_FileDelete",
                 {"{d}/box/a.txt"},
                 0,
                 {{"box/a.txt", "none"}, {"box/b.txt", "file:b"}}},
        FileCase{"delete_of_a_link_removes_only_the_link",
                 "ZORV_FileDelete",
                 {"{d}/box/link.txt"},
                 0,
                 {{"box/link.txt", "none"}, {"outside.txt", "file:outside"}}},
        FileCase{"delete_of_a_folder", "ZORV_FileDelete", {"{d}/box/inner"}, -8004, {{"box/inner", "folder"}}},
        FileCase{"delete_of_a_missing_file", "ZORV_FileDelete", {"{d}/box/none.txt"}, -8002, {}},
        FileCase{"delete_through_the_volume_form",
                 "ZORV_FileDelete",
                 {"/Disk/docs/v.txt"},
                 0,
                 {{"Volumes/Disk/docs/v.txt", "none"}}},
        FileCase{"delete_with_an_empty_path", "ZORV_FileDelete", {""}, -8000, {}},
        FileCase{"delete_with_two_parameters",
                 "ZORV_FileDelete",
                 {"{d}/box/a.txt", "x"},
                 -3,
                 {{"box/a.txt", "file:a"}},
                 CallPath::ScriptStep}),
    CaseName());

TEST(FileDeleteAsNobody, AFileInAFolderNobodyMayChangeIsNotDeleted) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root to run a child as nobody";
    TempDir dir;
    makeFolders(dir / "locked");
    writeFile(dir / "locked/kept.txt", "kept");
    // Removing a file needs write permission on its folder, not on the file. 0755 lets others
    // enter and look but gives writing to the owner alone, so the file is found and its removal is
    // refused.
    setMode(dir / "locked", 0755);

    auto r = runTessalineAsNobody({"call", "ZORV_FileDelete", dir / "locked/kept.txt"});
    EXPECT_EQ(r.exitCode, 1);
    // Compared whole, so the number, the wording and the system's own reason are fixed together.
    EXPECT_EQ(r.err, "error -8013: Unable to delete Permission denied\n");
    EXPECT_EQ(readFile(dir / "locked/kept.txt"), "kept");
}

} // namespace
} // namespace tessaline::test
