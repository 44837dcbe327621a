// A copy killed half-way leaves nothing at all, under no name: the copy is
// written unnamed and named only when complete. A reader that polls the target
// of an overwriting copy or move always finds the old item or the new one,
// never nothing: the replacement is one rename, or one swap for a folder.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace tessaline::test {
namespace {

// Whether the process holds a descriptor of an item in the folder (an unnamed
// file there shows as "FOLDER/#INODE (deleted)").
bool writesInto(int pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = ::opendir(fds.c_str());
    if (listing == nullptr) return false;
    bool found = false;
    while (const struct dirent* entry = ::readdir(listing)) {
        char target[4096];
        const ssize_t n = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).starts_with(folder + "/")) found = true;
    }
    ::closedir(listing);
    return found;
}

void writeLargeFile(const std::string& path, size_t mebibytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(size_t{1} << 20, 'k');
    for (size_t i = 0; i < mebibytes; ++i)
        ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    ::close(fd);
}

TEST(Interruption, ACopyKilledHalfWayLeavesNothingBehind) {
    TempDir dir;
    makeFolders(dir / "dest");
    makeFolders(dir / "tree");
    writeLargeFile(dir / "tree/big.bin", 512);
    writeFile(dir / "dest/big.bin", "old");
    const std::vector<std::vector<std::string>> calls = {
        {"call", "ZORV_FileCopy", dir / "tree/big.bin", dir / "dest", "Y"},
        {"call", "ZORV_FolderCopy", dir / "tree", dir / "dest"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args[1]);
        const int pid = startTessaline(args);
        ASSERT_GT(pid, 0);
        bool caught = false;
        while (!caught && ::kill(pid, 0) == 0) {
            caught = writesInto(pid, dir / "dest") || writesInto(pid, dir / "dest/tree");
            if (caught) ::kill(pid, SIGKILL);
        }
        const int status = waitForProgram(pid);
        if (!caught || status != 128 + SIGKILL) GTEST_SKIP() << "the copy ended before it could be killed";
        EXPECT_EQ(holding(dir / "dest/big.bin"), "file:old");
        EXPECT_EQ(holding(dir / "dest/tree"), "none");
        // A folder tree is built under a hidden work name: a kill may leave that
        // folder, never a partial copy under the target's name or a named file.
        const std::vector<std::string> left = leftovers(dir.path());
        if (args[1] == "ZORV_FileCopy") {
            EXPECT_EQ(left, std::vector<std::string>{});
        }
        const std::string workPrefix = dir / "dest/.tessaline-";
        for (const std::string& path : left) {
            EXPECT_TRUE(path.starts_with(workPrefix)) << path;
            if (path.find('/', workPrefix.size()) == std::string::npos) removeAnyDepth(path);
        }
    }
}

// A reader that counts the moments it finds nothing at the path.
class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~Reader() { stop(); }
    long stop() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
        return missing_;
    }

private:
    void run() {
        while (!done_) {
            struct stat st {};
            if (::lstat(path_.c_str(), &st) != 0) ++missing_;
        }
    }
    std::string path_;
    std::atomic<bool> done_{false};
    std::atomic<long> missing_{0};
    std::thread thread_;
};

// Puts a folder at the target in one step, as the test's own part of a round.
void swapInFolder(const std::string& target, const std::string& spare) {
    makeFolders(spare + "/inner");
    ASSERT_EQ(::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE), 0);
    removeAnyDepth(spare);
}

class Replacement : public PluginTest {};

TEST_F(Replacement, AReaderNeverFindsTheTargetMissing) {
    TempDir dir;
    makeFolders(dir / "dest");
    writeFile(dir / "new.txt", "new");
    writeFile(dir / "dest/target", "old");
    constexpr int kRounds = 150;
    Reader reader(dir / "dest/target");
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(callPrinted("ZORV_FileCopy", {dir / "new.txt", dir / "dest", "Y", "target"}), "0") << lastError();
        writeFile(dir / "moving.txt", "moved");
        ASSERT_EQ(callPrinted("ZORV_FileMove", {dir / "moving.txt", dir / "dest", "Y", "target"}), "0") << lastError();
        swapInFolder(dir / "dest/target", dir / "spare");
        ASSERT_EQ(callPrinted("ZORV_FileCopy", {dir / "new.txt", dir / "dest", "Y", "target"}), "0") << lastError();
        swapInFolder(dir / "dest/target", dir / "spare");
        writeFile(dir / "moving.txt", "moved");
        ASSERT_EQ(callPrinted("ZORV_FileMove", {dir / "moving.txt", dir / "dest", "Y", "target"}), "0") << lastError();
    }
    EXPECT_EQ(reader.stop(), 0);
    EXPECT_EQ(holding(dir / "dest/target"), "file:moved");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

} // namespace
} // namespace tessaline::test
