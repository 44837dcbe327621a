// Sources that change kind under a copy: files of a listed folder replaced by
// named pipes after the listing was read never hang a folder copy (an open of a
// pipe for reading would wait for a writer for ever); each is copied as what
// it is when it is opened, a pipe as a pipe. Through the real program, with a
// watcher that swaps the pipes in the moment the copy opens its first file.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace tessaline::test {
namespace {

constexpr int kFiles = 200;

std::string fileName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    return name;
}

TEST(HostileSource, FilesReplacedByPipesAfterTheListingDoNotHangAFolderCopy) {
    TempDir dir;
    makeFolders(dir / "tree");
    makeFolders(dir / "dest");
    for (int i = 0; i < kFiles; ++i)
        writeFile(dir / "tree/" + fileName(i), "x");

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir / "tree").c_str(), IN_OPEN), 0);
    int swapped = 0;
    std::thread watcher([&] {
        alignas(struct inotify_event) char buffer[4096];
        while (true) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                if (event->len == 0) continue; // the folder itself, listed
                // The copy opens its first file: every other file becomes a pipe.
                const std::string first = event->name;
                for (int i = 0; i < kFiles; ++i) {
                    if (fileName(i) == first) continue;
                    const std::string pipe = dir / ("pipe" + fileName(i));
                    if (::mkfifo(pipe.c_str(), 0644) == 0 &&
                        ::rename(pipe.c_str(), (dir / "tree/" + fileName(i)).c_str()) == 0)
                        ++swapped;
                }
                return;
            }
        }
    });

    auto r =
        runTessalineUnder({"timeout", "-s", "KILL", "30"}, {"call", "ZORV_FolderCopy", dir / "tree", dir / "dest"});
    ::close(watch); // ends a watcher that saw nothing
    watcher.join();
    ASSERT_NE(r.exitCode, 128 + SIGKILL) << "the copy hung";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(swapped, kFiles - 1);

    int pipes = 0;
    for (int i = 0; i < kFiles; ++i) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir / "dest/tree/" + fileName(i)).c_str(), &st), 0) << fileName(i);
        if (S_ISFIFO(st.st_mode)) {
            ++pipes;
        } else {
            EXPECT_EQ(readFile(dir / "dest/tree/" + fileName(i)), "x");
        }
    }
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    // On a busy machine the copy may outrun the swap; then this run showed nothing.
    if (pipes == 0) GTEST_SKIP() << "every file was copied before the pipes came";
}

} // namespace
} // namespace tessaline::test
