// ZORV_FileCopy and ZORV_FileMove through the real host: parameters, names,
// the overwrite switch, and the refusal to act on the source itself under any
// spelling (doubled or trailing separators, the volume form, links, hard links,
// a folder that holds the source).
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaline::test {
namespace {

// The tree every case starts from. Volumes/ is the case's volume prefix.
void buildTransferTree(const TempDir& dir) {
    // The subfolder serves as a source that is not a file, which must give -8004.
    makeFolders(dir / "src/sub");
    writeFile(dir / "src/a.txt", "source");
    // Shares its name with dest/taken.txt but not its text, so reading the target afterwards tells
    // a refusal ("old") from a replacement ("new").
    writeFile(dir / "src/taken.txt", "new");
    makeFolders(dir / "dest/holder");
    writeFile(dir / "dest/taken.txt", "old");
    // Keeps holder from being empty: replacing it with a file means removing a folder with
    // content, which a plain rename over it cannot do.
    writeFile(dir / "dest/holder/inner.txt", "inner");
    writeFile(dir / "file.txt", "plain");
    makeFolders(dir / "Volumes/Disk");
    writeFile(dir / "Volumes/Disk/v.txt", "on disk");
    // A second way to the folder src. Comparing path texts would take link/a.txt and src/a.txt for
    // two different files.
    makeSymlink(dir / "src", dir / "link");
    makeSymlink(dir / "src/a.txt", dir / "alink.txt");
    // Two names for one file with no link to follow, so only the file's identity on disk shows
    // that source and target are the same.
    makeHardLink(dir / "src/a.txt", dir / "dest/hard.txt");
}

using TransferCase = TreeCase; // function: "ZORV_FileCopy", "ZORV_FileMove" or "both"

// The base class brings the host and runTreeCase, and the interface supplies the row that GetParam
// returns.
class FileTransfer : public TreeCaseTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(FileTransfer, AnswersAndLeavesTheTreeAsExpected) {
    const TransferCase& c = GetParam();
    // A row marked "both" runs twice, each time on a tree of its own, because a move would take
    // away the source that another call needs.
    for (const char* function : {"ZORV_FileCopy", "ZORV_FileMove"}) {
        // c.function is a plain character pointer, so one side of each comparison is made a
        // std::string; two bare pointers would compare addresses instead of text.
        if (std::string(c.function) != "both" && c.function != std::string(function)) continue;
        // The case name does not tell which of the two functions failed in a "both" row, so the
        // trace adds it to the failure message.
        SCOPED_TRACE(function);
        TempDir dir;
        buildTransferTree(dir);
        ::setenv("TESSALINE_VOLUMES", (dir / "Volumes").c_str(), 1);

        const Value answer = runTreeCase(c, function, dir.path());
        // runTreeCase compares only the printed text on success, and a text "0" would print the
        // same, so the kind of the answer is checked here as well.
        if (c.number == 0) {
            EXPECT_EQ(answer.dataKind, 2);
        }
    }
}

// The state a refused call must leave behind. "none" at dest/a.txt shows that no copy was begun
// under the source's name, and the texts of taken.txt and inner.txt show that nothing was replaced
// on the way to the error.
const std::vector<Holding> kUntouched = {{"src/a.txt", "file:source"},
                                         {"dest/taken.txt", "file:old"},
                                         {"dest/holder", "folder"},
                                         {"dest/holder/inner.txt", "file:inner"},
                                         {"dest/a.txt", "none"},
                                         {"dest/hard.txt", "file:source"},
                                         {"Volumes/Disk/v.txt", "file:on disk"}};

// Faults are reported in a fixed order: a missing source with an empty destination gives -8002,
// not -8001. Only a lone Y or y replaces; "yes", "1" and "Y " leave the target and give -8008. The
// fourth parameter is joined to the destination, so dest with "holder/c.txt" ends as
// dest/holder/c.txt. The -8026 rows pass Y on purpose: overwriting is allowed there, yet the
// target is the source or holds it, as {d} with "src" does for src/a.txt, and replacing it would
// destroy what is to be copied.
INSTANTIATE_TEST_SUITE_P(
    FileCopyAndMove, FileTransfer,
    ::testing::Values(
        // Parameters, in their order.
        TransferCase{"one_parameter_is_too_few", "both", {"{d}/src/a.txt"}, -3, kUntouched, CallPath::ScriptStep},
        TransferCase{"an_empty_source_comes_first", "both", {"", "", "Y"}, -8000, kUntouched},
        TransferCase{"a_missing_source", "both", {"{d}/src/none.txt", "{d}/dest"}, -8002, kUntouched},
        TransferCase{"a_folder_as_source", "both", {"{d}/src/sub", "{d}/dest"}, -8004, kUntouched},
        TransferCase{"a_source_fault_before_a_destination_fault", "both", {"{d}/src/none.txt", ""}, -8002, kUntouched},
        TransferCase{"an_empty_destination", "both", {"{d}/src/a.txt", ""}, -8001, kUntouched},
        TransferCase{"a_missing_destination", "both", {"{d}/src/a.txt", "{d}/nowhere"}, -8003, kUntouched},
        TransferCase{"a_file_as_destination", "both", {"{d}/src/a.txt", "{d}/file.txt"}, -8007, kUntouched},

        // Names and the overwrite switch.
        TransferCase{"copy_keeps_the_name",
                     "ZORV_FileCopy",
                     {"{d}/src/a.txt", "{d}/dest"},
                     0,
                     {{"dest/a.txt", "file:source"}, {"src/a.txt", "file:source"}}},
        TransferCase{"move_keeps_the_name",
                     "ZORV_FileMove",
                     {"{d}/src/a.txt", "{d}/dest"},
                     0,
                     {{"dest/a.txt", "file:source"}, {"src/a.txt", "none"}, {"dest/hard.txt", "file:source"}}},
        TransferCase{"a_taken_name_without_overwrite",
                     "both",
                     {"{d}/src/taken.txt", "{d}/dest"},
                     -8008,
                     {{"dest/taken.txt", "file:old"}, {"src/taken.txt", "file:new"}}},
        TransferCase{"lower_case_y_replaces",
                     "both",
                     {"{d}/src/taken.txt", "{d}/dest", "y"},
                     0,
                     {{"dest/taken.txt", "file:new"}}},
        TransferCase{"the_word_yes_does_not_replace",
                     "both",
                     {"{d}/src/taken.txt", "{d}/dest", "yes"},
                     -8008,
                     {{"dest/taken.txt", "file:old"}}},
        TransferCase{"the_digit_1_does_not_replace",
                     "both",
                     {"{d}/src/taken.txt", "{d}/dest", "1"},
                     -8008,
                     {{"dest/taken.txt", "file:old"}}},
        TransferCase{"a_Y_with_a_space_does_not_replace",
                     "both",
                     {"{d}/src/taken.txt", "{d}/dest", "Y "},
                     -8008,
                     {{"dest/taken.txt", "file:old"}}},
        TransferCase{"an_empty_fourth_parameter_keeps_the_name",
                     "both",
                     {"{d}/src/a.txt", "{d}/dest", "", ""},
                     0,
                     {{"dest/a.txt", "file:source"}}},
        TransferCase{"a_new_name",
                     "both",
                     {"{d}/src/a.txt", "{d}/dest", "N", "b.txt"},
                     0,
                     {{"dest/b.txt", "file:source"}, {"dest/a.txt", "none"}}},
        TransferCase{"a_new_name_with_a_slash_names_an_item_in_a_subfolder",
                     "both",
                     {"{d}/src/a.txt", "{d}/dest", "", "holder/c.txt"},
                     0,
                     {{"dest/holder/c.txt", "file:source"}, {"dest/holder/inner.txt", "file:inner"}}},
        TransferCase{"a_new_name_into_a_missing_subfolder_fails",
                     "ZORV_FileCopy",
                     {"{d}/src/a.txt", "{d}/dest", "", "nowhere/c.txt"},
                     -8010,
                     kUntouched},
        TransferCase{"a_folder_target_is_replaced_by_the_file",
                     "both",
                     {"{d}/src/a.txt", "{d}/dest", "Y", "holder"},
                     0,
                     {{"dest/holder", "file:source"}}},
        TransferCase{"a_trailing_slash_on_the_destination",
                     "both",
                     {"{d}/src/a.txt", "{d}/dest/"},
                     0,
                     {{"dest/a.txt", "file:source"}}},
        TransferCase{"a_link_is_copied_as_a_link",
                     "both",
                     {"{d}/alink.txt", "{d}/dest"},
                     0,
                     {{"dest/alink.txt", "link:{d}/src/a.txt"}, {"src/a.txt", "file:source"}}},
        TransferCase{"a_source_found_through_the_volume_form",
                     "both",
                     {"Disk/v.txt", "{d}/dest"},
                     0,
                     {{"dest/v.txt", "file:on disk"}}},
        TransferCase{"a_destination_found_through_the_volume_form",
                     "ZORV_FileCopy",
                     {"{d}/src/a.txt", "/Disk"},
                     0,
                     {{"Volumes/Disk/a.txt", "file:source"}}},
        TransferCase{"copy_with_a_new_name_in_its_own_folder_makes_a_second_copy",
                     "ZORV_FileCopy",
                     {"{d}/src/a.txt", "{d}/src", "", "a2.txt"},
                     0,
                     {{"src/a.txt", "file:source"}, {"src/a2.txt", "file:source"}}},
        TransferCase{"move_with_a_new_name_in_its_own_folder_renames_it",
                     "ZORV_FileMove",
                     {"{d}/src/a.txt", "{d}/src", "", "a2.txt"},
                     0,
                     {{"src/a.txt", "none"}, {"src/a2.txt", "file:source"}}},

        // The source itself, however spelled, is never the target.
        TransferCase{"into_the_folder_that_holds_it", "both", {"{d}/src/a.txt", "{d}/src", "Y"}, -8026, kUntouched},
        TransferCase{
            "onto_itself_through_a_trailing_slash", "both", {"{d}/src/a.txt", "{d}/src/", "Y"}, -8026, kUntouched},
        TransferCase{
            "onto_itself_through_a_doubled_slash", "both", {"{d}/src/a.txt", "{d}//src", "Y"}, -8026, kUntouched},
        TransferCase{"onto_itself_through_the_volume_form",
                     "both",
                     {"/Disk/v.txt", "{d}/Volumes/Disk", "Y"},
                     -8026,
                     {{"Volumes/Disk/v.txt", "file:on disk"}}},
        TransferCase{
            "onto_itself_through_a_link_to_its_folder", "both", {"{d}/src/a.txt", "{d}/link", "Y"}, -8026, kUntouched},
        TransferCase{"onto_itself_from_a_link_that_leads_to_the_target",
                     "both",
                     {"{d}/alink.txt", "{d}/src", "Y", "a.txt"},
                     -8026,
                     kUntouched},
        TransferCase{
            "onto_a_hard_link_of_itself", "both", {"{d}/src/a.txt", "{d}/dest", "Y", "hard.txt"}, -8026, kUntouched},
        TransferCase{"onto_the_folder_that_holds_it", "both", {"{d}/src/a.txt", "{d}", "Y", "src"}, -8026, kUntouched}),
    CaseName());

// Built on PluginTest directly, since these tests need the host but no table of cases.
class FileNames : public PluginTest {};

TEST_F(FileNames, AreTakenWholeWithSpacesLineEndsAndLettersOutsideAscii) {
    TempDir dir;
    // Begins and ends with a space and has a line end inside, so trimming the name or cutting it
    // at the line end would miss the file.
    const std::string name = " Ünïcödé fïle\nwith a line end ";
    makeFolders(dir / "Dëstination földer ");
    writeFile(dir / name, "whole");
    // No new name is given, so the target name comes from the source path and must keep its spaces
    // and line end too.
    EXPECT_EQ(callPrinted("ZORV_FileCopy", {dir / name, dir / "Dëstination földer "}), "0") << lastError();
    EXPECT_EQ(readFile(dir / "Dëstination földer " + "/" + name), "whole");
    // The copy left the source in place, so the same file can now be moved, this time with a new
    // name that itself ends in a space.
    EXPECT_EQ(callPrinted("ZORV_FileMove", {dir / name, dir / "Dëstination földer ", "Y", "ñew nàme "}), "0");
    EXPECT_EQ(readFile(dir / "Dëstination földer " + "/ñew nàme "), "whole");
    EXPECT_FALSE(pathExists(dir / name));
}

// A copy belongs to whoever copies: the set-user-ID and set-group-ID bits of
// another user's file must not come with it, while its own owner keeps them.
TEST_F(FileNames, ACopyOfAnotherUsersFileLosesItsSetIdBits) {
    // Giving a file to another user needs root, so without it the test is skipped instead of
    // failing in its preparation.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    TempDir dir;
    makeFolders(dir / "out");
    writeFile(dir / "theirs", "#!/bin/sh\n");
    writeFile(dir / "mine", "#!/bin/sh\n");
    // The owner is changed before the mode because chown may clear the set-ID bits of an
    // executable file. The id only has to differ from root's 0, under which this test runs.
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    // 06755 is 06000, the set-user-ID and set-group-ID bits, on top of the ordinary 0755.
    ASSERT_EQ(::chmod((dir / "theirs").c_str(), 06755), 0);
    ASSERT_EQ(::chmod((dir / "mine").c_str(), 06755), 0);
    ASSERT_EQ(callPrinted("ZORV_FileCopy", {dir / "theirs", dir / "out"}), "0") << lastError();
    ASSERT_EQ(callPrinted("ZORV_FileCopy", {dir / "mine", dir / "out"}), "0") << lastError();
    struct stat theirs {
    }, mine{};
    ASSERT_EQ(::stat((dir / "out/theirs").c_str(), &theirs), 0);
    ASSERT_EQ(::stat((dir / "out/mine").c_str(), &mine), 0);
    // The mask drops the file type from st_mode and keeps the permission and set-ID bits. For the
    // other user's file 06755 must come out as 0755, losing just the 06000.
    EXPECT_EQ(theirs.st_mode & 07777, 0755u);
    // The counterpart: root made this file and root copies it, so dropping the bits from every
    // copy would be wrong as well.
    EXPECT_EQ(mine.st_mode & 07777, 06755u);
}

// Goes through the program instead of the test's own host: "call" takes one function with its
// arguments, "run" takes a script. The steps build on each other, since the copy made first is
// what the second call runs into.
TEST(FileTransferProgram, CopyAndMoveThroughCallAndRun) {
    TempDir dir;
    makeFolders(dir / "in box");
    makeFolders(dir / "out box");
    writeFile(dir / "in box/ré sumé.txt", "cv");

    auto copied = runTessaline({"call", "ZORV_FileCopy", dir / "in box/ré sumé.txt", dir / "out box"});
    EXPECT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_EQ(copied.out, "0\n");

    // The same call again. The name is now taken and no Y is given, so it fails with exit status 1
    // and the message on the error stream.
    auto refused = runTessaline({"call", "ZORV_FileCopy", dir / "in box/ré sumé.txt", dir / "out box"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "error -8008: File already exists\n");

    // The / of TempDir binds tighter than +, so each path is complete before the quotes and
    // separators of the script are put around it.
    const std::string script = "ZORV_FileMove ( \"" + dir / "in box/ré sumé.txt" + "\" ; \"" + dir / "out box" +
                               "\" ; \"Y\" ; \"kept.txt\" )\n"
                               "ZORV_GetLastError ( \"number\" )\n";
    // The "-" has the script read from standard input, where the third argument supplies it.
    auto ran = runTessaline({"run", "-"}, {}, script);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    // One line for each step: the move's answer, then the last error number, which must be 0 after
    // a success.
    EXPECT_EQ(ran.out, "0\n0\n");
    // The move used a new name, so it stands beside the earlier copy and does not replace it, in
    // spite of the "Y".
    EXPECT_EQ(readFile(dir / "out box/kept.txt"), "cv");
    EXPECT_EQ(readFile(dir / "out box/ré sumé.txt"), "cv");
    EXPECT_FALSE(pathExists(dir / "in box/ré sumé.txt"));
}

} // namespace
} // namespace tessaline::test
