// Zip64 in what the helper writes: more than 65,535 entries, and entries and a
// central directory past 4 GiB, read by unzip, 7-Zip, bsdtar and the helper.
// The offsets past 4 GiB come from a small archive with a hole after its
// first entry (ZIPFUNCS_TEST_HOLE_AFTER_FIRST_ENTRY), so the file really is
// that long but costs no disk and no time to read.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace tessaline::test::zipfuncs {
namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::uint32_t kFull32 = 0xffffffff;

std::string sevenZip() { return findTool({"7zz", "7z", "7za"}); }

std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

// The end records at the end of an archive without a comment: the classic
// one's fields, and the Zip64 one's when its locator stands before it.
struct EndRecords {
    std::uint64_t fileSize = 0;
    std::uint32_t entries = 0; // the 16-bit count
    std::uint32_t directoryOffset = 0;
    bool zip64 = false;
    std::uint64_t zip64Entries = 0;
    std::uint64_t zip64DirectoryOffset = 0;
};

EndRecords endRecordsOf(const std::string& path) {
    EndRecords records;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct stat info {};
    ::fstat(fd, &info);
    records.fileSize = static_cast<std::uint64_t>(info.st_size);
    unsigned char tail[56 + 20 + 22] = {};
    const bool read = records.fileSize >= sizeof tail &&
                      ::pread(fd, tail, sizeof tail, static_cast<off_t>(records.fileSize - sizeof tail)) ==
                          static_cast<ssize_t>(sizeof tail);
    ::close(fd);
    if (!read) throw std::runtime_error("cannot read the end of " + path);
    const unsigned char* end = tail + 76;
    const unsigned char* locator = tail + 56;
    const unsigned char* end64 = tail;
    if (le(end, 4) != 0x06054b50) throw std::runtime_error("no end record at the end of " + path);
    records.entries = static_cast<std::uint32_t>(le(end + 10, 2));
    records.directoryOffset = static_cast<std::uint32_t>(le(end + 16, 4));
    records.zip64 = le(locator, 4) == 0x07064b50 && le(end64, 4) == 0x06064b50 &&
                    le(locator + 8, 8) == records.fileSize - sizeof tail;
    if (records.zip64) {
        records.zip64Entries = le(end64 + 32, 8);
        records.zip64DirectoryOffset = le(end64 + 48, 8);
    }
    return records;
}

std::size_t lineCount(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text)
        lines += c == '\n';
    return lines;
}

// The value after "Label: " on a line of 7-Zip's summary, or -1.
long long summaryValue(const std::string& output, const std::string& label) {
    const auto at = output.find("\n" + label + ": ");
    if (at == std::string::npos) return -1;
    return std::stoll(output.substr(at + label.size() + 3));
}

// A tree as snapshot() gives it, but reading only the files that hold
// something: tens of thousands of empty ones cost an open each otherwise.
Tree shapeOf(const std::string& root) {
    Tree tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        struct stat info {};
        if (::lstat(item.path().c_str(), &info) != 0) throw std::runtime_error("cannot lstat " + item.path().string());
        Item shape{S_ISDIR(info.st_mode)   ? 'd'
                   : S_ISREG(info.st_mode) ? 'f'
                                           : '?',
                   info.st_mode & 07777u,
                   info.st_mtim.tv_sec,
                   {}};
        if (shape.kind == 'f' && info.st_size > 0) shape.content = readFile(item.path());
        tree[item.path().string().substr(root.size())] = std::move(shape);
    }
    return tree;
}

void createEmptyFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::close(fd) != 0) throw std::runtime_error("cannot create " + path);
}

// 80 folders of 820 files, a few of them not empty: 65,681 entries in all.
TEST(Zip64, MoreThan65535EntriesAreCountedInTheZip64EndRecordAndReadByEveryReader) {
    constexpr int kFolders = 80;
    constexpr int kFilesPerFolder = 820;
    constexpr std::uint64_t kEntries = 1 + kFolders + kFolders * kFilesPerFolder;
    TempDir temp;
    makeFolders(temp / "Many");
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string name = temp / ("Many/" + std::to_string(folder));
        makeFolders(name);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const std::string path = name + "/" + std::to_string(file);
            if (file % 200 == 0)
                writeFile(path, "file " + std::to_string(file) + " of folder " + std::to_string(folder) + "\n");
            else
                createEmptyFile(path);
        }
    }
    const auto made = runZipFuncs(argumentFor("zip", temp / "Many", temp / "Many.zip"));
    ASSERT_EQ(made.exitCode, kDone) << made.err;

    const EndRecords records = endRecordsOf(temp / "Many.zip");
    EXPECT_EQ(records.entries, 0xffffu) << "the 16-bit count says: see the Zip64 record";
    ASSERT_TRUE(records.zip64);
    EXPECT_EQ(records.zip64Entries, kEntries);

    const auto tested = runProgram({"unzip", "-tq", temp / "Many.zip"});
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
    const auto totals = runProgram({"zipinfo", "-t", temp / "Many.zip"});
    EXPECT_EQ(totals.exitCode, 0) << totals.err;
    EXPECT_EQ(totals.out.rfind(std::to_string(kEntries) + " files,", 0), 0u) << totals.out;
    const auto bySevenZip = runProgram({sevenZip(), "t", temp / "Many.zip"});
    EXPECT_EQ(bySevenZip.exitCode, 0) << bySevenZip.out;
    EXPECT_EQ(summaryValue(bySevenZip.out, "Files"), kFolders * kFilesPerFolder) << bySevenZip.out;
    EXPECT_EQ(summaryValue(bySevenZip.out, "Folders"), kFolders + 1) << bySevenZip.out;
    const auto listed = runProgram({"bsdtar", "-tf", temp / "Many.zip"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(lineCount(listed.out), kEntries);

    const auto expanded = runZipFuncs(expandArgumentFor("unzip", temp / "Many.zip", temp / "out"));
    ASSERT_EQ(expanded.exitCode, kDone) << expanded.err;
    EXPECT_TRUE(shapeOf(temp / "out/Many") == shapeOf(temp / "Many"));
}

struct FarCase {
    const char* label;
    const char* pack;
    const char* unpack;
    const char* password;
};

class EntriesPast4GiB : public ::testing::TestWithParam<FarCase> {};

// Every entry but the first, and the central directory, lie past 4 GiB: their
// offsets are in Zip64 fields, the directory's in the Zip64 end record. The
// larger files are written in parts, their headers completed in place there.
TEST_P(EntriesPast4GiB, AreFoundByEveryReader) {
    const FarCase& c = GetParam();
    const std::string password = c.password;
    TempDir temp;
    makeFolders(temp / "Far/sub");
    writeFile(temp / "Far/notes.txt", "notes\n");
    writeFile(temp / "Far/empty", "");
    writeFile(temp / "Far/sub/log.txt", text(2 * (1 << 20) + 300, 7));
    writeFile(temp / "Far/sub/noise.bin", noise((1 << 20) + 500000, 8));
    ASSERT_EQ(::symlink("sub/log.txt", (temp / "Far/link").c_str()), 0);
    const auto made = runProgram({"/bin/sh", scriptPath()},
                                 {"ZIPFUNCS_TEST_HOLE_AFTER_FIRST_ENTRY=" + std::to_string(kFourGiB + (1 << 29))},
                                 argumentFor(c.pack, temp / "Far", temp / "Far.zip", password));
    ASSERT_EQ(made.exitCode, kDone) << made.err;

    const EndRecords records = endRecordsOf(temp / "Far.zip");
    EXPECT_GT(records.fileSize, kFourGiB + (1 << 29));
    EXPECT_EQ(records.directoryOffset, kFull32);
    ASSERT_TRUE(records.zip64);
    EXPECT_GT(records.zip64DirectoryOffset, kFourGiB + (1 << 29));
    EXPECT_EQ(records.zip64Entries, 7u);

    const auto bySevenZip = runProgram({sevenZip(), "t", "-p" + password, temp / "Far.zip"});
    EXPECT_EQ(bySevenZip.exitCode, 0) << bySevenZip.out << bySevenZip.err;
    EXPECT_EQ(summaryValue(bySevenZip.out, "Files"), 5) << bySevenZip.out;
    if (password.empty()) { // this unzip reads no WinZip AES
        const auto tested = runProgram({"unzip", "-tq", temp / "Far.zip"});
        EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    }
    const auto totals = runProgram({"zipinfo", "-t", temp / "Far.zip"});
    EXPECT_EQ(totals.out.rfind("7 files,", 0), 0u) << totals.out << totals.err;
    makeFolders(temp / "by-bsdtar");
    std::vector<std::string> bsdtar{"bsdtar", "-xf", temp / "Far.zip", "-C", temp / "by-bsdtar"};
    if (!password.empty()) bsdtar.insert(bsdtar.end(), {"--passphrase", password});
    const auto extracted = runProgram(bsdtar);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_TRUE(snapshot(temp / "by-bsdtar/Far") == snapshot(temp / "Far"));

    const auto expanded = runZipFuncs(expandArgumentFor(c.unpack, temp / "Far.zip", temp / "ours", password));
    ASSERT_EQ(expanded.exitCode, kDone) << expanded.err;
    EXPECT_TRUE(snapshot(temp / "ours/Far") == snapshot(temp / "Far"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EntriesPast4GiB,
                         ::testing::Values(FarCase{"Plain", "zip", "unzip", ""},
                                           FarCase{"Encrypted", "zipencrypt", "unzipdecrypt", "far|pass 'word'"}),
                         [](const auto& param) { return std::string(param.param.label); });

} // namespace
} // namespace tessaline::test::zipfuncs
