// Another program works in the source of a move across file systems while the
// move runs: an editor saves over the file (a new file renamed onto its name),
// the folder is made anew under its name, a file lands inside it. The move
// removes only what its copy read and left unchanged: whatever changed stays
// at the source, the complete copy stands at the target, and the move answers
// -8011 saying that the source changed. The other program's step is run by the
// system-call table at a chosen call of the move, never by timing.
#include "FileopsTestSupport.h"
#include "SystemCallFaults.h"
#include "TestSupport.h"
#include "TreeSnapshot.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

// An editor's save: the new content written beside the file, then renamed over it.
void saveOver(const std::string& path, const std::string& content) {
    writeFile(path + ".saving", content);
    fs::rename(path + ".saving", path);
}

struct SwapCase {
    const char* name;
    const char* function;
    std::vector<std::string> args; // "{src}" and "{dst}" stand for the two folders
    bool oldTarget;                // dst/file.txt holds "the old target" first
    const char* atCall;            // the other program acts at this call of the move...
    int64_t nth;                   // ...its nth one
    std::function<void(const std::string& src)> step;
    int number; // 0: the move succeeds
    TreeSnapshot afterwards;
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

// The tree every case starts from, and the complete copy of tree/ at the target.
const TreeSnapshot kOtherSource = {{"src", "folder"}, {"src/file.txt", "file:the source"}};
const TreeSnapshot kTreeCopied = {{"dst", "folder"},
                                  {"dst/tree", "folder"},
                                  {"dst/tree/a.txt", "file:alpha"},
                                  {"dst/tree/link", "link:a.txt"},
                                  {"dst/tree/sub", "folder"},
                                  {"dst/tree/sub/b.txt", "file:beta"}};
const TreeSnapshot kTreeAtSource = {{"src/tree", "folder"},
                                    {"src/tree/a.txt", "file:alpha"},
                                    {"src/tree/link", "link:a.txt"},
                                    {"src/tree/sub", "folder"},
                                    {"src/tree/sub/b.txt", "file:beta"}};

TreeSnapshot joined(std::initializer_list<TreeSnapshot> parts) {
    TreeSnapshot all;
    for (const TreeSnapshot& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}

// A file saved over the source while it is moved: the new content stays, the
// target holds what was read.
const TreeSnapshot kSavedOverAndCopied = joined({{{"src", "folder"}, {"src/file.txt", "file:saved anew"}},
                                                 kTreeAtSource,
                                                 {{"dst", "folder"}, {"dst/file.txt", "file:the source"}}});

const SwapCase kCases[] = {
    {"AFileSavedOverTheSourceStaysAndTheCopyHoldsWhatWasRead",
     "ZORV_FileMove",
     {"{src}/file.txt", "{dst}"},
     false,
     "fsync",
     1,
     [](const std::string& src) { saveOver(src + "/file.txt", "saved anew"); },
     -8011,
     kSavedOverAndCopied},
    {"AFileSavedOverTheSourceOfAMoveThatReplacesStaysAndTheCopyReplacesTheTarget",
     "ZORV_FileMove",
     {"{src}/file.txt", "{dst}", "Y"},
     true,
     "fsync",
     1,
     [](const std::string& src) { saveOver(src + "/file.txt", "saved anew"); },
     -8011,
     kSavedOverAndCopied},
    {"AFolderMadeAnewUnderItsNameStaysWithWhatItHolds",
     "ZORV_FolderMove",
     {"{src}/tree", "{dst}"},
     false,
     "syncfs",
     1,
     [](const std::string& src) {
         fs::remove_all(src + "/tree");
         makeFolders(src + "/tree");
         writeFile(src + "/tree/new.txt", "new");
     },
     -8011,
     joined({kOtherSource, {{"src/tree", "folder"}, {"src/tree/new.txt", "file:new"}}, kTreeCopied})},
    {"AnEmptyFolderPutInItsPlaceStays",
     "ZORV_FolderMove",
     {"{src}/tree", "{dst}"},
     false,
     "syncfs",
     1,
     [](const std::string& src) {
         makeFolders(src + "/tree.new");
         fs::remove_all(src + "/tree");
         fs::rename(src + "/tree.new", src + "/tree");
     },
     -8011,
     joined({kOtherSource, {{"src/tree", "folder"}}, kTreeCopied})},
    {"AFileAddedToTheFolderAfterItWasReadStays",
     "ZORV_FolderMove",
     {"{src}/tree", "{dst}"},
     false,
     "mkdirat", // the copy of sub/: the top folder was read
     2,
     [](const std::string& src) { writeFile(src + "/tree/added.txt", "added"); },
     -8011,
     joined({kOtherSource, {{"src/tree", "folder"}, {"src/tree/added.txt", "file:added"}}, kTreeCopied})},
    {"AFileAddedDeepInsideAfterTheCopyStaysWithTheFoldersAboveIt",
     "ZORV_FolderMove",
     {"{src}/tree", "{dst}"},
     false,
     "syncfs",
     1,
     [](const std::string& src) { writeFile(src + "/tree/sub/late.txt", "late"); },
     -8011,
     joined({kOtherSource,
             {{"src/tree", "folder"}, {"src/tree/sub", "folder"}, {"src/tree/sub/late.txt", "file:late"}},
             kTreeCopied})},
    {"AFileInsideSavedOverAfterItWasCopiedStays",
     "ZORV_FolderMove",
     {"{src}/tree", "{dst}"},
     false,
     "syncfs",
     1,
     [](const std::string& src) { saveOver(src + "/tree/a.txt", "ALPHA"); },
     -8011,
     joined({kOtherSource, {{"src/tree", "folder"}, {"src/tree/a.txt", "file:ALPHA"}}, kTreeCopied})},
    {"AFileSavedOverBeforeItsFolderWasReadIsMovedAsSaved",
     "ZORV_FolderMove",
     {"{src}/tree", "{dst}"},
     false,
     "mkdirat", // the copy of sub/, before sub/ is read
     2,
     [](const std::string& src) { saveOver(src + "/tree/sub/b.txt", "BETA"); },
     0,
     [] {
         TreeSnapshot after = joined({kOtherSource, kTreeCopied});
         after["dst/tree/sub/b.txt"] = "file:BETA";
         return after;
     }()},
};

// Each case once from the disk to the other file system, and once back.
struct Direction {
    const char* name;
    bool sourceOnDisk;
};

struct CaseAndDirection {
    std::string operator()(const ::testing::TestParamInfo<std::tuple<SwapCase, Direction>>& info) const {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    }
};

class SwappedSource : public PluginTest, public ::testing::WithParamInterface<std::tuple<SwapCase, Direction>> {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        const std::string other = otherFileSystemRoot();
        if (other.empty()) GTEST_SKIP() << "no second writable file system";
        elsewhere = std::make_unique<TempDir>(other);
        faults.emplace(); // the bundle is loaded now
        ASSERT_NE(deviceOf(elsewhere->path()), deviceOf(here.path()));
    }

    std::string sourceRoot() const { return direction().sourceOnDisk ? here.path() : elsewhere->path(); }
    std::string destinationRoot() const { return direction().sourceOnDisk ? elsewhere->path() : here.path(); }
    const SwapCase& theCase() const { return std::get<0>(GetParam()); }
    const Direction& direction() const { return std::get<1>(GetParam()); }

    TempDir here;
    std::unique_ptr<TempDir> elsewhere;
    std::optional<SystemCallFaults> faults;
};

TEST_P(SwappedSource, TheMoveRemovesOnlyWhatItCopied) {
    const SwapCase& c = theCase();
    const std::string src = sourceRoot() + "/src";
    const std::string dst = destinationRoot() + "/dst";
    makeFolders(src + "/tree/sub");
    writeFile(src + "/file.txt", "the source");
    writeFile(src + "/tree/a.txt", "alpha");
    writeFile(src + "/tree/sub/b.txt", "beta");
    makeSymlink("a.txt", src + "/tree/link");
    makeFolders(dst);
    if (c.oldTarget) writeFile(dst + "/file.txt", "the old target");

    std::vector<std::string> args;
    for (std::string arg : c.args) {
        if (arg.starts_with("{src}")) arg.replace(0, 5, src);
        if (arg.starts_with("{dst}")) arg.replace(0, 5, dst);
        args.push_back(arg);
    }
    bool stepped = false;
    faults->atNth(c.nth, c.atCall, [&] {
        stepped = true;
        c.step(src);
    });
    const Value answer = call(c.function, args);
    faults->clear();
    ASSERT_TRUE(stepped) << "the move made no " << c.nth << "th " << c.atCall;

    if (c.number == 0) {
        EXPECT_EQ(answer.printed(), "0") << lastError();
    } else {
        EXPECT_ZORV_ERROR(answer, c.number);
        EXPECT_NE(lastError().find("The source changed during the move"), std::string::npos) << lastError();
    }
    TreeSnapshot now;
    addToSnapshot(now, sourceRoot());
    addToSnapshot(now, destinationRoot());
    EXPECT_EQ(differences(c.afterwards, now), "");
    EXPECT_EQ(leftovers(sourceRoot()), std::vector<std::string>{});
    EXPECT_EQ(leftovers(destinationRoot()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(AcrossFileSystems, SwappedSource,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Direction{"FromDisk", true}, Direction{"ToDisk", false})),
                         CaseAndDirection());

// Nothing changes meanwhile: everything goes, though removing one name of a
// hard-linked file changes the change time of its other names, and a removal
// that a passing fault stopped part of the way (it had emptied part of a
// folder, which changes the folder's times) is taken up again.
class UnchangedSource : public PluginTest, public ::testing::WithParamInterface<Direction> {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        const std::string other = otherFileSystemRoot();
        if (other.empty()) GTEST_SKIP() << "no second writable file system";
        elsewhere = std::make_unique<TempDir>(other);
        faults.emplace();
    }

    TempDir here;
    std::unique_ptr<TempDir> elsewhere;
    std::optional<SystemCallFaults> faults;
};

TEST_P(UnchangedSource, EverythingCopiedGoesHardLinksAndAnInterruptedRemovalIncluded) {
    const std::string src = (GetParam().sourceOnDisk ? here.path() : elsewhere->path()) + "/src";
    const std::string dst = (GetParam().sourceOnDisk ? elsewhere->path() : here.path()) + "/dst";
    makeFolders(src + "/tree/sub");
    makeFolders(dst);
    writeFile(src + "/tree/a.txt", "alpha");
    makeHardLink(src + "/tree/a.txt", src + "/tree/also-a.txt");
    makeHardLink(src + "/tree/a.txt", src + "/tree/sub/a-again.txt");
    writeFile(src + "/tree/sub/b.txt", "beta");
    writeFile(src + "/tree/sub/c.txt", "gamma");

    const int64_t before = faults->faultsInjected();
    faults->failNth(2, EINTR, "unlinkat"); // the first pass of the removal stops after one entry
    const Value answer = call("ZORV_FolderMove", {src + "/tree", dst});
    const int64_t injected = faults->faultsInjected() - before;
    faults->clear();
    EXPECT_EQ(answer.printed(), "0") << lastError();
    EXPECT_EQ(injected, 1);
    EXPECT_EQ(holding(src + "/tree"), "none");
    EXPECT_EQ(differences({{"tree", "folder"},
                           {"tree/a.txt", "file:alpha"},
                           {"tree/also-a.txt", "file:alpha"},
                           {"tree/sub", "folder"},
                           {"tree/sub/a-again.txt", "file:alpha"},
                           {"tree/sub/b.txt", "file:beta"},
                           {"tree/sub/c.txt", "file:gamma"}},
                          snapshotOf(dst)),
              "");
}

INSTANTIATE_TEST_SUITE_P(AcrossFileSystems, UnchangedSource,
                         ::testing::Values(Direction{"FromDisk", true}, Direction{"ToDisk", false}),
                         [](const ::testing::TestParamInfo<Direction>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace tessaline::test
