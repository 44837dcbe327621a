// Folder listings through the real host: names in the directory's own order,
// hidden entries, links, and the failures of each function.
#include "InfoTestSupport.h"
#include "TestSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

// The listing functions are compared with a second reading of the same folder, made here with
// readdir and a stat that follows links. readTheDirectoryOurselves splits the entries into folders
// and files in the order they come and fills this struct, whose lists have the form the plug-in
// prints. ListingTest supplies a folder of mixed entries for the ordinary cases, while a table
// drives the failures. Paths past the system's length limit and the unreadable folder are tested
// through a child process.
struct ExpectedListing {
    std::string folders;
    std::string files;
    int numFolders = 0;
    int numFiles = 0;
};

void appendName(std::string& list, const std::string& name) {
    // The line feed goes between names and not after the last, so "a" and "b" give "a\nb" and an
    // empty folder gives an empty text.
    if (!list.empty()) list += '\n';
    list += name;
}

// What the listing must answer: the directory's own order, a folder being what a
// status call that follows links calls a folder.
ExpectedListing readTheDirectoryOurselves(const std::string& folder) {
    ExpectedListing out;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) throw std::runtime_error("cannot list " + folder);
    // The order is kept as readdir gives it. It need not be alphabetical, so sorting here would
    // break the comparison.
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // A failed stat counts as not a folder, which puts a broken link among the files. The
        // link's target decides otherwise, so a link to a folder is a folder.
        const bool isFolder = ::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        appendName(isFolder ? out.folders : out.files, name);
        ++(isFolder ? out.numFolders : out.numFiles);
    }
    ::closedir(d);
    return out;
}

class ListingTest : public PluginTest {
protected:
    TempDir dir;

    // Every kind of entry the listings must tell apart.
    std::string makeMixedFolder() {
        // The tests rely on the totals. Folders: A, B, Viewer.app, .hidden-folder and
        // link-to-folder make 5. Files: x.txt, .DS_Store, the name with a line feed, 40 numbered
        // ones and broken-link make 44. A new entry here changes the counts expected below.
        const std::string folder = dir / "mixed";
        makeFolders(folder + "/A");
        makeFolders(folder + "/B");
        makeFolders(folder + "/Viewer.app/Contents");
        makeFolders(folder + "/.hidden-folder");
        writeFile(folder + "/x.txt", "x");
        writeFile(folder + "/.DS_Store", "settings");
        writeFile(folder + "/line\nfeed.txt", "a name with a line feed in it");
        // Forty further names make it unlikely that the directory's order happens to be the sorted
        // one.
        for (int i = 0; i < 40; ++i)
            writeFile(folder + "/file" + std::to_string(i), "n");
        fs::create_symlink(folder + "/A", folder + "/link-to-folder");
        fs::create_symlink(dir / "nowhere", folder + "/broken-link");
        return folder;
    }
};

TEST_F(ListingTest, NamesComeInTheDirectorysOwnOrderWithHiddenEntriesAndLinks) {
    const std::string folder = makeMixedFolder();
    // Read after the folder is complete, as adding an entry may change the order of the others.
    const ExpectedListing expected = readTheDirectoryOurselves(folder);

    const Value folders = call("ZORV_GetFolders", {folder});
    // Kind 1 is a text answer; a number has kind 2.
    EXPECT_EQ(folders.dataKind, 1);
    EXPECT_EQ(folders.printed(), expected.folders);
    EXPECT_EQ(callPrinted("ZORV_GetFiles", {folder}), expected.files);
    EXPECT_EQ(callPrinted("ZORV_GetNumSubfolders", {folder}), "5");
    // The count cannot be had by counting lines: one name holds a line feed, so 44 files print as
    // 45 lines.
    EXPECT_EQ(callPrinted("ZORV_GetNumFiles", {folder}), "44");
    EXPECT_EQ(lastErrorNumber(), "0");

    // What the order and kinds above must contain.
    const std::string files = callPrinted("ZORV_GetFiles", {folder});
    EXPECT_NE(files.find(".DS_Store"), std::string::npos);
    EXPECT_NE(files.find("broken-link"), std::string::npos) << "a broken link is a file";
    EXPECT_NE(files.find("line\nfeed.txt"), std::string::npos) << "the name stands whole";
    EXPECT_NE(callPrinted("ZORV_GetFolders", {folder}).find("link-to-folder"), std::string::npos);
    // The text ends with the last name, with no separator after it.
    EXPECT_NE(files.back(), '\n');
}

TEST_F(ListingTest, AFolderPathEndingInASlashListsTheSameNames) {
    const std::string folder = makeMixedFolder();
    // Comparing two answers is enough here, since the test above has checked the form without the
    // slash against the directory.
    EXPECT_EQ(callPrinted("ZORV_GetFiles", {folder + "/"}), callPrinted("ZORV_GetFiles", {folder}));
    EXPECT_EQ(callPrinted("ZORV_GetFolders", {folder + "/"}), callPrinted("ZORV_GetFolders", {folder}));
}

TEST_F(ListingTest, AnEmptyFolderListsNothingAndIsNoError) {
    makeFolders(dir / "empty");
    for (const char* function : {"ZORV_GetFolders", "ZORV_GetFiles"}) {
        // An empty text is also what a failed call might print, so the kind and, at the end, the
        // error number are checked too.
        const Value v = call(function, {dir / "empty"});
        EXPECT_EQ(v.dataKind, 1) << function;
        EXPECT_EQ(v.printed(), "") << function;
    }
    EXPECT_EQ(callPrinted("ZORV_GetNumSubfolders", {dir / "empty"}), "0");
    EXPECT_EQ(callPrinted("ZORV_GetNumFiles", {dir / "empty"}), "0");
    // A folder with nothing in it is a valid answer for listings, unlike for the folder size,
    // where a sum of 0 is a failure.
    EXPECT_EQ(lastErrorNumber(), "0");
}

TEST_F(ListingTest, AFolderReachedThroughTheVolumeFormIsListed) {
    makeFolders(dir / "Volumes/Data/Photos");
    writeFile(dir / "Volumes/Data/Photos/beach.txt", "beach");
    ::setenv("TESSALINE_VOLUMES", (dir / "Volumes").c_str(), 1);
    // Both forms are looked up below the volumes folder, with or without the leading slash:
    // "Data/Photos" leads to Volumes/Data/Photos.
    EXPECT_EQ(callPrinted("ZORV_GetFiles", {"Data/Photos"}), "beach.txt");
    EXPECT_EQ(callPrinted("ZORV_GetFolders", {"/Data"}), "Photos");
}

TEST_F(ListingTest, ListingsAndInformationReachAFolderBelowAnyPathLength) {
    const DeepChain chain(dir.path(), 3000);
    // The 2990 steps of "/d" alone make 5980 characters. Ten levels remain below, so the folder
    // still holds one file and one subfolder.
    const std::string deep = chain.pathAtLevel(2990);
    ASSERT_GT(deep.size(), 4096u) << "the folder must lie past the longest path one system call takes";
    // The drive size is asked at the top of the chain, by a short path. The deep file lies on the
    // same file system, so its answer must be equal.
    const std::string drive = runTessaline({"call", "ZORV_GetDriveSize", dir.path()}).out;
    struct Asked {
        const char* function;
        std::string path;
        std::string answer;
    };
    // The answers end in a line feed because they are the program's output. The size covers just
    // the ten levels below the folder, and both dates are kChainFileSeconds written in UTC.
    const Asked asked[] = {
        {"ZORV_GetFiles", deep, "f.txt\n"},
        {"ZORV_GetFolders", deep, "d\n"},
        {"ZORV_GetNumFiles", deep, "1\n"},
        {"ZORV_GetNumSubfolders", deep, "1\n"},
        {"ZORV_GetFolderExists", deep, "0\n"},
        {"ZORV_GetFolderSize", deep, std::to_string(chain.sizeBelowLevel(2990)) + "\n"},
        {"ZORV_GetFileExists", deep + "/f.txt", "0\n"},
        {"ZORV_GetFileSize", deep + "/f.txt", "10\n"},
        {"ZORV_GetFileModificationDate", deep + "/f.txt", "2024-07-15 14:15:30\n"},
        {"ZORV_GetFileAccessDate", deep + "/f.txt", "2024-07-15 14:15:30\n"},
        {"ZORV_GetDriveSize", deep + "/f.txt", drive},
    };
    for (const Asked& a : asked) {
        // The limit of 256 is far below the 2990 folders on the way, so they cannot all stay open.
        // The fixed time zone makes the dates independent of the machine.
        const ProcessResult r = runTessalineWithDescriptorLimit(256, {"call", a.function, a.path}, {"TZ=UTC0"});
        EXPECT_EQ(r.exitCode, 0) << a.function << ": " << r.err;
        EXPECT_EQ(r.out, a.answer) << a.function;
    }
}

struct ListingFailure {
    const char* description;
    const char* function;
    const char* relativePath; // "" for an empty parameter
    // The error number the call must give.
    int number;
};

class ListingFailures : public ListingTest, public ::testing::WithParamInterface<ListingFailure> {};

TEST_P(ListingFailures, AnswerTheErrorText) {
    const ListingFailure& c = GetParam();
    writeFile(dir / "file.txt", "file");
    // The empty case is kept apart because joining it to dir would name a folder that can be
    // listed.
    const std::string path = *c.relativePath == '\0' ? "" : dir / c.relativePath;
    EXPECT_ZORV_ERROR(call(c.function, {path}), c.number);
    // A later success clears what the failure left.
    makeFolders(dir / "fine");
    // The answer itself does not matter. The call has to succeed so that the error number goes
    // back to 0.
    call(c.function, {dir / "fine"});
    EXPECT_EQ(lastErrorNumber(), "0");
}

// All four functions are tried with a file and with an empty path, while a missing folder is tried
// with one list and one count. The three numbers are the same as for the folder information.
const ListingFailure kListingFailures[] = {
    {"a file has no subfolders to list", "ZORV_GetFolders", "file.txt", -8005},
    {"a file has no files to list", "ZORV_GetFiles", "file.txt", -8005},
    {"a file has no subfolders to count", "ZORV_GetNumSubfolders", "file.txt", -8005},
    {"a file has no files to count", "ZORV_GetNumFiles", "file.txt", -8005},
    {"a missing folder has no subfolders", "ZORV_GetFolders", "missing", -8002},
    {"a missing folder has no files to count", "ZORV_GetNumFiles", "missing", -8002},
    {"an empty path to the subfolder list", "ZORV_GetFolders", "", -8000},
    {"an empty path to the file list", "ZORV_GetFiles", "", -8000},
    {"an empty path to the subfolder count", "ZORV_GetNumSubfolders", "", -8000},
    {"an empty path to the file count", "ZORV_GetNumFiles", "", -8000},
};

// Test names must be unique, so two descriptions may not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Cases, ListingFailures, ::testing::ValuesIn(kListingFailures),
                         [](const auto& testCase) { return caseName(testCase.param.description); });

TEST_F(ListingTest, AnUnreadableFolderFailsWithEachFunctionsOwnText) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root to run the host as user nobody";
    makeFolders(dir / "locked/inside");
    // Others may pass through the folder but not read it. The path therefore resolves for user
    // nobody, and the failure comes from the listing and not from finding the folder.
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::others_exec);
    struct Case {
        const char* function;
        const char* text;
    };
    for (const Case& c :
         {Case{"ZORV_GetFolders", "Unable to get subfolders"}, Case{"ZORV_GetFiles", "Unable to get files"},
          Case{"ZORV_GetNumSubfolders", "Unable to get number of subfolders"},
          Case{"ZORV_GetNumFiles", "Unable to get number of files"}}) {
        // The test itself runs as root, which could read the folder, so the call is made in a
        // child under the other user.
        const ProcessResult r = runTessalineAsNobody({"call", c.function, dir / "locked"});
        EXPECT_EQ(r.exitCode, 1) << c.function << " answered " << r.out;
        // The number is shared and the text tells the functions apart. The system's own reason
        // does not appear, unlike with the folder size.
        EXPECT_EQ(r.err, std::string("error -8014: Unable to complete operation -  ") + c.text + "\n");
    }
}

} // namespace
} // namespace tessaline::test
