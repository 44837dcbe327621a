// The folder functions through the real host: create (with parents and the
// volume rule), delete, and copy, move and rename, which never replace anything.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <cstdlib>
#include <unistd.h>

namespace tessaline::test {
namespace {

// The tree every case starts from. Volumes/ is the case's volume prefix.
void buildFolderTree(const TempDir& dir) {
    makeFolders(dir / "src/top/sub");
    writeFile(dir / "src/top/a.txt", "a");
    writeFile(dir / "src/top/sub/b.txt", "b");
    // A relative target, kept as text. A copy must carry the same "a.txt" and not a path worked
    // out from it.
    makeSymlink("a.txt", dir / "src/top/rel-link");
    makeFolders(dir / "src/inbox");
    writeFile(dir / "src/other.txt", "other");
    // Empty here, while src/taken below holds t.txt: if a copy merged the two folders instead of
    // refusing, t.txt would turn up in dest/taken.
    makeFolders(dir / "dest/taken");
    makeFolders(dir / "src/taken");
    writeFile(dir / "src/taken/t.txt", "t");
    // A folder with a name that dest gives to a file, so a clash between different kinds of item
    // is covered as well.
    makeFolders(dir / "src/named.txt");
    writeFile(dir / "dest/named.txt", "a file");
    writeFile(dir / "file.txt", "plain");
    // A folder that holds an item of its own name, so copying self into self meets a taken name as
    // well as the source itself.
    makeFolders(dir / "self/self");
    makeFolders(dir / "Volumes/Disk/docs");
    makeSymlink(dir / "src/top", dir / "top-link");
    writeFile(dir / "outside.txt", "outside");
    // Leads from deep inside top to a file outside it. A delete that followed links would destroy
    // outside.txt.
    makeSymlink(dir / "outside.txt", dir / "src/top/sub/out-link");
    // Its path lies inside top but it leads to dest, so a check of path texts alone would wrongly
    // take it for a folder within the source.
    makeSymlink(dir / "dest", dir / "src/top/to-dest");
}

// src/top as it was, and no copy of it in dest.
const std::vector<Holding> kTopUntouched = {{"src/top/a.txt", "file:a"},
                                            {"src/top/sub/b.txt", "file:b"},
                                            {"src/top/rel-link", "link:a.txt"},
                                            {"dest/top", "none"}};
// The same without the line for dest/top, for the copy case in which that folder must exist
// afterwards.
const std::vector<Holding> kTopKept = {
    {"src/top/a.txt", "file:a"}, {"src/top/sub/b.txt", "file:b"}, {"src/top/rel-link", "link:a.txt"}};

// What a whole copy of src/top holds, below `at`.
std::vector<Holding> wholeTopAt(const std::string& at) {
    // "{d}" stays in the link's target here, because expectHoldings fills it in later, when the
    // case's folder is known.
    return {{at + "/a.txt", "file:a"},
            {at + "/sub/b.txt", "file:b"},
            {at + "/rel-link", "link:a.txt"},
            {at + "/sub/out-link", "link:{d}/outside.txt"}};
}

// The first list is taken by value and extended, so shared lists such as kTopUntouched stay
// unchanged when passed in.
std::vector<Holding> joined(std::vector<Holding> first, const std::vector<Holding>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

using FolderCase = TreeCase; // function: a ZORV_ name, or "copy and move"

// One fixture for three tables below: create, delete, and copy, move and rename, so a change to
// the test body affects them all.
class Folders : public TreeCaseTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(Folders, AnswerAndLeaveTheTreeAsExpected) {
    const FolderCase& c = GetParam();
    // This one word makes a row run for two functions; other rows name their function directly.
    const bool both = std::string(c.function) == "copy and move";
    for (const char* function : {"ZORV_FolderCopy", "ZORV_FolderMove"}) {
        // For a row with its own function the loop's value is ignored, and the break at the end
        // stops after one pass. Without it the same call would simply be made twice.
        const std::string name = both ? function : c.function;
        SCOPED_TRACE(name);
        TempDir dir;
        buildFolderTree(dir);
        ::setenv("TESSALINE_VOLUMES", (dir / "Volumes").c_str(), 1);
        // Relative paths are read from the case's folder.
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);

        runTreeCase(c, name, dir.path());
        // The working folder belongs to the whole process, so it is put back to a fixed place
        // before this case's tree goes out of scope and another case begins.
        ASSERT_EQ(::chdir("/"), 0);
        if (!both) break;
    }
}

// Relative paths and /Disk forms are read below the volume prefix: "Disk/new/deep" appears in
// Volumes, and Disk in the working folder must stay absent. "here{d}/Volumes/made" contains the
// prefix but does not begin with it, and is made as given, relative to the working folder. The
// name of 300 letters exceeds the 255 bytes that common file systems allow; checking for a name of
// 255 letters shows that it was not cut to fit. An existing item of either kind gives -8009, while
// a parent that is a file gives -8014.
INSTANTIATE_TEST_SUITE_P(
    FolderCreate, Folders,
    ::testing::Values(
        FolderCase{"create_makes_every_missing_parent",
                   "ZORV_FolderCreate",
                   {"{d}/new/deeper/deepest"},
                   0,
                   {{"new/deeper/deepest", "folder"}}},
        FolderCase{"create_where_a_folder_is", "ZORV_FolderCreate", {"{d}/src/top"}, -8009, kTopUntouched},
        FolderCase{
            "create_where_a_file_is", "ZORV_FolderCreate", {"{d}/file.txt"}, -8009, {{"file.txt", "file:plain"}}},
        FolderCase{"create_below_a_file_fails_with_the_reason",
                   "ZORV_FolderCreate",
                   {"{d}/file.txt/sub"},
                   -8014,
                   {{"file.txt", "file:plain"}}},
        FolderCase{"create_of_a_relative_path_goes_below_the_volume_prefix",
                   "ZORV_FolderCreate",
                   {"Disk/new/deep"},
                   0,
                   {{"Volumes/Disk/new/deep", "folder"}, {"Disk", "none"}}},
        FolderCase{
            "create_where_the_volume_form_is_taken", "ZORV_FolderCreate", {"/Disk/docs"}, -8009, {{"Disk", "none"}}},
        FolderCase{"create_of_a_path_holding_the_prefix_further_in_takes_it_as_given",
                   "ZORV_FolderCreate",
                   {"here{d}/Volumes/made"},
                   0,
                   {{"here{d}/Volumes/made", "folder"}, {"Volumes/here", "none"}}},
        FolderCase{"create_of_a_name_too_long_is_refused_not_shortened",
                   "ZORV_FolderCreate",
                   {"{d}/" + std::string(300, 'n')},
                   -8014,
                   {{std::string(255, 'n'), "none"}}},
        FolderCase{"create_with_an_empty_path", "ZORV_FolderCreate", {""}, -8000, {}},
        FolderCase{"create_with_two_parameters",
                   "ZORV_FolderCreate",
                   {"{d}/x", "y"},
                   -3,
                   {{"x", "none"}},
                   CallPath::ScriptStep}),
    CaseName());

// A link counts as the item to delete, even with a trailing slash, which the system itself would
// resolve to the folder behind it; src/top must therefore survive both link rows. When src/top
// itself goes, out-link and to-dest go with it, but outside.txt and the content of dest stay.
// Deleting a file this way gives -8005 and leaves it, and the volume row removes docs but not the
// Disk folder that holds it.
INSTANTIATE_TEST_SUITE_P(
    FolderDelete, Folders,
    ::testing::Values(
        FolderCase{"delete_removes_everything_in_it_but_not_what_links_lead_to",
                   "ZORV_FolderDelete",
                   {"{d}/src/top"},
                   0,
                   {{"src/top", "none"}, {"outside.txt", "file:outside"}, {"dest/named.txt", "file:a file"}}},
        FolderCase{"delete_of_a_link_to_a_folder_removes_only_the_link",
                   "ZORV_FolderDelete",
                   {"{d}/top-link"},
                   0,
                   joined({{"top-link", "none"}}, kTopUntouched)},
        FolderCase{"delete_through_a_trailing_slash_on_a_link_removes_only_the_link",
                   "ZORV_FolderDelete",
                   {"{d}/top-link/"},
                   0,
                   joined({{"top-link", "none"}}, kTopUntouched)},
        FolderCase{"delete_of_a_file", "ZORV_FolderDelete", {"{d}/file.txt"}, -8005, {{"file.txt", "file:plain"}}},
        FolderCase{"delete_of_a_missing_folder", "ZORV_FolderDelete", {"{d}/none"}, -8002, {}},
        FolderCase{"delete_through_the_volume_form",
                   "ZORV_FolderDelete",
                   {"Disk/docs"},
                   0,
                   {{"Volumes/Disk/docs", "none"}, {"Volumes/Disk", "folder"}}},
        FolderCase{"delete_with_an_empty_path", "ZORV_FolderDelete", {""}, -8000, {}}),
    CaseName());

// The target is the destination joined with the source's name, so src/top into src meets itself as
// a taken name and gives -8009. With src/top as its own destination the answer is -8026, also
// through a slash or a link. self into self gives -8009, because self/self exists and the taken
// name is found first. A destination deeper inside the source fails as -8010 for a copy and -8011
// for a move. to-dest is inside only by its path, so that row succeeds, and the copied link keeps
// its target.
INSTANTIATE_TEST_SUITE_P(
    FolderCopyMoveRename, Folders,
    ::testing::Values(
        FolderCase{"copy_takes_everything_and_keeps_the_source",
                   "ZORV_FolderCopy",
                   {"{d}/src/top", "{d}/dest"},
                   0,
                   joined(wholeTopAt("dest/top"), kTopKept)},
        FolderCase{"move_takes_everything",
                   "ZORV_FolderMove",
                   {"{d}/src/top", "{d}/dest"},
                   0,
                   joined(wholeTopAt("dest/top"), {{"src/top", "none"}})},
        FolderCase{"rename_gives_a_new_name_in_the_same_folder",
                   "ZORV_FolderRename",
                   {"{d}/src/top", "renamed"},
                   0,
                   joined(wholeTopAt("src/renamed"), {{"src/top", "none"}})},
        FolderCase{"a_trailing_slash_on_the_destination",
                   "copy and move",
                   {"{d}/src/top", "{d}/dest/"},
                   0,
                   wholeTopAt("dest/top")},
        FolderCase{"into_the_folder_that_holds_it", "copy and move", {"{d}/src/top", "{d}/src"}, -8009, kTopUntouched},
        FolderCase{"into_itself", "copy and move", {"{d}/src/top", "{d}/src/top"}, -8026, kTopUntouched},
        FolderCase{"into_itself_through_a_trailing_slash",
                   "copy and move",
                   {"{d}/src/top", "{d}/src/top/"},
                   -8026,
                   kTopUntouched},
        FolderCase{
            "into_itself_through_a_link", "copy and move", {"{d}/src/top", "{d}/top-link"}, -8026, kTopUntouched},
        FolderCase{"into_itself_when_it_holds_an_item_of_its_own_name",
                   "copy and move",
                   {"{d}/self", "{d}/self"},
                   -8009,
                   {{"self/self", "folder"}}},
        FolderCase{"onto_a_folder_of_its_name",
                   "copy and move",
                   {"{d}/src/taken", "{d}/dest"},
                   -8009,
                   {{"src/taken/t.txt", "file:t"}, {"dest/taken", "folder"}, {"dest/taken/t.txt", "none"}}},
        FolderCase{"onto_a_file_of_its_name",
                   "copy and move",
                   {"{d}/src/named.txt", "{d}/dest"},
                   -8009,
                   {{"src/named.txt", "folder"}, {"dest/named.txt", "file:a file"}}},
        FolderCase{"copy_into_a_folder_inside_itself",
                   "ZORV_FolderCopy",
                   {"{d}/src/top", "{d}/src/top/sub"},
                   -8010,
                   joined({{"src/top/sub/top", "none"}}, kTopUntouched)},
        FolderCase{"into_a_folder_outside_reached_through_a_link_inside_it",
                   "copy and move",
                   {"{d}/src/top", "{d}/src/top/to-dest"},
                   0,
                   joined(wholeTopAt("dest/top"), {{"dest/top/to-dest", "link:{d}/dest"}})},
        FolderCase{"move_into_a_folder_inside_itself",
                   "ZORV_FolderMove",
                   {"{d}/src/top", "{d}/src/top/sub"},
                   -8011,
                   joined({{"src/top/sub/top", "none"}}, kTopUntouched)},
        FolderCase{"a_file_as_destination", "copy and move", {"{d}/src/top", "{d}/file.txt"}, -8007, kTopUntouched},
        FolderCase{
            "a_file_as_source", "copy and move", {"{d}/file.txt", "{d}/dest"}, -8005, {{"dest/file.txt", "none"}}},
        FolderCase{"an_empty_source_comes_first", "copy and move", {"", ""}, -8000, {}},
        FolderCase{"an_empty_destination", "copy and move", {"{d}/src/top", ""}, -8001, kTopUntouched},
        FolderCase{"a_missing_destination", "copy and move", {"{d}/src/top", "{d}/nowhere"}, -8003, kTopUntouched},
        FolderCase{"one_parameter", "copy and move", {"{d}/src/top"}, -3, kTopUntouched, CallPath::ScriptStep},
        FolderCase{"copy_through_the_volume_form",
                   "ZORV_FolderCopy",
                   {"{d}/src/top", "Disk"},
                   0,
                   wholeTopAt("Volumes/Disk/top")},
        FolderCase{"rename_to_its_own_name", "ZORV_FolderRename", {"{d}/src/top", "top"}, -8009, kTopUntouched},
        FolderCase{"rename_to_the_name_of_a_file",
                   "ZORV_FolderRename",
                   {"{d}/src/top", "other.txt"},
                   -8009,
                   joined({{"src/other.txt", "file:other"}}, kTopUntouched)},
        FolderCase{"rename_with_an_empty_name", "ZORV_FolderRename", {"{d}/src/top", ""}, -8027, kTopUntouched},
        FolderCase{"rename_with_a_slash_moves_below_the_parent",
                   "ZORV_FolderRename",
                   {"{d}/src/top", "inbox/top2"},
                   0,
                   joined(wholeTopAt("src/inbox/top2"), {{"src/top", "none"}})},
        FolderCase{
            "rename_of_a_file", "ZORV_FolderRename", {"{d}/file.txt", "x"}, -8005, {{"file.txt", "file:plain"}}}),
    CaseName());

// Each step uses what the one before it made, so a wrong result early on makes later lines fail as
// well. This also shows that the functions work one after another in a single process.
TEST(FileopsProgram, AllNineFunctionsRunInOneScript) {
    TempDir dir;
    writeFile(dir / "a.txt", "a");
    const std::string& d = dir.path();
    // The file goes from a.txt to box/a.txt, to box/inner/a.txt, and becomes box/inner/b.txt. The
    // folder inner is then copied up to the root, renamed outer and moved to box/outer. Last,
    // b.txt is deleted from box/outer, and box/inner is deleted with the b.txt still in it.
    const std::string script = "ZORV_FolderCreate ( \"" + d +
                               "/box/inner\" )\n"
                               "ZORV_FileCopy ( \"" +
                               d + "/a.txt\" ; \"" + d +
                               "/box\" )\n"
                               "ZORV_FileMove ( \"" +
                               d + "/box/a.txt\" ; \"" + d +
                               "/box/inner\" ; \"Y\" )\n"
                               "ZORV_FileRename ( \"" +
                               d +
                               "/box/inner/a.txt\" ; \"b.txt\" )\n"
                               "ZORV_FolderCopy ( \"" +
                               d + "/box/inner\" ; \"" + d +
                               "\" )\n"
                               "ZORV_FolderRename ( \"" +
                               d +
                               "/inner\" ; \"outer\" )\n"
                               "ZORV_FolderMove ( \"" +
                               d + "/outer\" ; \"" + d +
                               "/box\" )\n"
                               "ZORV_FileDelete ( \"" +
                               d +
                               "/box/outer/b.txt\" )\n"
                               "ZORV_FolderDelete ( \"" +
                               d + "/box/inner\" )\n";
    auto r = runTessaline({"run", "-"}, {}, script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // One 0 for each of the nine steps; a failing step would put its error in place of one.
    EXPECT_EQ(r.out, "0\n0\n0\n0\n0\n0\n0\n0\n0\n");
    // The first a.txt was only copied, so it stays. box/outer is left empty, and "none" at inner
    // and outer shows that the rename and the move kept nothing at their old places.
    expectHoldings(d, {{"a.txt", "file:a"},
                       {"box/outer", "folder"},
                       {"box/outer/b.txt", "none"},
                       {"box/inner", "none"},
                       {"inner", "none"},
                       {"outer", "none"}});
}

class FolderCopyKeeps : public PluginTest {
protected:
    // A member, so the tree exists for the whole test and is made anew for each test of this
    // class.
    TempDir dir;
};

TEST_F(FolderCopyKeeps, PermissionsModificationTimesAndLinksAtEveryDepth) {
    makeFolders(dir / "src/tree/deep/er");
    writeFile(dir / "src/tree/run.sh", "#!/bin/sh\n");
    // Large enough that a copy which stops after a small first block would be noticed when the
    // text is compared below.
    writeFile(dir / "src/tree/deep/er/secret.txt", std::string(100000, 's'));
    makeSymlink("../run.sh", dir / "src/tree/deep/up-link");
    // Leads nowhere, so a copy that followed links would fail here instead of making the link
    // again.
    makeSymlink("/nonexistent/target", dir / "src/tree/broken-link");
    setMode(dir / "src/tree/run.sh", 0750);
    setMode(dir / "src/tree/deep/er/secret.txt", 0400);
    // Set only after the folder is filled, since 0500 takes writing away from its owner too. A
    // copy faces the same order: it must fill the new folder before giving it this mode.
    setMode(dir / "src/tree/deep/er", 0500);
    // Times come after everything is made, because adding an item to a folder renews that folder's
    // modification time. The empty entry stands for the folder tree itself.
    for (const char* item : {"run.sh", "deep/er/secret.txt", "deep/up-link", "deep/er", "deep", ""}) {
        setModificationTime(dir / "src/tree/" + item, 1000000000);
    }
    makeFolders(dir / "dest");

    ASSERT_EQ(callPrinted("ZORV_FolderCopy", {dir / "src/tree", dir / "dest"}), "0") << lastError();

    for (const char* item : {"run.sh", "deep/er/secret.txt", "deep/up-link", "deep/er", "deep", ""}) {
        const std::string copied = dir / "dest/tree/" + item;
        // For folders this holds only if the copy sets the time after filling them, since each
        // item written into one would renew it. For up-link it is the link's own time, not that of
        // run.sh.
        EXPECT_EQ(modificationTimeOf(copied), 1000000000) << item;
        // Compared with the source instead of fixed numbers, because the mode of deep and of tree
        // itself depends on the umask.
        EXPECT_EQ(modeOf(copied), modeOf(dir / "src/tree/" + item)) << item;
    }
    // The target's text is unchanged, so the copied link now leads to the run.sh of the copy.
    EXPECT_EQ(holding(dir / "dest/tree/deep/up-link"), "link:../run.sh");
    EXPECT_EQ(holding(dir / "dest/tree/broken-link"), "link:/nonexistent/target");
    EXPECT_EQ(readFile(dir / "dest/tree/deep/er/secret.txt"), std::string(100000, 's'));
}

TEST(FolderAsNobody, CreateAndDeleteReportTheSystemsReason) {
    // The refusals below come from file permissions, which root passes over, so the program has to
    // run as another user, and only root can start it that way.
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root to run a child as nobody";
    TempDir dir;
    makeFolders(dir / "locked/inner");
    writeFile(dir / "locked/inner/kept.txt", "kept");
    // Both folders get 0755, whatever the umask was: nobody may look into them but may neither add
    // nor remove items.
    setMode(dir / "locked/inner", 0755);
    setMode(dir / "locked", 0755);

    auto created = runTessalineAsNobody({"call", "ZORV_FolderCreate", dir / "locked/new"});
    EXPECT_EQ(created.exitCode, 1);
    // The two spaces after the dash belong to the message, which is compared letter by letter.
    EXPECT_EQ(created.err, "error -8014: Unable to complete operation -  Permission denied\n");
    EXPECT_FALSE(pathExists(dir / "locked/new"));

    // Deleting inner would first need kept.txt removed from it, and inner does not allow that to
    // nobody.
    auto deleted = runTessalineAsNobody({"call", "ZORV_FolderDelete", dir / "locked/inner"});
    EXPECT_EQ(deleted.exitCode, 1);
    EXPECT_EQ(deleted.err, "error -8013: Unable to delete Permission denied\n");
    // A refused delete must not have removed part of the content before it failed.
    EXPECT_EQ(readFile(dir / "locked/inner/kept.txt"), "kept");
}

} // namespace
} // namespace tessaline::test
