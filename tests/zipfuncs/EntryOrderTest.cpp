// The order of a folder's entries in its archive: depth first, each folder's
// names in byte order, a folder's own entry before what it holds, whatever
// reads the folders and on however many processors; the same tree gives the
// same archive, byte for byte.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tessaline::test::zipfuncs {
namespace {

// The entry names of a zip archive in the order they stand in it.
std::vector<std::string> entryNamesInOrder(const std::string& path) {
    std::vector<std::string> names;
    archive* reader = archive_read_new();
    archive_read_support_format_zip_streamable(reader); // the local headers, one after another
    if (archive_read_open_filename(reader, path.c_str(), 1 << 16) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            names.emplace_back(archive_entry_pathname(entry));
            archive_read_data_skip(reader);
        }
    }
    archive_read_free(reader);
    return names;
}

// The order the archive of `folder` (entered as `entry`) must have.
void expectedOrder(const std::string& folder, const std::string& entry, std::vector<std::string>& order) {
    order.push_back(entry + "/");
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* item = ::readdir(listing)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat info {};
        ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &info), 0);
        if (S_ISDIR(info.st_mode))
            expectedOrder(folder + "/" + name, entry + "/" + name, order);
        else
            order.push_back(entry + "/" + name);
    }
}

// Folders of files among files whose names sort around theirs, chains deeper
// than the folders a walk keeps open, a folder of more names than are looked
// at ahead, links, empty files and one file deflated in blocks.
void makeOrderTree(const std::string& root) {
    makeFolders(root);
    for (const char* name : {"d1", "d10", "d2", "D3", "d1.txt", "d1-", "e"}) {
        const std::string folder = root + "/" + name;
        if (std::string(name).find('.') != std::string::npos || std::string(name) == "e") {
            writeFile(folder, std::string(name) + " is a file");
            continue;
        }
        makeFolders(folder);
        for (int i = 0; i < 30; ++i)
            writeFile(folder + "/f" + std::to_string(i), "file " + std::to_string(i) + " of " + name);
        writeFile(folder + "/empty", "");
        ASSERT_EQ(::symlink("f1", (folder + "/link").c_str()), 0);
        std::string chain = folder + "/chain";
        for (int depth = 0; depth < 7; ++depth) {
            makeFolders(chain);
            writeFile(chain + "/at" + std::to_string(depth), "level " + std::to_string(depth));
            makeFolders(chain + "/z" + std::to_string(depth));
            chain += "/c";
        }
    }
    const std::string wide = root + "/wide";
    makeFolders(wide);
    for (int i = 0; i < 1100; ++i)
        writeFile(wide + "/n" + std::to_string(i), i % 3 == 0 ? "" : "wide " + std::to_string(i));
    for (const char* name : {"n5a", "n500a", "n999a"}) {
        makeFolders(wide + "/" + name);
        writeFile(wide + "/" + name + "/inside", name);
    }
    std::string large(3 * 1024 * 1024 / 2, 'x');
    for (std::size_t i = 0; i < large.size(); i += 97)
        large[i] = static_cast<char>('a' + i % 26);
    writeFile(root + "/d2/large", large);
}

// Runs `argument` with this thread (and so the helper it starts) on one processor.
ProcessResult onOneProcessor(const std::string& argument) {
    cpu_set_t all;
    CPU_ZERO(&all);
    EXPECT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    ProcessResult run = runZipFuncs(argument);
    EXPECT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    return run;
}

TEST(EntryOrder, IsDepthFirstInNameOrderAndTheSameOnOneProcessorAndOnAll) {
    TempDir temp;
    makeOrderTree(temp / "Tree");
    // Reading the files once sets the times of access the later runs store.
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "Tree", temp / "first.zip")).exitCode, kDone);

    const ProcessResult all = runZipFuncs(argumentFor("zip", temp / "Tree", temp / "all.zip"));
    ASSERT_EQ(all.exitCode, kDone) << all.err;
    const ProcessResult again = runZipFuncs(argumentFor("zip", temp / "Tree", temp / "again.zip"));
    ASSERT_EQ(again.exitCode, kDone) << again.err;
    const ProcessResult one = onOneProcessor(argumentFor("zip", temp / "Tree", temp / "one.zip"));
    ASSERT_EQ(one.exitCode, kDone) << one.err;

    std::vector<std::string> expected;
    expectedOrder(temp / "Tree", "Tree", expected);
    ASSERT_GT(expected.size(), 1300u);
    EXPECT_EQ(entryNamesInOrder(temp / "all.zip"), expected);
    const std::string bytes = readFile(temp / "all.zip");
    EXPECT_TRUE(bytes == readFile(temp / "again.zip")) << "two runs on every processor differ";
    EXPECT_TRUE(bytes == readFile(temp / "one.zip")) << "a run on one processor differs";
}

} // namespace
} // namespace tessaline::test::zipfuncs
