// Which mounts count as volumes, from this test's own copy of the plug-in code
// reading a mount table written for the case: FUSE disks in both of the forms a
// FUSE driver mounts them, beside the FUSE, pseudo and network file systems that
// are no volume. Real FUSE mounts of a stick are in RemovableVolumeTest.
#include "TestSupport.h"

#include "platform/desktop/Volumes.h"

#include <sys/stat.h>

#include <filesystem>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

// A block device of this machine, as the source of a stick's mount.
std::string someBlockDevice() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return entry.path();
    }
    return "";
}

TEST(LocalVolumes, FuseDisksAreVolumesAndOtherFuseMountsAreNot) {
    const std::string device = someBlockDevice();
    if (device.empty()) GTEST_SKIP() << "no block device in /dev";
    TempDir dir;
    struct Mount {
        const char* folder;
        const char* type;
        std::string source;
        bool volume;
    };
    const Mount mounts[] = {
        {"exfat-by-root", "fuseblk", device, true}, // exfat-fuse or ntfs-3g run by the superuser
        {"exfat-by-a-user", "fuse", device, true},  // the same driver run by a user
        {"ntfs-with-subtype", "fuseblk.ntfs-3g", device, true},
        {"kernel-exfat", "exfat", device, true},
        {"bindfs", "fuse.bindfs", dir / "bindfs-source", false},
        {"sshfs", "fuse.sshfs", "me@server:/home/me", false},
        {"gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse", false},
        {"scratch", "tmpfs", "tmpfs", false},
    };
    std::string table = "22 1 8:1 / / rw,relatime - ext4 " + device + " rw\n";
    int id = 30;
    for (const Mount& m : mounts) {
        makeFolders(dir / m.folder);
        table += std::to_string(id) + " 22 0:" + std::to_string(id) + " / " + (dir / m.folder) + " rw,relatime - " +
                 m.type + " " + m.source + " rw\n";
        ++id;
    }
    writeFile(dir / "mountinfo", table);

    const auto paths = platform::localVolumeMountPathsIn(dir / "mountinfo");
    ASSERT_TRUE(paths.has_value());
    std::vector<std::string> expected{"/"};
    for (const Mount& m : mounts)
        if (m.volume) expected.push_back(dir / m.folder);
    EXPECT_EQ(*paths, expected);
}

} // namespace
} // namespace tessaline::test
