// Interoperability with the standard tools from Debian: Info-ZIP's unzip and
// zip, bsdtar, 7-Zip and age read what the helper writes, and the helper reads
// what they write.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace tessaline::test::zipfuncs {
namespace {

// Holds the bar that separates the fields of the argument, besides spaces, quotes, a semicolon and
// a command substitution. It gets through only if the password is not split at the bar and no
// shell on the way expands it.
constexpr const char* kPassword = "in|ter op 'pass' ;$(x)";

// The program goes by different names depending on the package. An empty result means that none
// was found, which is how SetUp reads it.
std::string sevenZip() { return findTool({"7z", "7zz", "7za"}); }

class Interop : public ::testing::Test {
protected:
    // A missing tool is a failure here and not a skip, so a machine without the tools cannot pass
    // unnoticed. After a fatal failure in SetUp the body of the test does not run.
    void SetUp() override {
        for (const auto& tool : {"unzip", "zip", "bsdtar", "age"})
            ASSERT_FALSE(findTool({tool}).empty()) << tool << " is not installed";
        ASSERT_FALSE(sevenZip().empty()) << "7-Zip is not installed";
        makeSampleTree(temp / "Photos");
    }
    TempDir temp;
};

TEST_F(Interop, UnzipAndBsdtarReadOurZip) {
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "Photos", temp / "Photos.zip")).exitCode, kDone);
    // With -t, unzip reads every entry and checks its CRC without writing files, so a fault shows
    // before any comparison of trees.
    const auto tested = runProgram({"unzip", "-t", temp / "Photos.zip"});
    EXPECT_EQ(tested.exitCode, 0) << tested.out;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;

    const auto listed = runProgram({"bsdtar", "-tf", temp / "Photos.zip"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The newline belongs to the search: it makes the listed name end there, so a longer name with
    // the same beginning does not count.
    EXPECT_NE(listed.out.find("Photos/sub/data.bin\n"), std::string::npos) << listed.out;
    makeFolders(temp / "by-unzip");
    ASSERT_EQ(runProgram({"unzip", "-q", temp / "Photos.zip", "-d", temp / "by-unzip"}).exitCode, 0);
    // unzip gives links the time of their making; everything else is as stored.
    auto withoutLinkTimes = [](Tree tree) {
        // The tree was taken by value, so only a copy is altered. Both sides go through this,
        // which leaves kind and target of the links compared and only their times out of it.
        for (auto& [name, item] : tree)
            if (item.kind == 'l') item.modified = 0;
        return tree;
    };
    EXPECT_EQ(withoutLinkTimes(snapshot(temp / "by-unzip/Photos")), withoutLinkTimes(snapshot(temp / "Photos")));
}

TEST_F(Interop, SevenZipSeesAes256OnEveryFileOfOurProtectedZip) {
    ASSERT_EQ(runZipFuncs(argumentFor("zipencrypt", temp / "Photos", temp / "Photos.zip", kPassword)).exitCode, kDone);
    const auto listed = runProgram({sevenZip(), "l", "-slt", "-p" + std::string(kPassword), temp / "Photos.zip"});
    ASSERT_EQ(listed.exitCode, 0) << listed.out << listed.err;
    // Every entry that holds data is AES-256; folders, links and empty files hold none.
    std::map<std::string, std::string> methods;
    std::string path;
    std::size_t start = 0;
    // Goes through the listing line by line. A last line without a newline ends at the size of the
    // text; start then lies one past it, which ends the loop.
    while (start < listed.out.size()) {
        auto end = listed.out.find('\n', start);
        if (end == std::string::npos) end = listed.out.size();
        const std::string line = listed.out.substr(start, end - start);
        start = end + 1;
        // rfind from position 0 tests for a prefix without searching further. "Path = " has 7
        // characters and "Method = " has 9, which gives the offsets. The path comes before the
        // method of the same entry, so it is kept until that line arrives.
        if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
        if (line.rfind("Method = ", 0) == 0) methods[path] = line.substr(9);
    }
    for (const char* file : {"Photos/notes.txt", "Photos/run.sh", "Photos/sub/data.bin", "Photos/sub/photo.jpg",
                             "Photos/sub/deeper/ünïcødé ;'\" $(x) `y`.txt"})
        EXPECT_EQ(methods[file].substr(0, 7), "AES-256") << file << "\n" << listed.out;
    const auto tested = runProgram({sevenZip(), "t", "-p" + std::string(kPassword), temp / "Photos.zip"});
    EXPECT_EQ(tested.exitCode, 0) << tested.out;
    // Reading with the right password alone would also succeed if nothing were protected; this run
    // shows that the password matters.
    const auto refused = runProgram({sevenZip(), "t", "-pwrong", temp / "Photos.zip"});
    EXPECT_NE(refused.exitCode, 0);

    makeFolders(temp / "by-bsdtar");
    const auto extracted =
        runProgram({"bsdtar", "-xf", temp / "Photos.zip", "-C", temp / "by-bsdtar", "--passphrase", kPassword});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(snapshot(temp / "by-bsdtar/Photos"), snapshot(temp / "Photos"));
}

TEST_F(Interop, WeExpandWhatSevenZipAndZipMake) {
    // 7-Zip follows links when it packs (it encrypts them as data with -snl,
    // which libarchive does not read): give it a tree of files and folders.
    makeFolders(temp / "Plain/sub");
    writeFile(temp / "Plain/a.txt", "first file\n");
    writeFile(temp / "Plain/sub/b ünï.bin", std::string(100000, 'b') + "end");
    writeFile(temp / "Plain/sub/empty", "");
    // The times are set after all files exist, since adding a file to sub would move that folder's
    // time again.
    for (const char* path : {"/a.txt", "/sub/b ünï.bin", "/sub/empty", "/sub"})
        setModified(temp / ("Plain" + std::string(path)), 1400000000);
    const auto sevenMade = runProgram(
        {sevenZip(), "a", "-tzip", "-mem=AES256", "-p" + std::string(kPassword), temp / "seven.zip", temp / "Plain"});
    ASSERT_EQ(sevenMade.exitCode, 0) << sevenMade.out;
    const auto fromSeven =
        runZipFuncs(expandArgumentFor("unzipdecrypt", temp / "seven.zip", temp / "from-7z", kPassword));
    ASSERT_EQ(fromSeven.exitCode, kDone) << fromSeven.err;
    // An archive made by another tool must also give the wrong-password status and not the one for
    // damage, and no folder may be left.
    const auto wrong = runZipFuncs(expandArgumentFor("unzipdecrypt", temp / "seven.zip", temp / "wrong", "wrong"));
    EXPECT_EQ(wrong.exitCode, kWrongPasswordForUnzipDecrypt) << wrong.err;
    EXPECT_FALSE(pathExists(temp / "wrong"));
    auto expanded = snapshot(temp / "from-7z/Plain");
    auto original = snapshot(temp / "Plain");
    for (auto* tree : {&expanded, &original})
        for (auto& [name, item] : *tree)
            item.mode = 0; // 7-Zip on Linux keeps no modes in zip
    EXPECT_EQ(expanded, original);

    // The "sh" after the script text becomes $0, so the folder is $1 and the archive $2. The cd
    // makes the stored names begin with Photos instead of the temporary path, and -y stores links
    // as links, which the comparison of snapshots needs.
    const auto zipMade =
        runProgram({"sh", "-c", "cd \"$1\" && zip -qry \"$2\" Photos", "sh", temp.path(), "zipped.zip"});
    ASSERT_EQ(zipMade.exitCode, 0) << zipMade.err;
    const auto fromZip = runZipFuncs(expandArgumentFor("unzip", temp / "zipped.zip", temp / "from-zip"));
    ASSERT_EQ(fromZip.exitCode, kDone) << fromZip.err;
    EXPECT_EQ(snapshot(temp / "from-zip/Photos"), snapshot(temp / "Photos"));
}

std::string agePlainText() {
    std::string plain;
    // Gives the same 200000 bytes on each call, so a test can compare without keeping a copy. The
    // data fills three age chunks of 65536 bytes and leaves 3392 for a fourth. i * 31 alone would
    // repeat every 256 bytes; the shifted term adds one every 512, so byte 512 is 1 where byte 0
    // is 0.
    for (int i = 0; i < 200000; ++i)
        plain += static_cast<char>(i * 31 + (i >> 9));
    return plain;
}

TEST_F(Interop, AgeDecryptsOurFile) {
    const RealWorkFactor realWorkFactor; // the file as a user's call writes it
    writeFile(temp / "plain.bin", agePlainText());
    ASSERT_EQ(runZipFuncs(argumentFor("encrypt", temp / "plain.bin", temp / "ours.age", kPassword)).exitCode, kDone);
    const auto byAge = runAgeWithPassphrase({"-d", "-o", temp / "by-age.bin", temp / "ours.age"}, kPassword);
    ASSERT_EQ(byAge.exitCode, 0) << byAge.err;
    // Compared inside EXPECT_TRUE, a mismatch reports only that it is false, where EXPECT_EQ would
    // print both texts of 200000 bytes.
    EXPECT_TRUE(readFile(temp / "by-age.bin") == agePlainText());
}

TEST_F(Interop, WeDecryptAgesFile) {
    writeFile(temp / "plain.bin", agePlainText());
    const auto made = runAgeWithPassphrase({"-p", "-o", temp / "theirs.age", temp / "plain.bin"}, kPassword);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto ours = runZipFuncs(argumentFor("decrypt", temp / "theirs.age", temp / "by-us.bin", kPassword));
    ASSERT_EQ(ours.exitCode, kDone) << ours.err;
    EXPECT_TRUE(readFile(temp / "by-us.bin") == agePlainText());
    // The same file has just been opened with the right password, so only the password can be the
    // reason for this status.
    const auto wrong = runZipFuncs(argumentFor("decrypt", temp / "theirs.age", temp / "wrong.bin", "wrong"));
    EXPECT_EQ(wrong.exitCode, kWrongPasswordForDecrypt);
}

} // namespace
} // namespace tessaline::test::zipfuncs
