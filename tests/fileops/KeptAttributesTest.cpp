// What copies and moves keep besides the data. A move across file systems keeps
// owner and group, extended attributes and access lists, as mv does; a copy
// keeps extended attributes and access lists but belongs to whoever copies, as
// cp -p with attributes does. Every copy keeps a sparse file's holes.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace tessaline::test {
namespace {

// What matters to the tests is that these ids differ from 0, the user the tests run as, so a kept
// owner can be told from a new one.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// An access list that lets user 1000 read: owner rw, user 1000 r, group none,
// mask r, others none (the kernel's binary form of system.posix_acl_access).
std::string readableByUser1000() {
    std::string acl;
    // Both helpers append the bytes as they lie in memory, in the host's own byte order.
    auto put16 = [&](uint16_t v) { acl.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [&](uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    // A header of 4 bytes comes first, then five entries of 2 + 2 + 4 bytes, 44 bytes in all. Only
    // the entry for user 1000 carries an id; the others have all its bits set.
    put32(2);
    for (const auto& [tag, perm, id] :
         std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>>{{0x01, 6, 0xffffffff},
                                                                         {0x02, 4, 1000},
                                                                         {0x04, 0, 0xffffffff},
                                                                         {0x10, 4, 0xffffffff},
                                                                         {0x20, 0, 0xffffffff}}) {
        put16(tag);
        put16(perm);
        put32(id);
    }
    return acl;
}

std::string attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
    // Any failure reads as "none", be it a missing attribute or a value longer than the buffer;
    // the access list with its 44 bytes fits. The length is passed on because the list contains
    // zero bytes.
    return n < 0 ? "none" : std::string(value, static_cast<size_t>(n));
}

// A file of `nobody` with a user attribute and an access list.
bool makeDecoratedFile(const std::string& path) {
    // The mode is set before the access list, because a later chmod would change the list's
    // entries. 0640 agrees with the list: 6 for the owner, 4 for the mask, which takes the place
    // of the group bits, and 0 for others. A false result means that this file system or user
    // cannot hold such a file, and the callers then skip.
    writeFile(path, "private");
    ::chmod(path.c_str(), 0640);
    const std::string acl = readableByUser1000();
    return ::setxattr(path.c_str(), "user.note", "kept", 4, 0) == 0 &&
           ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0 &&
           ::lchown(path.c_str(), kNobody, kNogroup) == 0;
}

struct Ownership {
    uid_t uid;
    gid_t gid;
};
Ownership ownershipOf(const std::string& path) {
    // Starts zeroed, so a path that cannot be read gives 0 and 0. A link is looked at itself, not
    // followed.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {st.st_uid, st.st_gid};
}

// Needs root, since only a privileged process may give files away. The second folder is held by
// pointer because its place is known only once SetUp has found another file system.
class KeptAttributes : public PluginTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody";
        other = otherFileSystemRoot();
        if (other.empty()) GTEST_SKIP() << "no second writable file system";
        PluginTest::SetUp();
        elsewhere = std::make_unique<TempDir>(other);
    }
    std::string other;
    TempDir dir;
    std::unique_ptr<TempDir> elsewhere;
};

TEST_F(KeptAttributes, AMoveAcrossFileSystemsKeepsOwnerAttributesAndAccessList) {
    makeFolders(dir / "tree");
    // Both files are made before the first move, so the test skips before anything has been moved.
    if (!makeDecoratedFile(dir / "tree/file.txt") || !makeDecoratedFile(dir / "single.txt"))
        GTEST_SKIP() << "this file system takes no user attributes or access lists";
    ::lchown((dir / "tree").c_str(), kNobody, kNogroup);

    ASSERT_EQ(callPrinted("ZORV_FileMove", {dir / "single.txt", elsewhere->path()}), "0") << lastError();
    ASSERT_EQ(callPrinted("ZORV_FolderMove", {dir / "tree", elsewhere->path()}), "0") << lastError();
    for (const std::string& moved : {*elsewhere / "single.txt", *elsewhere / "tree/file.txt"}) {
        SCOPED_TRACE(moved);
        EXPECT_EQ(readFile(moved), "private");
        EXPECT_EQ(ownershipOf(moved).uid, kNobody);
        EXPECT_EQ(ownershipOf(moved).gid, kNogroup);
        EXPECT_EQ(attribute(moved, "user.note"), "kept");
        EXPECT_EQ(attribute(moved, "system.posix_acl_access"), readableByUser1000());
    }
    EXPECT_EQ(ownershipOf(*elsewhere / "tree").uid, kNobody);
}

TEST_F(KeptAttributes, ACopyKeepsAttributesAndAccessListButBelongsToTheCopier) {
    if (!makeDecoratedFile(dir / "single.txt")) GTEST_SKIP() << "no user attributes or access lists here";
    ASSERT_EQ(callPrinted("ZORV_FileCopy", {dir / "single.txt", elsewhere->path()}), "0") << lastError();
    const std::string copy = *elsewhere / "single.txt";
    // The call runs in this process, which is root here, so the copy belongs to user 0 although
    // its source belongs to 65534.
    EXPECT_EQ(ownershipOf(copy).uid, 0u);
    EXPECT_EQ(attribute(copy, "user.note"), "kept");
    EXPECT_EQ(attribute(copy, "system.posix_acl_access"), readableByUser1000());
}

// A file of 64 MiB that holds 4 KiB of data in the middle and holes around it.
constexpr off_t kSparseSize = off_t{64} << 20;
void makeSparseFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'd');
    // Writing at 32 MiB in an empty file leaves a hole before the data. The ftruncate then extends
    // the file from 32 MiB + 4096 bytes to 64 MiB without writing, which leaves the second hole.
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), kSparseSize / 2), 4096);
    ASSERT_EQ(::ftruncate(fd, kSparseSize), 0);
    ::close(fd);
}
long long allocatedBytes(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // st_blocks counts units of 512 bytes whatever the file system's block size: 4 KiB of data
    // gives 8 blocks, so 4096.
    return static_cast<long long>(st.st_blocks) * 512;
}

class Holes : public PluginTest {};

TEST_F(Holes, AreKeptByEveryCopyAndByAMoveAcrossFileSystems) {
    TempDir dir;
    makeFolders(dir / "tree");
    makeFolders(dir / "out");
    makeSparseFile(dir / "tree/sparse.bin");
    // The bound of 1 MiB leaves ample room above the 4 KiB of data and is far below the 64 MiB of
    // a file written out in full.
    ASSERT_LE(allocatedBytes(dir / "tree/sparse.bin"), 1 << 20) << "this file system keeps no holes";
    const std::string content = readFile(dir / "tree/sparse.bin");

    ASSERT_EQ(callPrinted("ZORV_FileCopy", {dir / "tree/sparse.bin", dir / "out"}), "0") << lastError();
    ASSERT_EQ(callPrinted("ZORV_FolderCopy", {dir / "tree", dir / "out"}), "0") << lastError();
    std::vector<std::string> copies = {dir / "out/sparse.bin", dir / "out/tree/sparse.bin"};
    const std::string other = otherFileSystemRoot();
    std::unique_ptr<TempDir> elsewhere;
    if (!other.empty()) {
        elsewhere = std::make_unique<TempDir>(other);
        ASSERT_EQ(callPrinted("ZORV_FileMove", {dir / "out/sparse.bin", elsewhere->path(), "", "moved.bin"}), "0")
            << lastError();
        // The move has taken out/sparse.bin away, so its new place is checked instead. That file
        // has then been through a copy and a move. Without a second file system the two copies are
        // checked alone.
        copies = {*elsewhere / "moved.bin", dir / "out/tree/sparse.bin"};
    }
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy);
        // The content is compared as well, since a file with holes in the wrong places would also
        // be small.
        EXPECT_EQ(readFile(copy), content);
        EXPECT_LE(allocatedBytes(copy), 1 << 20);
    }
}

} // namespace
} // namespace tessaline::test
