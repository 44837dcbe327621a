// The volume root where a Linux desktop mounts a stick, through the real host and
// real mounts: a small ext4 image on a loop device and an exFAT image through
// exfat-fuse, mounted in a private mount namespace of this case over its own
// /media and /run, so the machine's own folders are never touched.
#include "TestSupport.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

// Checks that a mounted image is listed as a drive and that its files can be sized and copied by
// volume name. The fixture first parts this process's mounts from the machine's and covers /media
// and /run; only then may plug() build a Stick, which formats, attaches and mounts the image. A
// failed mount throws nothing: the Stick keeps the reason and the test skips on it. The Stick is a
// local of the test body, so it is unmounted before the fixture's temporary folder, which holds
// the image, goes.
std::string programIn(std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates)
        if (::access(candidate, X_OK) == 0) return candidate;
    return "";
}

// One image mounted on a folder, as a desktop mounts a stick; unmounted (and its
// loop device detached) when the case ends.
class Stick {
public:
    enum class Kind { Ext4, ExfatFuse };

    Stick(Kind kind, const std::string& image, const std::string& target) : target_(target) {
        const std::string mkfs = kind == Kind::Ext4 ? programIn({"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"})
                                                    : programIn({"/usr/sbin/mkfs.exfat", "/sbin/mkfs.exfat"});
        const std::string fuse = programIn({"/usr/sbin/mount.exfat-fuse", "/sbin/mount.exfat-fuse"});
        // The FUSE helper matters for exFAT alone; an ext4 stick is made even where it is missing.
        if (mkfs.empty() || (kind == Kind::ExfatFuse && fuse.empty())) {
            why_ = "mkfs or mount.exfat-fuse is not installed";
            return;
        }
        // resize_file needs an existing file, so an empty one is written and then grown: 16 << 20
        // is 16777216 bytes for ext4, 64 << 20 is 67108864 for exFAT.
        writeFile(image, "");
        fs::resize_file(image, kind == Kind::Ext4 ? 16 << 20 : 64 << 20);
        const ProcessResult made =
            kind == Kind::Ext4 ? runProgram({mkfs, "-q", "-F", image}) : runProgram({mkfs, image});
        if (made.exitCode != 0) {
            why_ = made.err;
            return;
        }
        makeFolders(target_);
        ProcessResult mounted;
        if (kind == Kind::Ext4) {
            mounted = runProgram({"/usr/bin/mount", "-o", "loop", image, target_}); // detached when unmounted
        } else {
            const ProcessResult loop = runProgram({"/usr/sbin/losetup", "-f", "--show", image});
            if (loop.exitCode != 0) {
                why_ = loop.err;
                return;
            }
            // "/dev/loop0\n" becomes "/dev/loop0". It is stored before the mount is tried, so the
            // destructor detaches the device even when mounting fails.
            loopDevice_ = loop.out.substr(0, loop.out.find('\n'));
            mounted = runProgram({fuse, loopDevice_, target_});
        }
        mounted_ = mounted.exitCode == 0;
        why_ = mounted.err;
    }
    // Unmounting comes first because a mounted device is still in use. If the plain umount fails,
    // for example over an open file, -l takes the mount out of the tree at once.
    ~Stick() {
        if (mounted_ && runProgram({"/usr/bin/umount", target_}).exitCode != 0)
            runProgram({"/usr/bin/umount", "-l", target_});
        if (!loopDevice_.empty()) runProgram({"/usr/sbin/losetup", "-d", loopDevice_});
    }
    Stick(const Stick&) = delete;
    Stick& operator=(const Stick&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::string target_;
    // Stays empty for ext4, where umount releases the device that mount attached; set only when
    // the constructor ran losetup itself.
    std::string loopDevice_;
    bool mounted_ = false;
    std::string why_;
};

class RemovableVolumeTest : public PluginTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a stick needs root";
        if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
        // The new namespace starts as a copy whose mounts may still pass changes on to the
        // original; unless they are all made private, the tmpfs mounts below could appear on the
        // machine itself.
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        for (const char* folder : {"/media", "/run"}) {
            if (::mount("tessaline-test", folder, "tmpfs", 0, "mode=0755") != 0)
                GTEST_SKIP() << "cannot mount a tmpfs over " << folder << ": " << std::strerror(errno);
        }
        ::unsetenv("TESSALINE_VOLUMES");
        ::setenv("USER", "me", 1);
        PluginTest::SetUp();
    }

    // The stick mounted at `target` with a report on it; skips the case where it
    // cannot be mounted.
    std::unique_ptr<Stick> plug(Stick::Kind kind, const std::string& target) {
        // A stick that failed to mount is returned too, so the caller must ask mounted() and skip.
        // The report is written after mounting; earlier it would land in the folder underneath.
        auto stick = std::make_unique<Stick>(kind, dir / "stick.img", target);
        if (stick->mounted()) writeFile(target + "/report.txt", "quarterly figures\n");
        return stick;
    }

    std::vector<std::string> drives() { return namesOf(callPrinted("ZORV_GetDrives")); }

    TempDir dir;
};

struct StickCase {
    const char* name;
    Stick::Kind kind;
};

class AStickUnderMedia : public RemovableVolumeTest, public ::testing::WithParamInterface<StickCase> {};

TEST_P(AStickUnderMedia, IsListedByItsNameAndReachedThroughIt) {
    const auto stick = plug(GetParam().kind, "/media/me/STICK");
    if (!stick->mounted()) GTEST_SKIP() << "cannot mount the stick here: " << stick->why();

    EXPECT_TRUE(contains(drives(), "STICK")) << "listed: " << callPrinted("ZORV_GetDrives");
    // "quarterly figures" has 17 characters and the newline makes 18 bytes.
    EXPECT_EQ(callPrinted("ZORV_GetFileSize", {"STICK/report.txt"}), "18");
    EXPECT_EQ(callPrinted("ZORV_GetFileExists", {"/STICK/report.txt"}), "0");
    struct statvfs v {};
    ASSERT_EQ(::statvfs("/media/me/STICK", &v), 0);
    // f_blocks counts units of f_frsize, not of f_bsize: 4000 units of 1024 bytes would give
    // "4096000".
    EXPECT_EQ(callPrinted("ZORV_GetDriveSize", {"STICK"}), std::to_string(uint64_t{v.f_blocks} * v.f_frsize));

    makeFolders(dir / "copies");
    ASSERT_EQ(callPrinted("ZORV_FileCopy", {"STICK/report.txt", dir / "copies", "N"}), "0") << lastError();
    EXPECT_EQ(readFile(dir / "copies/report.txt"), "quarterly figures\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, AStickUnderMedia,
                         ::testing::Values(StickCase{"ext4_on_a_loop_device", Stick::Kind::Ext4},
                                           StickCase{"exFAT_through_exfat_fuse", Stick::Kind::ExfatFuse}),
                         CaseName());

TEST_F(RemovableVolumeTest, WithoutUserTheNameComesFromThePasswordDatabase) {
    ::unsetenv("USER");
    const auto stick = plug(Stick::Kind::Ext4, "/media/root/STICK"); // the tests run as root
    if (!stick->mounted()) GTEST_SKIP() << "cannot mount the stick here: " << stick->why();
    EXPECT_TRUE(contains(drives(), "STICK")) << "listed: " << callPrinted("ZORV_GetDrives");
    EXPECT_EQ(callPrinted("ZORV_GetFileSize", {"STICK/report.txt"}), "18");
}

// /media exists and is not empty here, so it is the missing /media/me, not a missing /media, that
// has to lead on to /run/media/me.
TEST_F(RemovableVolumeTest, RunMediaServesWhereMediaHasNoFolderOfTheUser) {
    makeFolders("/media/someone-else");
    const auto stick = plug(Stick::Kind::Ext4, "/run/media/me/STICK");
    if (!stick->mounted()) GTEST_SKIP() << "cannot mount the stick here: " << stick->why();
    EXPECT_TRUE(contains(drives(), "STICK")) << "listed: " << callPrinted("ZORV_GetDrives");
    EXPECT_EQ(callPrinted("ZORV_GetFileSize", {"STICK/report.txt"}), "18");
}

TEST_F(RemovableVolumeTest, TessalineVolumesStillOverridesTheDesktopsFolder) {
    const auto stick = plug(Stick::Kind::Ext4, "/media/me/STICK");
    if (!stick->mounted()) GTEST_SKIP() << "cannot mount the stick here: " << stick->why();
    makeFolders(dir / "Volumes/STICK");
    writeFile(dir / "Volumes/STICK/report.txt", "elsewhere");
    ::setenv("TESSALINE_VOLUMES", (dir / "Volumes").c_str(), 1);
    const std::vector<std::string> names = drives();
    // The stick is still listed, but by its full mount path, since short names now belong to the
    // overriding folder.
    EXPECT_TRUE(contains(names, "/media/me/STICK")) << "listed: " << callPrinted("ZORV_GetDrives");
    EXPECT_FALSE(contains(names, "STICK"));
    // "elsewhere" is 9 bytes against the stick's 18, so the size tells which report was reached.
    EXPECT_EQ(callPrinted("ZORV_GetFileSize", {"STICK/report.txt"}), "9");
}

TEST_F(RemovableVolumeTest, AUserNameThatIsNoNameLeadsNowhereOutsideMedia) {
    const auto stick = plug(Stick::Kind::Ext4, "/media/root/STICK");
    if (!stick->mounted()) GTEST_SKIP() << "cannot mount the stick here: " << stick->why();
    // "/media/../media/root" would be a folder; such a USER is not a name and the
    // password database answers instead.
    ::setenv("USER", "../media/root/..", 1);
    // Taken as it stands, this USER would give /media/../media/root/.., which is /media itself,
    // and its one entry is "root". Finding STICK therefore shows that /media/root was used.
    EXPECT_TRUE(contains(drives(), "STICK")) << "listed: " << callPrinted("ZORV_GetDrives");
}

} // namespace
} // namespace tessaline::test
