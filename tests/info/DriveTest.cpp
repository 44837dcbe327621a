// Drives through the real host: the list of local volumes, the round trip of every
// listed name, and the measures of a volume mounted for the test.
#include "InfoTestSupport.h"
#include "TestSupport.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

// Both in bytes. measuresOf fills them by position, so the order of the fields matters.
struct Measures {
    uint64_t capacity = 0;
    uint64_t available = 0;
};

// Blocks are widened to 64 bits before they are multiplied by the fragment size, so a large volume
// does not overflow. The free figure uses f_bavail, the blocks open to ordinary users, and not
// f_bfree, which also counts those reserved for root.
Measures measuresOf(const std::string& path) {
    struct statvfs v {};
    if (::statvfs(path.c_str(), &v) != 0) throw std::runtime_error("cannot statvfs " + path);
    return {uint64_t{v.f_blocks} * v.f_frsize, uint64_t{v.f_bavail} * v.f_frsize};
}

std::string decimal(uint64_t n) { return std::to_string(n); }

// A file system mounted for one case and unmounted when the case ends, before its
// temporary folder is removed.
class TestMount {
public:
    // A mount that fails does not throw: the exit code decides mounted() and the program's error
    // text is kept for why(), so that a case can skip where mounting is not allowed. The target
    // goes last, after the options and the source.
    TestMount(const std::vector<std::string>& mountArgs, std::string target) : target_(std::move(target)) {
        std::vector<std::string> argv{"/usr/bin/mount"};
        argv.insert(argv.end(), mountArgs.begin(), mountArgs.end());
        argv.push_back(target_);
        const ProcessResult r = runProgram(argv);
        mounted_ = r.exitCode == 0;
        why_ = r.err;
    }
    ~TestMount() { unmount(); }
    // A copy would unmount the same target a second time.
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // May be called early and again by the destructor: the flag turns the second call into
    // nothing. If the plain umount fails, for instance because the volume is busy, the lazy form
    // (-l) detaches it from the tree at once.
    void unmount() {
        if (!mounted_) return;
        if (runProgram({"/usr/bin/umount", target_}).exitCode != 0) runProgram({"/usr/bin/umount", "-l", target_});
        mounted_ = false;
    }

private:
    std::string target_;
    bool mounted_ = false;
    std::string why_;
};

// Answers "" when neither place holds a program that may be run, which the caller takes as a
// reason to skip.
std::string mkfsProgram() {
    for (const char* candidate : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return "";
}

class DriveTest : public PluginTest {
protected:
    // A member of the fixture outlives the locals of a test body, so a TestMount in the body is
    // unmounted before this folder goes.
    TempDir dir;
};

TEST_F(DriveTest, TheRootIsListedAndEveryListedNameIsFoundAgain) {
    const Value drives = call("ZORV_GetDrives");
    EXPECT_EQ(drives.dataKind, 1);
    const std::string list = drives.printed();
    // Must stop the case here, since front() and back() of an empty string are undefined.
    ASSERT_FALSE(list.empty());
    EXPECT_NE(list.front(), '\n');
    // Checked on the text because namesOf would swallow a newline at the end.
    EXPECT_NE(list.back(), '\n');
    const std::vector<std::string> names = namesOf(list);
    EXPECT_TRUE(contains(names, "/")) << list;
    for (const std::string& name : names) {
        EXPECT_FALSE(name.empty()) << "an empty line in\n" << list;
        const Value size = call("ZORV_GetDriveSize", {name});
        // A volume of another case may be unmounted between the two calls.
        if (size.dataKind != 2 && !contains(namesOf(callPrinted("ZORV_GetDrives")), name)) continue;
        EXPECT_EQ(size.dataKind, 2) << name << " was listed but not found: " << lastError();
        EXPECT_GT(size.number, 0) << name;
    }
}

// Only capacities are compared: free space may change between the host's call and the statvfs of
// the test.
TEST_F(DriveTest, AnyPathOnAVolumeAnswersThatVolumesCapacity) {
    writeFile(dir / "somewhere.txt", "here");
    EXPECT_EQ(callPrinted("ZORV_GetDriveSize", {dir / "somewhere.txt"}), decimal(measuresOf(dir.path()).capacity));
    EXPECT_EQ(callPrinted("ZORV_GetDriveSize", {"/"}), decimal(measuresOf("/").capacity));
    EXPECT_EQ(lastErrorNumber(), "0");
}

struct DriveFailure {
    const char* description;
    const char* function;
    const char* drive;
    int number;
    const char* message;
};

class DriveFailures : public DriveTest, public ::testing::WithParamInterface<DriveFailure> {};

// The text is read straight after the failing call, before another call can replace it.
TEST_P(DriveFailures, AnswerTheErrorText) {
    const DriveFailure& c = GetParam();
    EXPECT_ZORV_ERROR(call(c.function, {c.drive}), c.number);
    EXPECT_EQ(lastError(), c.message);
}

// An empty name (-8017) is told apart from one that matches nothing (-8016). The last row gives an
// absolute path instead of a volume name, and it fails in the same way.
const DriveFailure kDriveFailures[] = {
    {"an empty drive has no size", "ZORV_GetDriveSize", "", -8017, "Missing Drive Name parameter"},
    {"an empty drive has no free space", "ZORV_GetDriveSizeFree", "", -8017, "Missing Drive Name parameter"},
    {"an empty drive has no used space", "ZORV_GetDriveSizeUsed", "", -8017, "Missing Drive Name parameter"},
    {"an unknown name has no size", "ZORV_GetDriveSize", "No Such Volume 7f3a", -8016, "Drive does not exist"},
    {"an unknown name has no free space", "ZORV_GetDriveSizeFree", "No Such Volume 7f3a", -8016,
     "Drive does not exist"},
    {"an unknown name has no used space", "ZORV_GetDriveSizeUsed", "/no/such/path/7f3a", -8016, "Drive does not exist"},
};

// The descriptions become the test names, so they must stay distinct once caseName has converted
// them.
INSTANTIATE_TEST_SUITE_P(Cases, DriveFailures, ::testing::ValuesIn(kDriveFailures),
                         [](const auto& testCase) { return caseName(testCase.param.description); });

TEST_F(DriveTest, AVolumeMountedUnderTheVolumeRootIsListedByItsNameAndMeasured) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a test volume needs root";
    const std::string mkfs = mkfsProgram();
    if (mkfs.empty()) GTEST_SKIP() << "mkfs.ext4 is not installed";
    const std::string image = dir / "disk.img";
    writeFile(image, "");
    // Grows the empty file to 16777216 bytes without writing them.
    fs::resize_file(image, 16 << 20);
    // -F lets mkfs work on a regular file instead of a block device.
    ASSERT_EQ(runProgram({mkfs, "-q", "-F", image}).exitCode, 0);
    const std::string volumes = dir / "Volumes";
    makeFolders(volumes + "/Test Disk");
    makeFolders(volumes + "/Scratch");
    TestMount disk({"-o", "loop", image}, volumes + "/Test Disk");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a loop volume here: " << disk.why();
    // Not needed for the rest of the case: if this mount fails, only the check of its size is left
    // out.
    TestMount scratch({"-t", "tmpfs", "-o", "size=4m", "tmpfs"}, volumes + "/Scratch");
    ::setenv("TESSALINE_VOLUMES", volumes.c_str(), 1);

    const std::vector<std::string> names = namesOf(callPrinted("ZORV_GetDrives"));
    ASSERT_TRUE(contains(names, "Test Disk")) << "listed: " << callPrinted("ZORV_GetDrives");
    // Compares positions in the list. Were "/" missing, its search would give end() and the check
    // would fail too.
    EXPECT_LT(std::find(names.begin(), names.end(), "/"), std::find(names.begin(), names.end(), "Test Disk"))
        << "mount-table order puts the root first";
    EXPECT_FALSE(contains(names, "Scratch")) << "tmpfs is a pseudo file system, not a volume";

    // Nobody writes to the test volume, so three calls read the same measures.
    const Measures m = measuresOf(volumes + "/Test Disk");
    EXPECT_EQ(callPrinted("ZORV_GetDriveSize", {"Test Disk"}), decimal(m.capacity));
    EXPECT_EQ(callPrinted("ZORV_GetDriveSizeFree", {"Test Disk"}), decimal(m.available));
    // Used space is the capacity less what ordinary users may still take, so blocks reserved for
    // root count as used. The leading slash must lead to the same volume as the bare name.
    EXPECT_EQ(callPrinted("ZORV_GetDriveSizeUsed", {"/Test Disk"}), decimal(m.capacity - m.available));
    // The image less the file system's own overhead stays above 10485760 bytes, while a count in
    // kilobytes could be 16384 at most.
    EXPECT_GT(m.capacity, 10u << 20) << "bytes, not kilobytes";
    if (scratch.mounted()) {
        // A volume left out of the list can still be asked for by name: size=4m gives 4194304
        // bytes.
        EXPECT_EQ(callPrinted("ZORV_GetDriveSize", {"Scratch"}), decimal(4u << 20));
    }

    // Once unmounted, the volume is gone from the list.
    disk.unmount();
    EXPECT_FALSE(contains(namesOf(callPrinted("ZORV_GetDrives")), "Test Disk"));
}

} // namespace
} // namespace tessaline::test
