// A move killed before each of its renames, links and unlinks in turn (SIGKILL,
// as a power cut or an impatient user gives it) leaves every item old or new,
// whole, under a name of the user's: the source still at its name, or the moved
// item at the target; the old target at the target until the new item takes its
// place, after which it may stand, part removed, under the source's name where
// the two were swapped. The next call into the folder takes away the work items
// the kill left. The kills come from strace's fault injection, so each one lands
// at its step, not at a moment.
#include "FileopsTestSupport.h"
#include "TestSupport.h"
#include "TreeSnapshot.h"

#include <signal.h>

#include <memory>

namespace tessaline::test {
namespace {

enum class OldTarget { None, File, Folder };

struct KillCase {
    const char* name;
    const char* function;
    bool folder; // the source is a tree
    bool acrossFileSystems;
    OldTarget oldTarget;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

// The tree at `path` itself: "" for the item, "/..." below it; empty when nothing is there.
TreeSnapshot itemAt(const std::string& path) {
    TreeSnapshot item;
    const std::string holds = holding(path);
    if (holds == "none") return item;
    item[""] = holds == "folder" ? "folder" : holds;
    if (holds == "folder") {
        for (const auto& [below, what] : snapshotOf(path))
            item["/" + below] = what;
    }
    return item;
}

// Whether `part` is what is left of `whole` part of the way through its removal.
bool partOf(const TreeSnapshot& part, const TreeSnapshot& whole) {
    for (const auto& [path, what] : part) {
        const auto it = whole.find(path);
        if (it == whole.end() || it->second != what) return false;
    }
    return true;
}

class KillSweep : public ::testing::TestWithParam<KillCase> {
protected:
    void SetUp() override {
        if (runProgram({"strace", "-V"}).exitCode != 0) GTEST_SKIP() << "strace is not installed";
        if (GetParam().acrossFileSystems) {
            const std::string other = otherFileSystemRoot();
            if (other.empty()) GTEST_SKIP() << "no second writable file system";
            elsewhere = std::make_unique<TempDir>(other);
        }
    }
    std::string dst() const { return (elsewhere ? elsewhere->path() : here.path()) + "/dst"; }
    std::string itemName() const { return GetParam().folder ? "tree" : "file.txt"; }

    void build() {
        removeAnyDepth(here / "src");
        removeAnyDepth(dst());
        makeFolders(here / "src");
        makeFolders(dst());
        if (GetParam().folder) {
            makeFolders(here / "src/tree/sub");
            writeFile(here / "src/tree/a.txt", "alpha");
            writeFile(here / "src/tree/sub/b.txt", "beta");
        } else {
            writeFile(here / "src/file.txt", "new");
        }
        const std::string target = dst() + "/" + itemName();
        if (GetParam().oldTarget == OldTarget::File) writeFile(target, "old");
        if (GetParam().oldTarget == OldTarget::Folder) {
            makeFolders(target + "/inner");
            writeFile(target + "/inner/old.txt", "old");
        }
    }

    // What is wrong with the state after a kill, or empty.
    std::string judge(const TreeSnapshot& newItem, const TreeSnapshot& oldItem) const {
        const TreeSnapshot atSource = itemAt(here / ("src/" + itemName()));
        const TreeSnapshot atTarget = itemAt(dst() + "/" + itemName());
        if (atSource == newItem && atTarget == oldItem) return ""; // not moved yet
        if (atTarget != newItem) {
            return "the target holds neither the old item nor the new one whole: " + differences(newItem, atTarget);
        }
        if (atSource.empty() || atSource == newItem) return ""; // moved, or copied with the source not yet gone
        // The swapped old folder, being removed; or a source tree being removed after its copy.
        if (!oldItem.empty() && partOf(atSource, oldItem)) return "";
        if (GetParam().folder && GetParam().acrossFileSystems && partOf(atSource, newItem)) return "";
        return "the source's name holds " + differences(newItem, atSource);
    }

    TempDir here;
    std::unique_ptr<TempDir> elsewhere;
};

TEST_P(KillSweep, EveryItemIsOldOrNewAndWholeUnderItsOwnName) {
    const KillCase& c = GetParam();
    build();
    const TreeSnapshot newItem = itemAt(here / ("src/" + itemName()));
    const TreeSnapshot oldItem = itemAt(dst() + "/" + itemName());
    std::vector<std::string> args = {"call", c.function, here / ("src/" + itemName()), dst()};
    if (c.oldTarget != OldTarget::None) args.emplace_back("Y");
    int kills = 0;
    for (const char* step : {"renameat2", "linkat", "unlinkat"}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string("killed at ") + step + " #" + std::to_string(n));
            build();
            const std::string inject = std::string("inject=") + step + ":signal=SIGKILL:when=" + std::to_string(n);
            const ProcessResult run = runTessalineUnder({"strace", "-f", "-o", "/dev/null", "-e", inject}, args);
            if (run.exitCode != 128 + SIGKILL) {
                ASSERT_EQ(run.out, "0\n") << run.err; // the run went past its last such call
                break;
            }
            ++kills;
            EXPECT_EQ(judge(newItem, oldItem), "");
            // The next call into the folder clears what the kill left there.
            writeFile(here / "other.txt", "other");
            ASSERT_EQ(runTessaline({"call", "ZORV_FileCopy", here / "other.txt", dst()}).out, "0\n");
            EXPECT_EQ(leftovers(dst()), std::vector<std::string>{});
            ASSERT_LT(n, 50) << "the kills never end";
        }
    }
    EXPECT_GT(kills, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Moves, KillSweep, ::testing::Values(
    KillCase{"FileMoveOverAFile", "ZORV_FileMove", false, false, OldTarget::File},
    KillCase{"FileMoveOverAFolder", "ZORV_FileMove", false, false, OldTarget::Folder},
    KillCase{"FileMoveAcrossOverAFile", "ZORV_FileMove", false, true, OldTarget::File},
    KillCase{"FileMoveAcrossOverAFolder", "ZORV_FileMove", false, true, OldTarget::Folder},
    KillCase{"FolderMove", "ZORV_FolderMove", true, false, OldTarget::None},
    KillCase{"FolderMoveAcross", "ZORV_FolderMove", true, true, OldTarget::None}),
    CaseName());
// clang-format on

} // namespace
} // namespace tessaline::test
