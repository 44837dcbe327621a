// Every system call of a file operation failed in turn, with each error number
// a full disk, a bad disk, a denied access, a move across file systems, a
// signal or a size limit gives: the answer is a whole success or a failure with
// the function's number, the source and the old target are whole, and nothing
// hidden or half made is left anywhere. (A folder delete, or a folder move
// across file systems that stops while removing its source, cannot put back
// what it removed: the rest of its source must be as it was.) This reaches the roll-back paths that
// no real disk reaches on demand.
//
// The calls are failed name by name (the mth openat, the mth renameat2, ...),
// which covers every call of the run once and names the one that failed. Each
// sweep runs three times: as this machine's file systems answer, and under the
// table's profiles of a FUSE file system and of an overlay, so that every
// fallback for a call those refuse is swept too.
#include "FileopsTestSupport.h"
#include "SystemCallFaults.h"
#include "TestSupport.h"
#include "TreeSnapshot.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

struct NamedError {
    int number;
    const char* name;
};
constexpr NamedError kErrors[] = {{ENOSPC, "ENOSPC"}, {EIO, "EIO"},     {EACCES, "EACCES"},
                                  {EXDEV, "EXDEV"},   {EINTR, "EINTR"}, {EFBIG, "EFBIG"}};
// Under a profile the fallbacks are what is new: one plain failure, the move
// across file systems that they answer with a copy, and the interruption that
// stops a step half-way. (The others take the paths the first sweep took.)
constexpr NamedError kProfileErrors[] = {{ENOSPC, "ENOSPC"}, {EXDEV, "EXDEV"}, {EINTR, "EINTR"}};

enum class OldTarget { None, File, Folder };
enum class Effect { Copy, Move, Remove };

struct SweepCase {
    const char* name;
    const char* function;
    std::vector<std::string> args; // "{src}" and "{dst}" stand for the two folders
    bool acrossFileSystems;
    OldTarget oldTarget;
    Effect effect;
    const char* source; // below the case's folders, as the snapshot names it
    const char* target; // empty for a removal
    int failureNumber;
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

bool under(const std::string& path, const std::string& item) {
    return path == item || (path.starts_with(item) && path[item.size()] == '/');
}

// The snapshot after a whole success of the case's operation.
TreeSnapshot afterSuccess(const TreeSnapshot& before, const SweepCase& c) {
    TreeSnapshot after;
    const std::string source = c.source, target = c.target;
    for (const auto& [path, holds] : before) {
        if (!target.empty() && under(path, target)) continue; // the old target is replaced
        if (c.effect != Effect::Copy && under(path, source)) continue;
        after[path] = holds;
    }
    if (c.effect == Effect::Remove) return after;
    for (const auto& [path, holds] : before) {
        if (under(path, source)) after[target + path.substr(source.size())] = holds;
    }
    return after;
}

// The function's failure number, or the numbers of a source or destination
// that cannot be found: the existence test of a path parameter cannot tell a
// failed stat from a missing item, and answers before anything is touched.
bool answersAFailureNumber(const SweepCase& c, const std::string& number) {
    return number == std::to_string(c.failureNumber) || number == "-8002" || number == "-8003";
}

// Whether a failure may leave part of the source removed: a folder delete, or
// a folder move across file systems whose copy is already whole. Nothing can
// put back what was removed; what must hold is that the rest of the source is
// as it was and everything else exactly `base`.
bool mayStopPartWay(const SweepCase& c, const std::string& profile) {
    const std::string function = c.function;
    // An overlay renames no folder of its lower layer: a folder moves as across file systems.
    const bool copiedAcross = c.acrossFileSystems || profile == "overlay";
    return function == "ZORV_FolderDelete" ||
           ((function == "ZORV_FolderMove" || function == "ZORV_FolderRename") && copiedAcross);
}

// Whether a failure may leave the old target removed in part or whole: where
// a folder cannot be set aside (an overlay's lower layer), it is removed before
// the complete new item takes its name, and a failure after that cannot give
// it back. The source stays whole all the same, and a move that cannot remove
// it then leaves the copy in the old target's place.
bool mayLoseOldTarget(const SweepCase& c, const std::string& profile) {
    return profile == "overlay" && c.oldTarget == OldTarget::Folder;
}

bool partlyRemoved(const TreeSnapshot& now, const TreeSnapshot& base, const TreeSnapshot& before,
                   const std::string& source) {
    for (const auto& [path, holds] : now) {
        const TreeSnapshot& expected = under(path, source) ? before : base;
        const auto it = expected.find(path);
        if (it == expected.end() || it->second != holds) return false;
    }
    for (const auto& [path, holds] : base) {
        if (!under(path, source) && !now.contains(path)) return false;
    }
    return true;
}

// A tmpfs that the process mounted itself, when the machine offers none and
// the tests run as root; unmounted when the program ends.
class MountedTmpfs {
public:
    static const std::string& path() {
        static MountedTmpfs mounted;
        return mounted.path_;
    }

private:
    MountedTmpfs() {
        if (::geteuid() != 0) return;
        std::string folder = (fs::temp_directory_path() / "tessaline-tmpfs-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) return;
        if (::mount("tessaline-sweep", folder.c_str(), "tmpfs", 0, "size=16m,mode=0777") != 0) {
            ::rmdir(folder.c_str());
            return;
        }
        path_ = folder;
    }
    ~MountedTmpfs() {
        if (path_.empty()) return;
        ::umount2(path_.c_str(), MNT_DETACH);
        ::rmdir(path_.c_str());
    }
    std::string path_;
};

std::string otherFileSystem() {
    std::string other = otherFileSystemRoot();
    return other.empty() ? MountedTmpfs::path() : other;
}

class SystemCallSweep : public PluginTest, public ::testing::WithParamInterface<std::tuple<SweepCase, const char*>> {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        faults.emplace(); // the bundle is loaded now
        faults->answerAs(profile().c_str());
        if (theCase().acrossFileSystems) {
            const std::string other = otherFileSystem();
            if (other.empty()) GTEST_SKIP() << "no second writable file system";
            elsewhere = std::make_unique<TempDir>(other);
            ASSERT_NE(deviceOf(elsewhere->path()), deviceOf(here.path()));
        }
    }

    const SweepCase& theCase() const { return std::get<0>(GetParam()); }
    std::string profile() const { return std::get<1>(GetParam()); }

    std::string sourceRoot() const { return here.path(); }
    std::string destinationRoot() const { return elsewhere ? elsewhere->path() : here.path(); }

    // The tiny fixture, built afresh: a file and a tree with a subfolder, a
    // link and two files under src/, an empty dst/ or one holding the old
    // target; nothing else.
    void build() {
        for (const std::string& root : {sourceRoot(), destinationRoot()}) {
            for (const auto& entry : fs::directory_iterator(root))
                fs::remove_all(entry.path());
        }
        makeFolders(here / "src/tree/sub");
        writeFile(here / "src/file.txt", "the source");
        writeFile(here / "src/tree/a.txt", "alpha");
        writeFile(here / "src/tree/sub/b.txt", "beta");
        makeSymlink("a.txt", here / "src/tree/link");
        const std::string dst = destinationRoot() + "/dst";
        makeFolders(dst);
        if (theCase().oldTarget == OldTarget::File) writeFile(dst + "/file.txt", "the old target");
        if (theCase().oldTarget == OldTarget::Folder) {
            makeFolders(dst + "/file.txt");
            writeFile(dst + "/file.txt/old.txt", "the old target");
        }
    }

    TreeSnapshot snapshot() const {
        TreeSnapshot s;
        addToSnapshot(s, sourceRoot());
        if (elsewhere) addToSnapshot(s, destinationRoot());
        return s;
    }

    Value callTheOperation() {
        std::vector<std::string> args;
        for (const auto& a : theCase().args) {
            std::string arg = a;
            if (arg.starts_with("{src}")) arg.replace(0, 5, sourceRoot() + "/src");
            if (arg.starts_with("{dst}")) arg.replace(0, 5, destinationRoot() + "/dst");
            args.push_back(arg);
        }
        return call(theCase().function, args);
    }

    // Rebuilds the fixture, fails the mth call of that name with the error and
    // makes the operation. Answers whether the fault was injected; what went
    // wrong is added to `found`.
    bool sweepOne(const char* callName, int64_t m, const NamedError& e) {
        build();
        const int64_t injectedBefore = faults->faultsInjected();
        faults->failNth(m, e.number, callName);
        const Value answer = callTheOperation();
        faults->clear();
        const int64_t injected = faults->faultsInjected() - injectedBefore;
        if (injected == 0) return false;

        const std::string what = std::string(callName) + " #" + std::to_string(m) + " " + e.name + ": ";
        if (injected != 1) found.push_back(what + std::to_string(injected) + " faults injected for one");
        if (liveHostObjects() != 0) found.push_back(what + "host objects left alive");
        const TreeSnapshot now = snapshot();
        const std::string printed = answer.printed();
        if (printed == "0") {
            ++successes;
            if (now != expectedAfter) found.push_back(what + "success, but " + differences(expectedAfter, now));
        } else if (printed == "!!ERROR!!") {
            const std::string number = lastErrorNumber();
            ++failuresBy[number];
            if (!answersAFailureNumber(theCase(), number)) {
                found.push_back(what + "failed with " + number + " (" + lastError() + ")");
            }
            if (now == before) return true;
            const TreeSnapshot& base = theCase().effect == Effect::Remove ? before : expectedAfter;
            if (mayStopPartWay(theCase(), profile()) && partlyRemoved(now, base, before, theCase().source)) {
                ++stoppedPartWay;
            } else if (mayLoseOldTarget(theCase(), profile()) &&
                       (partlyRemoved(now, before, before, theCase().target) || now == copiedOver())) {
                ++oldTargetLost;
            } else {
                found.push_back(what + "failed with " + number + ", and " + differences(before, now));
            }
        } else {
            found.push_back(what + "answered " + printed);
        }
        return true;
    }

    // The tree of a whole copy to the target, whatever the operation.
    TreeSnapshot copiedOver() const {
        SweepCase copy = theCase();
        copy.effect = Effect::Copy;
        return afterSuccess(before, copy);
    }

    TempDir here;
    std::unique_ptr<TempDir> elsewhere;
    std::optional<SystemCallFaults> faults;
    TreeSnapshot before, expectedAfter;
    std::vector<std::string> found;
    int64_t successes = 0;
    int64_t stoppedPartWay = 0; // failures that left part of the source removed
    int64_t oldTargetLost = 0;  // failures that left the old target removed, in part or whole
    std::map<std::string, int64_t> failuresBy;
};

TEST_P(SystemCallSweep, EveryFailedCallLeavesTheSourceAndTheOldTargetWhole) {
    const SweepCase& c = theCase();
    ASSERT_TRUE(faults->available());

    // The run with no fault: it succeeds, gives the expected tree and counts the
    // calls. It is made twice and counted the second time, since the plug-in
    // remembers what a file system cannot do (a reflink) after the first try.
    int64_t calls = 0;
    for (int run = 0; run < 2; ++run) {
        build();
        before = snapshot();
        expectedAfter = afterSuccess(before, c);
        const int64_t callsBefore = faults->callsMade();
        const Value answer = callTheOperation();
        calls = faults->callsMade() - callsBefore;
        ASSERT_EQ(answer.printed(), "0") << lastError();
        ASSERT_EQ(snapshot(), expectedAfter) << differences(expectedAfter, snapshot());
    }
    EXPECT_GT(calls, 0) << c.function << " makes no system call through the table";

    // Every call of that run, failed in turn: the first error finds how many
    // calls of each name there are, the others follow the same count.
    const std::span<const NamedError> errors =
        profile().empty() ? std::span<const NamedError>(kErrors) : std::span<const NamedError>(kProfileErrors);
    int64_t swept = 0;
    for (const char* name : SystemCallFaults::callNames()) {
        for (int64_t m = 1; sweepOne(name, m, errors[0]); ++m) {
            ++swept;
            for (const NamedError& e : errors.subspan(1)) {
                if (!sweepOne(name, m, e))
                    found.push_back(std::string(name) + " #" + std::to_string(m) + " " + e.name +
                                    ": the call was not reached");
            }
        }
    }
    EXPECT_EQ(swept, calls) << "every call of the run is failed once";

    std::ostringstream report;
    for (const auto& line : found)
        report << "\n  " << line;
    EXPECT_TRUE(found.empty()) << c.name << ":" << report.str();
    std::ostringstream tally;
    for (const auto& [number, count] : failuresBy)
        tally << " " << number << "x" << count;
    std::cout << c.name << (profile().empty() ? "" : " as " + profile()) << ": " << calls << " calls, "
              << swept * errors.size() << " faults; succeeded " << successes << ", failed" << tally.str() << " ("
              << stoppedPartWay << " with part of the source removed)\n";
}

const std::vector<std::string> kFileArgs = {"{src}/file.txt", "{dst}"};
const std::vector<std::string> kFileArgsOverwriting = {"{src}/file.txt", "{dst}", "Y"};
const std::vector<std::string> kTreeArgs = {"{src}/tree", "{dst}"};

// clang-format off
const SweepCase kCases[] = {
    SweepCase{"FileCopy", "ZORV_FileCopy", kFileArgs, false, OldTarget::None, Effect::Copy, "src/file.txt", "dst/file.txt", -8010},
    SweepCase{"FileCopyOverAFile", "ZORV_FileCopy", kFileArgsOverwriting, false, OldTarget::File, Effect::Copy, "src/file.txt", "dst/file.txt", -8010},
    SweepCase{"FileCopyOverAFolder", "ZORV_FileCopy", kFileArgsOverwriting, false, OldTarget::Folder, Effect::Copy, "src/file.txt", "dst/file.txt", -8010},
    SweepCase{"FileCopyAcross", "ZORV_FileCopy", kFileArgs, true, OldTarget::None, Effect::Copy, "src/file.txt", "dst/file.txt", -8010},
    SweepCase{"FileCopyAcrossOverAFile", "ZORV_FileCopy", kFileArgsOverwriting, true, OldTarget::File, Effect::Copy, "src/file.txt", "dst/file.txt", -8010},
    SweepCase{"FileCopyAcrossOverAFolder", "ZORV_FileCopy", kFileArgsOverwriting, true, OldTarget::Folder, Effect::Copy, "src/file.txt", "dst/file.txt", -8010},
    SweepCase{"FileMove", "ZORV_FileMove", kFileArgs, false, OldTarget::None, Effect::Move, "src/file.txt", "dst/file.txt", -8011},
    SweepCase{"FileMoveOverAFile", "ZORV_FileMove", kFileArgsOverwriting, false, OldTarget::File, Effect::Move, "src/file.txt", "dst/file.txt", -8011},
    SweepCase{"FileMoveOverAFolder", "ZORV_FileMove", kFileArgsOverwriting, false, OldTarget::Folder, Effect::Move, "src/file.txt", "dst/file.txt", -8011},
    SweepCase{"FileMoveAcross", "ZORV_FileMove", kFileArgs, true, OldTarget::None, Effect::Move, "src/file.txt", "dst/file.txt", -8011},
    SweepCase{"FileMoveAcrossOverAFile", "ZORV_FileMove", kFileArgsOverwriting, true, OldTarget::File, Effect::Move, "src/file.txt", "dst/file.txt", -8011},
    SweepCase{"FileMoveAcrossOverAFolder", "ZORV_FileMove", kFileArgsOverwriting, true, OldTarget::Folder, Effect::Move, "src/file.txt", "dst/file.txt", -8011},
    SweepCase{"FolderCopy", "ZORV_FolderCopy", kTreeArgs, false, OldTarget::None, Effect::Copy, "src/tree", "dst/tree", -8010},
    SweepCase{"FolderCopyAcross", "ZORV_FolderCopy", kTreeArgs, true, OldTarget::None, Effect::Copy, "src/tree", "dst/tree", -8010},
    SweepCase{"FolderMove", "ZORV_FolderMove", kTreeArgs, false, OldTarget::None, Effect::Move, "src/tree", "dst/tree", -8011},
    SweepCase{"FolderMoveAcross", "ZORV_FolderMove", kTreeArgs, true, OldTarget::None, Effect::Move, "src/tree", "dst/tree", -8011},
    SweepCase{"FolderRename", "ZORV_FolderRename", {"{src}/tree", "renamed"}, false, OldTarget::None, Effect::Move, "src/tree", "src/renamed", -8012},
    SweepCase{"FolderDelete", "ZORV_FolderDelete", {"{src}/tree"}, false, OldTarget::None, Effect::Remove, "src/tree", "", -8013}};
// clang-format on

std::string sweepName(const ::testing::TestParamInfo<std::tuple<SweepCase, const char*>>& info) {
    const std::string profile = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) +
           (profile.empty() ? ""
                            : "As" + std::string(1, static_cast<char>(profile[0] - 'a' + 'A')) + profile.substr(1));
}

INSTANTIATE_TEST_SUITE_P(Operations, SystemCallSweep,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values("", "fuse", "overlay")),
                         sweepName);

} // namespace
} // namespace tessaline::test
