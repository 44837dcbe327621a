// The new data is on disk before anything old goes: in the order of the calls
// that the system-call table records, every path that replaces or removes an
// item flushes what it made (fsync of the file and of the folder that names it,
// or one syncfs for a tree) before the rename that takes the old item's place
// and before the unlink that removes the old item or the moved source. Skipping
// a flush passes every other test; this one sees it.
#include "FileopsTestSupport.h"
#include "SystemCallFaults.h"
#include "TestSupport.h"

#include <algorithm>
#include <memory>

namespace tessaline::test {
namespace {

enum class OldTarget { None, File, Folder };
enum class Occurrence { First, Last };

struct OrderCase {
    const char* name;
    const char* function;
    bool overwrite;
    bool folder; // the source is the tree, not the file
    bool acrossFileSystems;
    OldTarget oldTarget;
    const char* destructive; // the call that takes the old item's place or removes it
    Occurrence occurrence;   // which of those calls it is
    int flushesBefore;       // at least this many flushes before it
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

bool isFlush(const std::string& call) { return call == "fsync" || call == "fdatasync" || call == "syncfs"; }

class DurabilityOrder : public PluginTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(DurabilityOrder, TheNewDataIsFlushedBeforeTheOldGoes) {
    const OrderCase& c = GetParam();
    SystemCallFaults table;
    ASSERT_TRUE(table.available());
    TempDir here;
    std::unique_ptr<TempDir> elsewhere;
    if (c.acrossFileSystems) {
        const std::string other = otherFileSystemRoot();
        if (other.empty()) GTEST_SKIP() << "no second writable file system";
        elsewhere = std::make_unique<TempDir>(other);
    }
    const std::string dst = (elsewhere ? elsewhere->path() : here.path()) + "/dst";
    makeFolders(here / "src/tree/sub");
    writeFile(here / "src/file.txt", "the source");
    writeFile(here / "src/tree/sub/b.txt", "beta");
    makeFolders(dst);
    const std::string targetName = c.folder ? "tree" : "file.txt";
    if (c.oldTarget == OldTarget::File) writeFile(dst + "/" + targetName, "old");
    if (c.oldTarget == OldTarget::Folder) {
        makeFolders(dst + "/" + targetName);
        writeFile(dst + "/" + targetName + "/old.txt", "old");
    }

    std::vector<std::string> args = {here / ("src/" + targetName), dst};
    if (c.overwrite) args.emplace_back("Y");
    table.startRecording();
    const Value answer = call(c.function, args);
    const std::vector<std::string> calls = table.stopRecording();
    ASSERT_EQ(answer.printed(), "0") << lastError();

    const auto at = c.occurrence == Occurrence::First
                        ? std::find(calls.begin(), calls.end(), c.destructive)
                        : std::find(calls.rbegin(), calls.rend(), c.destructive).base() - 1;
    ASSERT_NE(at, calls.end()) << "no " << c.destructive;
    const auto flushes = std::count_if(calls.begin(), at, isFlush);
    std::string order;
    for (const std::string& name : calls)
        if (isFlush(name) || name == "renameat2" || name == "unlinkat" || name == "linkat") order += name + " ";
    EXPECT_GE(flushes, c.flushesBefore) << "flushes before the " << c.destructive << ": " << order;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, DurabilityOrder, ::testing::Values(
    OrderCase{"FileCopyOverAFile", "ZORV_FileCopy", true, false, false, OldTarget::File, "renameat2", Occurrence::Last, 1},
    OrderCase{"FileCopyOverAFolder", "ZORV_FileCopy", true, false, false, OldTarget::Folder, "renameat2", Occurrence::Last, 1},
    OrderCase{"FileCopyOverAFolderRemovesTheOldAfterTheFlush", "ZORV_FileCopy", true, false, false, OldTarget::Folder, "unlinkat", Occurrence::First, 1},
    OrderCase{"FileMoveAcross", "ZORV_FileMove", false, false, true, OldTarget::None, "unlinkat", Occurrence::First, 2},
    OrderCase{"FileMoveAcrossOverAFile", "ZORV_FileMove", true, false, true, OldTarget::File, "renameat2", Occurrence::Last, 1},
    OrderCase{"FileMoveAcrossOverAFileRemovesTheSourceAfterTheFlushes", "ZORV_FileMove", true, false, true, OldTarget::File, "unlinkat", Occurrence::First, 2},
    OrderCase{"FolderMoveAcross", "ZORV_FolderMove", false, true, true, OldTarget::None, "unlinkat", Occurrence::First, 1}),
    CaseName());
// clang-format on

} // namespace
} // namespace tessaline::test
