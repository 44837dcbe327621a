// Round trips through the real ZipFuncs.sh and helper: what goes in comes back
// byte for byte, with its folders, links, modes and modification times.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

namespace tessaline::test::zipfuncs {
namespace {

// Bars, both kinds of quote, a semicolon, a command substitution, backquotes, a line feed and a
// non-ASCII letter: the password has to cross the script as one piece of data, neither split nor
// evaluated.
constexpr const char* kPassword = "p a|s's\"w;o$(rd)`x`\nünï|";

// The two verbs of a case must belong together: what `pack` makes, `unpack` has to open with the
// same password. An empty password goes with the plain pair.
struct ZipRoundTrip {
    const char* name;
    const char* pack;
    const char* unpack;
    const char* password;
};

class FolderRoundTrip : public ::testing::TestWithParam<ZipRoundTrip> {};

TEST_P(FolderRoundTrip, GivesBackTheSameTree) {
    const auto& trip = GetParam();
    TempDir temp;
    makeSampleTree(temp / "Photos");
    const auto packed = runZipFuncs(argumentFor(trip.pack, temp / "Photos", temp / "Photos.zip", trip.password));
    // A failed run ends the test here, with the helper's own message, because the steps below need
    // the archive.
    ASSERT_EQ(packed.exitCode, kDone) << packed.err;

    const auto unpacked = runZipFuncs(expandArgumentFor(trip.unpack, temp / "Photos.zip", temp / "out", trip.password));
    ASSERT_EQ(unpacked.exitCode, kDone) << unpacked.err;
    EXPECT_EQ(namesIn(temp / "out"), std::vector<std::string>{"Photos"}) << "the folder comes back under its own name";
    // The two trees have different roots, yet compare equal because a snapshot names its items
    // relative to the root it is given.
    EXPECT_EQ(snapshot(temp / "out/Photos"), snapshot(temp / "Photos"));
}

INSTANTIATE_TEST_SUITE_P(Zip, FolderRoundTrip,
                         ::testing::Values(ZipRoundTrip{"plain", "zip", "unzip", ""},
                                           ZipRoundTrip{"protected", "zipencrypt", "unzipdecrypt", kPassword}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Names that a shell would take apart, in the folder, the source and the archive.
struct OddName {
    // The label names the test case, since GoogleTest takes only ASCII letters, digits and
    // underscores there, which the odd names themselves would break.
    const char* label;
    const char* name;
};

class OddNames : public ::testing::TestWithParam<OddName> {};

TEST_P(OddNames, SurviveCompressingAndExpanding) {
    const std::string name = GetParam().name;
    TempDir temp;
    makeFolders(temp / (name + " folder"));
    // For "a b  c" this is "a b  c folder/a b  c.txt": the odd name stands both in the middle of
    // the path and at its end.
    const std::string source = temp / (name + " folder/" + name + ".txt");
    writeFile(source, "content of " + name);
    // The archive lands beside its source, so the output path is as odd as the input path.
    const std::string archive = temp / (name + " folder/" + name + ".zip");
    const auto packed = runZipFuncs(argumentFor("zip", source, archive));
    ASSERT_EQ(packed.exitCode, kDone) << packed.err;
    const auto unpacked = runZipFuncs(expandArgumentFor("unzip", archive, temp / (name + " out")));
    ASSERT_EQ(unpacked.exitCode, kDone) << unpacked.err;
    // A single file is stored under its last path component alone, so it appears directly in the
    // output folder, without the folder it came from.
    EXPECT_EQ(readFile(temp / (name + " out/" + name + ".txt")), "content of " + name);
}

// Each name breaks in its own way if it goes unquoted: the two spaces in "a b  c" would shrink to
// one when split and joined again, and "a;rm -rf x" would end one command and begin another.
INSTANTIATE_TEST_SUITE_P(Paths, OddNames,
                         ::testing::Values(OddName{"spaces", "a b  c"}, OddName{"quotes", "it's \"quoted\""},
                                           OddName{"semicolon", "a;rm -rf x"}, OddName{"command", "$(touch pwned)"},
                                           OddName{"backquotes", "`touch pwned`"}, OddName{"lineFeed", "two\nlines"},
                                           OddName{"nonAscii", "Ärger über Äpfel ✓"}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

// The payload is cut in 64 KiB chunks, which are sealed 64 at a time: sizes
// at the edges of both.
struct PayloadSize {
    const char* label;
    std::size_t size;
};

class AgeRoundTrip : public ::testing::TestWithParam<PayloadSize> {};

TEST_P(AgeRoundTrip, GivesBackTheSameBytes) {
    const std::size_t size = GetParam().size;
    TempDir temp;
    std::string plain;
    plain.reserve(size);
    // The byte depends on its position: 0 at i = 0, and 2654435761 >> 13 = 324027, whose low byte
    // is 187, at i = 1. Neighbouring 64 KiB chunks therefore differ, and swapping or repeating one
    // shows in the comparison. For size 0 the loop does not run and the input is an empty file.
    for (std::size_t i = 0; i < size; ++i)
        plain += static_cast<char>((i * 2654435761u) >> 13);
    writeFile(temp / "in.bin", plain);
    const auto sealed = runZipFuncs(argumentFor("encrypt", temp / "in.bin", temp / "in.age", kPassword));
    ASSERT_EQ(sealed.exitCode, kDone) << sealed.err;
    const auto opened = runZipFuncs(argumentFor("decrypt", temp / "in.age", temp / "out.bin", kPassword));
    ASSERT_EQ(opened.exitCode, kDone) << opened.err;
    // Compared as a bool, so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(readFile(temp / "out.bin") == plain);
}

// 65537 bytes are one full chunk and one of a single byte. 64 * 65536 = 4194304 bytes fill a batch
// with nothing left over, and 65 * 65536 + 1 = 4259841 bytes make 66 chunks: 64 in the first
// batch, then a full one and a single byte in the second.
INSTANTIATE_TEST_SUITE_P(Sizes, AgeRoundTrip,
                         ::testing::Values(PayloadSize{"empty", 0}, PayloadSize{"oneChunkAndAByte", 65537},
                                           PayloadSize{"oneBatchExactly", 64 * 65536},
                                           PayloadSize{"oneBatchAndAChunkAndAByte", 65 * 65536 + 1}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

TEST(AgeOddInput, TakesOddPathsAndAPasswordWithBars) {
    TempDir temp;
    const std::string odd = "we ird 'q\" ;$(echo x) `y` \nünï";
    makeFolders(temp / odd);
    writeFile(temp / (odd + "/" + odd + ".txt"), "secret text");
    const auto sealed = runZipFuncs(
        argumentFor("encrypt", temp / (odd + "/" + odd + ".txt"), temp / (odd + "/" + odd + ".age"), kPassword));
    ASSERT_EQ(sealed.exitCode, kDone) << sealed.err;
    // A round trip alone would also pass if both verbs merely copied the file, so the sealed file
    // is searched for the plain text.
    EXPECT_EQ(readFile(temp / (odd + "/" + odd + ".age")).find("secret text"), std::string::npos);
    const auto opened =
        runZipFuncs(argumentFor("decrypt", temp / (odd + "/" + odd + ".age"), temp / (odd + "/back.txt"), kPassword));
    ASSERT_EQ(opened.exitCode, kDone) << opened.err;
    EXPECT_EQ(readFile(temp / (odd + "/back.txt")), "secret text");
}

TEST(ZipOfAFile, HoldsTheFileUnderItsNameAndReplacesAnOlderArchive) {
    TempDir temp;
    writeFile(temp / "report.pdf", "%PDF pretend");
    // A fixed time far in the past: a file that merely got the time of its expansion could not
    // match it.
    setModified(temp / "report.pdf", 1234567890);
    // The target exists and is no archive, so packing cannot succeed by adding to it; it has to
    // put a new file in its place.
    writeFile(temp / "report.zip", "an older archive that is not even a zip");
    const auto packed = runZipFuncs(argumentFor("zip", temp / "report.pdf", temp / "report.zip"));
    ASSERT_EQ(packed.exitCode, kDone) << packed.err;
    const auto unpacked = runZipFuncs(expandArgumentFor("unzip", temp / "report.zip", temp / "out"));
    ASSERT_EQ(unpacked.exitCode, kDone) << unpacked.err;
    EXPECT_EQ(namesIn(temp / "out"), std::vector<std::string>{"report.pdf"});
    // The snapshot of the whole temporary folder also holds the archive and the output, so only
    // the one item is picked from it.
    EXPECT_EQ(snapshot(temp / "out")["/report.pdf"], snapshot(temp.path())["/report.pdf"]);
}

// 65,535 entries fill the end record's 16-bit count exactly (0xffff) without
// needing Zip64 records; the AE-2 rewrite must still find the directory.
TEST(ProtectedZip, OfExactly65535EntriesIsMadeAndOpens) {
    TempDir temp;
    makeFolders(temp / "Tree");
    writeFile(temp / "Tree/data.txt", "more than twenty bytes of secret text");
    // 65,533 empty files, data.txt and the folder Tree itself make 65,535 entries. One more or one
    // fewer would miss the edge this test is about.
    for (int i = 0; i < 65533; ++i)
        writeFile(temp / ("Tree/" + std::to_string(i)), "");
    const auto packed = runZipFuncs(argumentFor("zipencrypt", temp / "Tree", temp / "Tree.zip", "pw"));
    ASSERT_EQ(packed.exitCode, kDone) << packed.err;
    // Expanding 65,535 items takes seconds; bsdtar opens the one entry that holds data.
    const auto opened = runProgram({"bsdtar", "-xOf", temp / "Tree.zip", "--passphrase", "pw", "Tree/data.txt"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err;
    EXPECT_EQ(opened.out, "more than twenty bytes of secret text");
}

TEST(Expanding, MergesIntoAFolderThatIsThereAndReplacesItsFiles) {
    TempDir temp;
    makeSampleTree(temp / "Photos");
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "Photos", temp / "Photos.zip")).exitCode, kDone);
    // The output folder is prepared with one file that the archive also holds, notes.txt, and two
    // that it does not, one inside the merged folder and one beside it. Only the first may change.
    makeFolders(temp / "out/Photos/sub");
    writeFile(temp / "out/Photos/notes.txt", "older notes");
    writeFile(temp / "out/Photos/sub/mine.txt", "kept");
    writeFile(temp / "out/beside.txt", "kept too");
    const auto unpacked = runZipFuncs(expandArgumentFor("unzip", temp / "Photos.zip", temp / "out"));
    ASSERT_EQ(unpacked.exitCode, kDone) << unpacked.err;
    EXPECT_EQ(readFile(temp / "out/Photos/notes.txt"), "some notes\n");
    EXPECT_EQ(readFile(temp / "out/Photos/sub/mine.txt"), "kept");
    EXPECT_EQ(readFile(temp / "out/beside.txt"), "kept too");
    // The list is compared whole, so anything left over beside the two names fails it. Capitals
    // come first in it, as in byte order.
    EXPECT_EQ(namesIn(temp / "out"), (std::vector<std::string>{"Photos", "beside.txt"})) << "no staging folder is left";
}

} // namespace
} // namespace tessaline::test::zipfuncs
