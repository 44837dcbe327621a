// Files of many blocks, which the helper deflates on several threads and joins
// into one stream, read back by 7-Zip, unzip and the helper itself; WinZip AES
// entries of every key size read without libarchive's AES; replacing files
// that are already in the destination.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace tessaline::test::zipfuncs {
namespace {

// The space, bar and single quotes all mean something to a shell, so a step that passed the
// password on unquoted would change it and the encrypted cases would fail.
constexpr const char* kPassword = "large|pass 'word'";
constexpr std::size_t kMiB = 1 << 20;

std::string sevenZip() { return findTool({"7zz", "7z", "7za"}); }

// A failed stat gives -1, which lies below every real size and would satisfy an upper bound, so a
// caller first has to assert that the file was made.
off_t sizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Sizes are in bytes. The label becomes the end of the test's name, so it must be unique and hold
// only characters GoogleTest accepts there.
struct LargeCase {
    const char* label;
    std::size_t textSize;
    std::size_t noiseSize;
    bool encrypted;
};

class LargeEntries : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeEntries, AreOneStreamThatEveryReaderExpandsToTheSameBytes) {
    const LargeCase& c = GetParam();
    TempDir temp;
    makeFolders(temp / "Big");
    writeFile(temp / "Big/text.txt", text(c.textSize, 1));
    writeFile(temp / "Big/noise.bin", noise(c.noiseSize, 2));
    writeFile(temp / "Big/small.txt", text(5000, 3));
    const std::string password = c.encrypted ? kPassword : "";
    ASSERT_EQ(
        runZipFuncs(argumentFor(c.encrypted ? "zipencrypt" : "zip", temp / "Big", temp / "Big.zip", password)).exitCode,
        kDone);

    // The password is joined to its switch because 7-Zip takes no separate argument for it; no
    // shell is involved here, so its space and quotes need no escaping.
    const auto tested = runProgram({sevenZip(), "t", "-p" + password, temp / "Big.zip"});
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    // Info-ZIP's unzip cannot read WinZip AES entries, so only the plain archives go through it.
    if (!c.encrypted) {
        const auto unzipped = runProgram({"unzip", "-t", temp / "Big.zip"});
        EXPECT_EQ(unzipped.exitCode, 0) << unzipped.out;
    }
    makeFolders(temp / "by-7zip");
    // The x command keeps the stored paths, which puts the files below by-7zip/Big, and -y answers
    // any question so that the run cannot stop to wait for input.
    ASSERT_EQ(
        runProgram({sevenZip(), "x", "-y", "-p" + password, "-o" + (temp / "by-7zip"), temp / "Big.zip"}).exitCode, 0);
    EXPECT_EQ(readFile(temp / "by-7zip/Big/text.txt"), readFile(temp / "Big/text.txt"));
    EXPECT_EQ(readFile(temp / "by-7zip/Big/noise.bin"), readFile(temp / "Big/noise.bin"));

    ASSERT_EQ(runZipFuncs(
                  expandArgumentFor(c.encrypted ? "unzipdecrypt" : "unzip", temp / "Big.zip", temp / "ours", password))
                  .exitCode,
              kDone);
    // A snapshot also holds each item's kind and modification time, so this asks more than equal
    // contents and takes in small.txt as well.
    EXPECT_EQ(snapshot(temp / "ours/Big"), snapshot(temp / "Big"));
}

// The sizes are set around blocks of 1 MiB: 5 MiB + 123 ends in a partly filled sixth block, 2 MiB
// ends exactly on a boundary, and 1 MiB + 1 leaves a last block of a single byte.
INSTANTIATE_TEST_SUITE_P(Sizes, LargeEntries,
                         ::testing::Values(LargeCase{"ManyBlocks", 5 * kMiB + 123, 3 * kMiB + 7, false},
                                           LargeCase{"ManyBlocksEncrypted", 5 * kMiB + 123, 3 * kMiB + 7, true},
                                           LargeCase{"WholeBlocks", 2 * kMiB, 2 * kMiB, false},
                                           LargeCase{"WholeBlocksEncrypted", 2 * kMiB, 2 * kMiB, true},
                                           LargeCase{"OneByteIntoTheSecondBlock", kMiB + 1, kMiB + 1, true},
                                           // More blocks than are under way at once: their buffers are used again.
                                           LargeCase{"BuffersUsedAgain", 3 * kMiB, 40 * kMiB + 13, false},
                                           LargeCase{"BuffersUsedAgainEncrypted", 3 * kMiB, 40 * kMiB + 13, true}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(LargeText, DeflatesWithinTwoPercentOfZip) {
    TempDir temp;
    writeFile(temp / "log.txt", text(6 * kMiB, 4));
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "log.txt", temp / "ours.zip")).exitCode, kDone);
    // With -j zip stores the bare file name, so the temporary folder's path does not add to the
    // size compared.
    ASSERT_EQ(runProgram({"zip", "-q", "-j", temp / "zip.zip", temp / "log.txt"}).exitCode, 0);
    // The bound is relative: where zip needs 1,000,000 bytes, ours may take up to 1,020,000.
    EXPECT_LE(static_cast<double>(sizeOf(temp / "ours.zip")), 1.02 * static_cast<double>(sizeOf(temp / "zip.zip")));
}

// 7-Zip's WinZip AES entries of each key size, deflated over several blocks.
class SevenZipAes : public ::testing::TestWithParam<const char*> {};

TEST_P(SevenZipAes, IsExpandedAndAWrongPasswordRefused) {
    TempDir temp;
    makeFolders(temp / "Docs");
    writeFile(temp / "Docs/report.txt", text(3 * kMiB + 5, 5));
    // Five bytes are less than one 16-byte AES block, so this entry covers a lone partial block
    // beside the large one.
    writeFile(temp / "Docs/tiny.txt", "seven");
    ASSERT_EQ(runProgram({sevenZip(), "a", "-tzip", "-mx1", std::string("-mem=") + GetParam(),
                          "-p" + std::string(kPassword), temp / "docs.zip", temp / "Docs"})
                  .exitCode,
              0);
    ASSERT_EQ(runZipFuncs(expandArgumentFor("unzipdecrypt", temp / "docs.zip", temp / "out", kPassword)).exitCode,
              kDone);
    EXPECT_EQ(readFile(temp / "out/Docs/report.txt"), readFile(temp / "Docs/report.txt"));
    EXPECT_EQ(readFile(temp / "out/Docs/tiny.txt"), "seven");
    // The wrong password gets a destination of its own that does not exist yet, so the check below
    // shows that a refusal does not leave even the folder behind.
    EXPECT_EQ(runZipFuncs(expandArgumentFor("unzipdecrypt", temp / "docs.zip", temp / "wrong", "other")).exitCode,
              kWrongPasswordForUnzipDecrypt);
    EXPECT_FALSE(pathExists(temp / "wrong"));
}

// Each value serves twice, as the method in 7-Zip's -mem switch and as the test's name.
INSTANTIATE_TEST_SUITE_P(KeySizes, SevenZipAes, ::testing::Values("AES128", "AES192", "AES256"),
                         [](const auto& param) { return std::string(param.param); });

// A damaged block deep inside a large encrypted entry fails the expansion
// and leaves what the destination held untouched.
TEST(DamagedAesEntry, FailsAndLeavesTheOldFilesAsTheyWere) {
    TempDir temp;
    makeFolders(temp / "Docs");
    writeFile(temp / "Docs/a.txt", "first");
    // This entry makes up nearly all of the archive, so the archive's middle byte falls into its
    // encrypted data and not into a header or a.txt.
    writeFile(temp / "Docs/report.txt", text(4 * kMiB, 6));
    ASSERT_EQ(runZipFuncs(argumentFor("zipencrypt", temp / "Docs", temp / "docs.zip", kPassword)).exitCode, kDone);
    makeFolders(temp / "out/Docs");
    writeFile(temp / "out/Docs/a.txt", "old a");
    writeFile(temp / "out/Docs/report.txt", "old report");
    {
        std::string archive = readFile(temp / "docs.zip");
        // Flipping one bit always changes the byte, 0x41 becoming 0x61 for example, and keeps the
        // archive's length and every offset in it valid.
        archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x20);
        writeFile(temp / "docs.zip", archive);
    }
    EXPECT_EQ(runZipFuncs(expandArgumentFor("unzipdecrypt", temp / "docs.zip", temp / "out", kPassword)).exitCode,
              kDamagedInput);
    // The entry for a.txt is intact, yet it must not be replaced either: the expansion takes
    // effect as a whole or not at all.
    EXPECT_EQ(readFile(temp / "out/Docs/a.txt"), "old a");
    EXPECT_EQ(readFile(temp / "out/Docs/report.txt"), "old report");
    EXPECT_EQ(namesIn(temp / "out"), std::vector<std::string>{"Docs"});
}

// A replaced file is exchanged with the staged one: a hard link elsewhere
// keeps the old content, a link in the way is replaced and its target kept,
// and nothing of the staging is left.
TEST(ReplacedFiles, LeaveOtherLinksToTheOldFileAndNothingStaged) {
    TempDir temp;
    makeFolders(temp / "Docs");
    writeFile(temp / "Docs/linked.txt", "new linked");
    writeFile(temp / "Docs/was-link.txt", "new file");
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "Docs", temp / "docs.zip")).exitCode, kDone);
    makeFolders(temp / "out/Docs");
    writeFile(temp / "out/Docs/linked.txt", "old linked");
    // Both names now share one inode, so writing into the old file in place would show up in
    // elsewhere.txt too.
    ASSERT_EQ(::link((temp / "out/Docs/linked.txt").c_str(), (temp / "elsewhere.txt").c_str()), 0);
    writeFile(temp / "target.txt", "target");
    ASSERT_EQ(::symlink((temp / "target.txt").c_str(), (temp / "out/Docs/was-link.txt").c_str()), 0);

    ASSERT_EQ(runZipFuncs(expandArgumentFor("unzip", temp / "docs.zip", temp / "out")).exitCode, kDone);
    EXPECT_EQ(readFile(temp / "out/Docs/linked.txt"), "new linked");
    EXPECT_EQ(readFile(temp / "elsewhere.txt"), "old linked");
    // Reading follows links, so this would also hold if the expansion had written through the
    // link; the check of target.txt rules that out.
    EXPECT_EQ(readFile(temp / "out/Docs/was-link.txt"), "new file");
    EXPECT_EQ(readFile(temp / "target.txt"), "target");
    EXPECT_EQ(namesIn(temp / "out"), std::vector<std::string>{"Docs"});
    EXPECT_EQ(namesIn(temp / "out/Docs"), (std::vector<std::string>{"linked.txt", "was-link.txt"}));
}

} // namespace
} // namespace tessaline::test::zipfuncs
