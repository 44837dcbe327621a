// Folder information through the real host: the size of a tree, dates and
// existence of folders.
#include "InfoTestSupport.h"
#include "MoveWhenOpened.h"
#include "TestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

// Most tests build a tree in a temporary folder, ask one ZORV_ function about it and compare the
// printed answer with figures read straight from the file system. The plug-in is usually called
// inside the test process; where a descriptor limit or another user is needed, the tessaline
// program runs as a child and its exit code and output are checked. The size tests share one rule,
// a folder's size being the sizes of the items below it, subfolders' own sizes included and the
// top folder's left out. The fault sweep also plans failures through functions exported by the
// loaded bundle, and clears each plan before it looks at the answer.
constexpr const char* kNoFolderSize = "Unable to complete operation -  Unable to get folder size";
constexpr const char* kNoFolderDate = "Unable to complete operation -  Unable to determine folder creation date";

class FolderInfoTest : public PluginTest {
protected:
    // Each test gets its own fixture object and so its own folder, which lets tests reuse names
    // such as "top" and "tree".
    TempDir dir;
};

TEST_F(FolderInfoTest, SizeAddsEveryItemBelowWithSubfoldersAndLinksFollowed) {
    const std::string top = dir / "top";
    makeFolders(top + "/sub/deeper");
    writeFile(top + "/one.txt", std::string(1000, '1'));
    // The two subfolders count with the size the file system gives for the folder itself, while
    // top's own size is absent from the sum.
    EXPECT_EQ(callPrinted("ZORV_GetFolderSize", {top}),
              std::to_string(1000 + statSizeOf(top + "/sub") + statSizeOf(top + "/sub/deeper")));

    // The second half adds hidden and nested files and items outside the tree, which can count
    // only if a link leads to them.
    writeFile(top + "/sub/two.txt", std::string(300, '2'));
    writeFile(top + "/sub/deeper/.hidden", std::string(70, 'h'));
    writeFile(dir / "outside.bin", std::string(5000, 'o'));
    makeFolders(dir / "elsewhere");
    // The odd size of 7777 bytes makes a walk through the folder link show at once, as it is no
    // part of the expected sum.
    writeFile(dir / "elsewhere/not-walked.bin", std::string(7777, 'x'));
    fs::create_symlink(dir / "outside.bin", top + "/link-to-file");
    fs::create_symlink(dir / "elsewhere", top + "/link-to-folder");
    fs::create_symlink(dir / "gone", top + "/broken-link");
    fs::create_hard_link(top + "/one.txt", top + "/sub/hard-link.txt");

    // A link adds what it leads to; a link to a folder adds the folder's own size
    // and is not walked; a broken link adds nothing; a hard link counts again.
    const uint64_t expected = 1000 + statSizeOf(top + "/sub") + statSizeOf(top + "/sub/deeper") + 300 + 70 + 5000 +
                              statSizeOf(dir / "elsewhere") + 1000;
    // The files give 1000 + 300 + 70 + 5000 + 1000 = 7370 bytes, and three folder sizes come on
    // top. The sum is taken after the tree is complete, because a folder's own size may change as
    // entries are added.
    EXPECT_EQ(callPrinted("ZORV_GetFolderSize", {top}), std::to_string(expected));
    // The broken link is passed over without leaving an error number behind.
    EXPECT_EQ(lastErrorNumber(), "0");
}

TEST_F(FolderInfoTest, SizeOfAWideAndDeepTreeIsTheSumOverEveryItem) {
    // More subfolders than the walk queues and deeper than one thread holds open,
    // so that every way of reaching a folder is taken.
    const std::string top = dir / "tree";
    // Eighty nested levels end in one file of 6 bytes, so a branch dropped on the way down makes
    // the sum too small.
    std::string deep = top;
    for (int level = 0; level < 80; ++level)
        deep += "/d";
    makeFolders(deep);
    writeFile(deep + "/bottom.txt", "bottom");
    for (int i = 0; i < 400; ++i) {
        const std::string sub = top + "/w" + std::to_string(i);
        makeFolders(sub + "/inner");
        // File i holds i + 1 bytes, so the 400 files add 1 + 2 + ... + 400 = 80200 bytes, and a
        // lost folder shows in the difference.
        writeFile(sub + "/inner/f.txt", std::string(static_cast<size_t>(i + 1), 'f'));
    }
    // The iterator visits everything below top but not top itself, which matches what the function
    // counts.
    uint64_t expected = 0;
    for (const auto& item : fs::recursive_directory_iterator(top))
        expected += statSizeOf(item.path());
    EXPECT_EQ(callPrinted("ZORV_GetFolderSize", {top}), std::to_string(expected));
}

TEST_F(FolderInfoTest, SizeOfAChainDeeperThanAnyPathAnswersUnderATightDescriptorLimit) {
    // Each level adds "/d", so 3000 levels make a path of more than 6000 characters, past the 4096
    // one system call takes. The tree must be walked relative to open folders.
    const DeepChain chain(dir.path(), 3000);
    // With 256 descriptors for 3000 levels, keeping one open per level would run out. The limit is
    // put on the child alone, so the test process keeps its own.
    const ProcessResult r = runTessalineWithDescriptorLimit(256, {"call", "ZORV_GetFolderSize", dir.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The expected sum comes from the chain object, which measures through descriptors, as a
    // path-based iterator could not reach the bottom.
    EXPECT_EQ(r.out, std::to_string(chain.sizeBelowLevel(0)) + "\n");
}

// `levels` levels of "d" below `top`, each with eight small folders beside the
// one that goes on, so that a walk keeps most of them on its way down.
std::string buildBushyLevels(const std::string& top, int levels) {
    std::string level = top;
    for (int i = 0; i < levels; ++i) {
        level += "/d";
        for (int s = 0; s < 8; ++s) {
            makeFolders(level + "/s" + std::to_string(s));
            writeFile(level + "/s" + std::to_string(s) + "/x", std::string(static_cast<size_t>(i + s + 1), 'x'));
        }
    }
    return level;
}

TEST_F(FolderInfoTest, SizeOfAChainDeeperThanAnyPathBetweenBushyLevelsIsTheSumOverEveryItem) {
    // Bushy levels, a chain of 3,000 below them and bushy levels again below
    // the chain: the walk goes on in the chain without coming back through it,
    // closes the levels above it at the bushy bottom, and climbs the whole chain
    // at once, in more than one call, on its way back.
    const std::string top = dir / "tree";
    const std::string chainTop = buildBushyLevels(top, 12);
    const std::string lowerPart = dir / "lower";
    buildBushyLevels(lowerPart, 20);
    const DeepChain chain(chainTop, 3000);
    // The chain's last folder lies past the longest path: reached through descriptors.
    int bottom = ::open(chainTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 3000 && bottom >= 0; ++i) {
        const int next = ::openat(bottom, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(bottom);
        bottom = next;
    }
    ASSERT_GE(bottom, 0);
    ASSERT_EQ(::renameat(AT_FDCWD, lowerPart.c_str(), bottom, "lower"), 0);
    // du -sb walks through descriptors too; it counts the top folder itself.
    const ProcessResult du = runProgram({"du", "-sb", top});
    const std::string expected = std::to_string(std::stoull(du.out) - statSizeOf(top));
    EXPECT_EQ(callPrinted("ZORV_GetFolderSize", {top}), expected) << "on all processors";
    {
        const OneProcessor alone;
        EXPECT_EQ(callPrinted("ZORV_GetFolderSize", {top}), expected) << "on one processor";
    }
    // Out again, so that the chain can be taken down level by level.
    EXPECT_EQ(::renameat(bottom, "lower", AT_FDCWD, lowerPart.c_str()), 0);
    ::close(bottom);
}

TEST_F(FolderInfoTest, SizeOfDeepBushyBranchesNeedsNoMoreThan64Descriptors) {
    // Eight branches for eight threads; at every level of a branch three small
    // folders beside the one that goes on, so that every thread goes deep, sets
    // folders aside and comes back to them.
    const std::string top = dir / "bushy";
    for (int branch = 0; branch < 8; ++branch) {
        std::string level = top + "/branch" + std::to_string(branch);
        for (int depth = 0; depth < 60; ++depth) {
            for (const char* side : {"a", "b", "c"}) {
                makeFolders(level + "/" + side);
                // The file size grows with the depth: 1 to 60 bytes add up to 1830, three sides
                // make 5490 for a branch, and eight branches 43920 bytes besides the folders.
                writeFile(level + "/" + side + "/x", std::string(static_cast<size_t>(depth + 1), 'x'));
            }
            level += "/d";
        }
        // The loop makes each "d" only as the parent of the next level's sides, so the last one
        // has to be made here.
        makeFolders(level);
    }
    uint64_t expected = 0;
    for (const auto& item : fs::recursive_directory_iterator(top))
        expected += lstatSizeOf(item.path());
    // Standard input, output and error, the 64 of the walk, and no more; with
    // all processors the branches are shared, on one a thread goes down alone.
    for (const bool oneProcessor : {false, true}) {
        // The limit is 67 descriptors in all. A walk that needed one more would fail to open a
        // folder, and the exit code or the sum would show it.
        const ProcessResult r =
            runTessalineWithDescriptorLimit(3 + 64, {"call", "ZORV_GetFolderSize", top}, {}, oneProcessor);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(expected) + "\n") << (oneProcessor ? "on one processor" : "on all");
    }
}

// The fault plan the bundle exports for tests, found in the bundle the fixture loaded.
struct SystemCallFaults {
    // The sweep counts nth from 1 among the calls named by onlyCall and passes 0 for persistent.
    // Zeros with a null name take the plan away.
    void (*plan)(int64_t nth, int error, const char* onlyCall, int persistent) = nullptr;
    // A running count of failures delivered. Comparing it before and after a call tells whether
    // the planned one was reached.
    int64_t (*injected)() = nullptr;
};

SystemCallFaults systemCallFaultsOfTheLoadedBundle() {
    SystemCallFaults faults;
    const std::string object = bundlePath() + "/Contents/Linux/Tessaline.so";
    // RTLD_NOLOAD gives a handle only if the object is already in the process, so the plan is set
    // in the very copy that serves the calls and no second one is loaded.
    void* bundle = ::dlopen(object.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Both pointers stay null here, as does one whose symbol is not found. The caller asserts on
    // them before use.
    if (bundle == nullptr) return faults;
    faults.plan = reinterpret_cast<decltype(faults.plan)>(::dlsym(bundle, "TessalinePlanSystemCallFault"));
    faults.injected = reinterpret_cast<decltype(faults.injected)>(::dlsym(bundle, "TessalineInjectedFaultCount"));
    ::dlclose(bundle);
    // The dlclose above gives back only the reference taken here. The fixture's own load keeps the
    // object mapped, so the function pointers remain valid.
    return faults;
}

size_t openDescriptorsOfThisProcess() {
    // The descriptor that reads /proc/self/fd is itself in the listing. It adds one to each count
    // alike, so counts may be compared with each other but not read as exact totals.
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(FolderInfoTest, SizeWithAnySystemCallFailingAnswersAFailureOrNoMoreThanTheSumAndLeaksNothing) {
    // Deep enough that folders are set aside and opened again through "..", wide
    // enough that folders are shared between threads.
    const std::string top = dir / "tree";
    for (int branch = 0; branch < 3; ++branch) {
        std::string level = top + "/branch" + std::to_string(branch);
        for (int depth = 0; depth < 9; ++depth) {
            for (const char* side : {"a", "b"}) {
                makeFolders(level + "/" + side);
                writeFile(level + "/" + side + "/x", "side");
            }
            fs::create_symlink(top, level + "/up");
            level += "/d";
        }
        makeFolders(level);
        writeFile(level + "/bottom.txt", "bottom");
    }
    uint64_t expected = 0;
    for (const auto& item : fs::recursive_directory_iterator(top))
        expected += statSizeOf(item.path());
    const SystemCallFaults faults = systemCallFaultsOfTheLoadedBundle();
    ASSERT_NE(faults.plan, nullptr);
    ASSERT_NE(faults.injected, nullptr);
    ASSERT_EQ(callPrinted("ZORV_GetFolderSize", {top}), std::to_string(expected));

    // Every call of the walk in turn, until the planned call is no longer reached:
    // on all processors, where folders are shared, and on one, where a thread
    // sets folders aside and opens them again through "..". (A refused close
    // keeps its descriptor by design of the plan, so closes are not failed.)
    const size_t descriptors = openDescriptorsOfThisProcess();
    const auto sweep = [&](const char* how) {
        for (const char* name : {"openat", "fstatat", "fstat", "getdents64", "pthread_sigmask"}) {
            for (const int error : {EIO, ENOENT, EMFILE}) {
                if (error == EMFILE && std::string(name) != "openat") continue;
                for (int64_t nth = 1;; ++nth) {
                    const int64_t injectedBefore = faults.injected();
                    faults.plan(nth, error, name, 0);
                    const Value answer = call("ZORV_GetFolderSize", {top});
                    faults.plan(0, 0, nullptr, 0);
                    if (faults.injected() == injectedBefore) break;
                    const std::string trace = std::string(how) + ", " + name + " number " + std::to_string(nth) +
                                              " failing with " + std::strerror(error);
                    if (answer.dataKind == 2) { // an item that cannot be read adds nothing
                        EXPECT_GT(answer.number, 0) << trace;
                        EXPECT_LE(answer.number, double(expected)) << trace;
                    } else {
                        // The resolution's own test finds nothing, or the walk fails.
                        const std::string number = lastErrorNumber();
                        EXPECT_TRUE(number == "-8014" || number == "-8002") << trace << ": " << number;
                    }
                    ASSERT_EQ(openDescriptorsOfThisProcess(), descriptors) << trace;
                }
            }
        }
    };
    sweep("on all processors");
    {
        const OneProcessor alone;
        ASSERT_EQ(callPrinted("ZORV_GetFolderSize", {top}), std::to_string(expected));
        sweep("on one processor");
    }
    EXPECT_EQ(callPrinted("ZORV_GetFolderSize", {top}), std::to_string(expected));
}

// A walk deeper than the levels it keeps open comes back to the folders far
// above through "..": a folder moved out of the tree meanwhile fails the size
// with that cause instead of summing what is no longer below the folder.
TEST_F(FolderInfoTest, SizeOfATreeMovedWhileItIsWalkedFailsWithThatCause) {
    // 40 levels, each with the folder that goes on and eight small ones beside
    // it, so that the walk keeps most levels on its way down and closes the
    // farthest; the bottom keeps it busy while the sixth level is moved away.
    const std::string top = dir / "tree";
    std::string level = top;
    std::string sixth;
    for (int i = 0; i < 40; ++i) {
        level += "/d";
        for (int s = 0; s < 8; ++s) {
            makeFolders(level + "/s" + std::to_string(s));
            writeFile(level + "/s" + std::to_string(s) + "/x", "side");
        }
        if (i == 5) sixth = level;
    }
    for (int i = 0; i < 3000; ++i)
        writeFile(level + "/f" + std::to_string(i), "x");
    makeFolders(dir / "aside");

    // Started before the call is bound to one processor, so that it runs beside the walk.
    MoveWhenOpened mover(level, sixth, dir / "aside/d");
    Value answer;
    {
        const OneProcessor alone; // one walk, which goes down and back up alone
        answer = call("ZORV_GetFolderSize", {top});
    }
    ASSERT_TRUE(mover.finish());
    EXPECT_ZORV_ERROR(answer, -8014);
    EXPECT_EQ(lastError(), "Unable to complete operation -  A folder was moved while it was being worked on");
}

TEST_F(FolderInfoTest, SizeOfAFolderWithNothingToCountIsAFailure) {
    makeFolders(dir / "empty");
    // The folder's own size is not counted, so the sum here is 0, and 0 is answered as a failure
    // instead of a number.
    EXPECT_ZORV_ERROR(call("ZORV_GetFolderSize", {dir / "empty"}), -8014);
    EXPECT_EQ(lastError(), kNoFolderSize);
    makeFolders(dir / "only-empty-files");
    // Two files of 0 bytes still add up to 0, so having entries is not enough to get an answer.
    writeFile(dir / "only-empty-files/a", "");
    writeFile(dir / "only-empty-files/.b", "");
    EXPECT_ZORV_ERROR(call("ZORV_GetFolderSize", {dir / "only-empty-files"}), -8014);
    EXPECT_EQ(lastError(), kNoFolderSize);
}

TEST_F(FolderInfoTest, SizeWithAnUnreadableSubfolderFailsWithTheSystemsReason) {
    // Root passes permission checks, so the locked folder would be readable and the failure would
    // not occur.
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root to run the host as user nobody";
    const std::string top = dir / "top";
    makeFolders(top + "/locked");
    writeFile(top + "/readable.txt", "readable");
    fs::permissions(top + "/locked", fs::perms::none);
    const ProcessResult r = runTessalineAsNobody({"call", "ZORV_GetFolderSize", top});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // The text carries the system's reason for the refusal, unlike the general folder size text of
    // the empty folder. The readable file does not rescue the answer: no partial sum is given.
    EXPECT_EQ(r.err, "error -8014: Unable to complete operation -  Permission denied\n");
}

TEST_F(FolderInfoTest, SizeWhileFoldersComeAndGoStillAnswers) {
    const std::string top = dir / "busy";
    makeFolders(top + "/steady");
    writeFile(top + "/steady/fixed.txt", std::string(4096, 's'));
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (int round = 0; !done; ++round) {
            // Four names take turns, rounds 0 to 3 using brood0 to brood3 and round 4 brood0
            // again, so a name the walk has just read may vanish or return.
            const std::string brood = top + "/brood" + std::to_string(round % 4);
            // The error code forms are used because an exception leaving the thread's function
            // would end the whole test process.
            std::error_code ec;
            fs::create_directories(brood + "/a/b/c", ec);
            fs::remove_all(brood, ec);
        }
    });
    for (int i = 0; i < 30; ++i) {
        const Value answer = call("ZORV_GetFolderSize", {top});
        ASSERT_EQ(answer.dataKind, 2) << answer.printed() << " " << lastError();
        // The exact size depends on timing, so just a lower bound holds: the 4096 bytes of the
        // fixed file and the size of its folder, neither of which the thread touches.
        EXPECT_GE(answer.number, 4096 + double(statSizeOf(top + "/steady")));
    }
    // The flag must be set before the join, or the thread would loop forever. The join must come
    // before top and done go, as the thread uses both by reference.
    done = true;
    churn.join();
}

struct FolderFailure {
    const char* description;
    const char* function;
    const char* relativePath; // "" for an empty parameter
    // The error number expected from the call, negative in each row.
    int number;
};

class FolderFailures : public FolderInfoTest, public ::testing::WithParamInterface<FolderFailure> {};

TEST_P(FolderFailures, AnswerTheErrorText) {
    const FolderFailure& c = GetParam();
    writeFile(dir / "file.txt", "file");
    // An empty relative path has to stay empty. Joined to dir it would name the temporary folder,
    // which exists, and the call would not fail.
    const std::string path = *c.relativePath == '\0' ? "" : dir / c.relativePath;
    EXPECT_ZORV_ERROR(call(c.function, {path}), c.number);
}

// The numbers follow the state of the path: -8005 for a file where a folder is wanted, -8002 for
// nothing there, -8000 for an empty parameter. A missing folder has no row for the existence test,
// which answers 1 for it without an error.
const FolderFailure kFolderFailures[] = {
    {"a file has no folder size", "ZORV_GetFolderSize", "file.txt", -8005},
    {"a file has no folder creation date", "ZORV_GetFolderCreationDate", "file.txt", -8005},
    {"a file has no folder modification date", "ZORV_GetFolderModificationDate", "file.txt", -8005},
    {"a file has no folder access date", "ZORV_GetFolderAccessDate", "file.txt", -8005},
    {"a file is not an existing folder", "ZORV_GetFolderExists", "file.txt", -8005},
    {"a missing folder has no size", "ZORV_GetFolderSize", "missing", -8002},
    {"a missing folder has no modification date", "ZORV_GetFolderModificationDate", "missing", -8002},
    {"an empty path to the size", "ZORV_GetFolderSize", "", -8000},
    {"an empty path to the creation date", "ZORV_GetFolderCreationDate", "", -8000},
    {"an empty path to the access date", "ZORV_GetFolderAccessDate", "", -8000},
    {"an empty path to the existence test", "ZORV_GetFolderExists", "", -8000},
};

// The descriptions become test names, so they must still differ once caseName has turned spaces
// and punctuation into underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FolderFailures, ::testing::ValuesIn(kFolderFailures),
                         [](const auto& testCase) { return caseName(testCase.param.description); });

TEST_F(FolderInfoTest, ExistenceAnswersZeroForAFolderAndOneForNothing) {
    makeFolders(dir / "Volumes/Data/Photos");
    ::setenv("TESSALINE_VOLUMES", (dir / "Volumes").c_str(), 1);
    // The answer reads like an exit status: 0 means that the folder is there, 1 that nothing is.
    EXPECT_EQ(callPrinted("ZORV_GetFolderExists", {dir / "Volumes"}), "0");
    EXPECT_EQ(callPrinted("ZORV_GetFolderExists", {"Data"}), "0") << "a volume's name without a leading /";
    EXPECT_EQ(callPrinted("ZORV_GetFolderExists", {"/Data/Photos"}), "0");
    EXPECT_EQ(callPrinted("ZORV_GetFolderExists", {dir / "nothing-here"}), "1");
    // Finding nothing is a regular answer, so no error number remains.
    EXPECT_EQ(lastErrorNumber(), "0");

    // A folder at one form wins over a file at the other.
    ::setenv("TESSALINE_VOLUMES", (dir / "V").c_str(), 1);
    writeFile(dir / "mixed", "a file as given");
    // The volume form puts the whole given path behind the volumes folder: with dir at /tmp/t, the
    // path /tmp/t/mixed is also looked for at /tmp/t/V/tmp/t/mixed. The file at the first place
    // alone would give -8005.
    makeFolders(dir / "V" + dir.path() + "/mixed");
    EXPECT_EQ(callPrinted("ZORV_GetFolderExists", {dir / "mixed"}), "0");
}

TEST_F(FolderInfoTest, DatesAreLocalWallClockTime) {
    const std::string folder = dir / "dated";
    makeFolders(folder);
    // The two instants lie on either side of the change to summer time at 07:00:00 UTC. The
    // modification time is one nanosecond short of it, so rounding instead of cutting the fraction
    // would give 03:00:00.
    setItemTimes(folder, 1710054000, 123456789, 1710053999, 999999999);
    useTimeZone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(callPrinted("ZORV_GetFolderModificationDate", {folder}), "2024-03-10 01:59:59");
    EXPECT_EQ(callPrinted("ZORV_GetFolderAccessDate", {folder}), "2024-03-10 03:00:00");
    // The second zone is set in the same process, so a zone remembered from the first calls would
    // give a wrong hour.
    useTimeZone("JST-9");
    EXPECT_EQ(callPrinted("ZORV_GetFolderModificationDate", {folder}), "2024-03-10 15:59:59");

    // A birth time cannot be set like the other two, so the test reads the one the system recorded
    // and skips the check where there is none.
    const int64_t born = birthSecondsOf(folder);
    if (born >= 0) {
        EXPECT_EQ(callPrinted("ZORV_GetFolderCreationDate", {folder}), localStampOf(born));
    }
}

TEST_F(FolderInfoTest, AFileSystemWithoutBirthTimesGivesNoCreationDate) {
    // The folder /proc exists and can be read, so the failure comes from the missing birth time
    // alone and not from resolving the path.
    EXPECT_ZORV_ERROR(call("ZORV_GetFolderCreationDate", {"/proc"}), -8014);
    EXPECT_EQ(lastError(), kNoFolderDate);
}

} // namespace
} // namespace tessaline::test
