// Failures through the real ZipFuncs.sh and helper: each has its own status,
// only a wrong password gives 1 (decrypt) or 82 (unzipdecrypt), and no failure
// leaves an output, a partial file or a write outside the destination.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

namespace tessaline::test::zipfuncs {
namespace {

// Nothing but these names in the folder: no output, no temporary file.
#define EXPECT_ONLY(folder, ...) EXPECT_EQ(namesIn(folder), (std::vector<std::string>{__VA_ARGS__}))

// Flipping one bit with XOR always changes the byte and keeps the length, so no size in the file
// stops matching. The ASSERT leaves only this function, which must return void for that; the
// calling test is marked as failed but goes on.
void flipByteAt(const std::string& path, std::size_t offset) {
    std::string bytes = readFile(path);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x40);
    writeFile(path, bytes);
}

TEST(WrongPassword, AfterDecryptIsStatusOneAndWritesNothing) {
    TempDir temp;
    writeFile(temp / "plain.txt", "secret");
    ASSERT_EQ(runZipFuncs(argumentFor("encrypt", temp / "plain.txt", temp / "plain.age", "right")).exitCode, kDone);
    // The file is intact and only the password differs, so the status must be the one kept for
    // that and not the one for damage. The listing below then shows that neither out.txt nor a
    // temporary file stayed behind.
    const auto opened = runZipFuncs(argumentFor("decrypt", temp / "plain.age", temp / "out.txt", "wrong"));
    EXPECT_EQ(opened.exitCode, kWrongPasswordForDecrypt) << opened.err;
    EXPECT_ONLY(temp.path(), "plain.age", "plain.txt");
}

TEST(WrongPassword, AfterUnzipDecryptIsStatus82AndMakesNoFolder) {
    TempDir temp;
    makeSampleTree(temp / "Photos");
    ASSERT_EQ(runZipFuncs(argumentFor("zipencrypt", temp / "Photos", temp / "Photos.zip", "right")).exitCode, kDone);
    // The destination does not exist yet. The password has to be found wrong before the folder is
    // made, or it has to be removed again, since the listing allows only the source and the
    // archive.
    const auto opened = runZipFuncs(expandArgumentFor("unzipdecrypt", temp / "Photos.zip", temp / "out", "wrong"));
    EXPECT_EQ(opened.exitCode, kWrongPasswordForUnzipDecrypt) << opened.err;
    EXPECT_ONLY(temp.path(), "Photos", "Photos.zip");
    // Without a password there is nothing that could be wrong, so the same archive gives a third
    // status here. A caller can tell "ask for a password" from "ask again".
    const auto unprotected = runZipFuncs(expandArgumentFor("unzip", temp / "Photos.zip", temp / "out"));
    EXPECT_EQ(unprotected.exitCode, kPasswordNeeded) << "\"unzip\" of a protected archive is not a wrong password";
}

// One argument, the way the script receives it, and the status it must end with. The label becomes
// part of the test's name, so it has to be unique and may hold only letters, digits and
// underscores.
struct StatusCase {
    const char* label;
    std::string argument; // "@" stands for the test's temporary folder
    int status;
};

class Statuses : public ::testing::TestWithParam<StatusCase> {};

// Each failure has its own status, and after decrypt and unzipdecrypt none of
// them is the wrong-password one.
TEST_P(Statuses, AreTheDocumentedOnes) {
    TempDir temp;
    writeFile(temp / "file.txt", "text");
    writeFile(temp / "empty", "");
    writeFile(temp / "notzip.zip", "this is no archive at all, just text that goes on for a while");
    writeFile(temp / "notage.age", "age-encryption.org/v2\nsomething else\n");
    std::string argument = GetParam().argument;
    // Every "@" is replaced, as an argument can name the folder twice: with /tmp/t as the folder,
    // "zip|@/|@/|file.txt|file.zip" becomes "zip|/tmp/t/|/tmp/t/|file.txt|file.zip".
    for (auto at = argument.find('@'); at != std::string::npos; at = argument.find('@', at))
        argument.replace(at, 1, temp.path());
    const auto run = runZipFuncs(argument);
    EXPECT_EQ(run.exitCode, GetParam().status) << run.err;
    EXPECT_FALSE(run.err.empty()) << "the helper says why on standard error";
    // These are the four files made above, so a half-made output or a destination folder would
    // show up as an extra name, whichever case is running.
    EXPECT_ONLY(temp.path(), "empty", "file.txt", "notage.age", "notzip.zip");
}

// The fields are verb, source folder, destination folder, source name and output name, then a
// password for the verbs that need one; expansions carry the word "expand" in place of an output
// name. A bar inside a path of zip therefore makes one field too many, and a left-out name one too
// few.
INSTANTIATE_TEST_SUITE_P(
    Helper, Statuses,
    ::testing::Values(
        StatusCase{"unknownVerb", "compress|@/|@/|file.txt|file.zip", kBadArgument},
        StatusCase{"tooFewFields", "zip|@/|@/|file.txt", kBadArgument},
        StatusCase{"barInAPathOfZip", "zip|@/|@/|file|.txt|file.zip", kBadArgument},
        StatusCase{"relativeFolder", "zip|tmp/|@/|file.txt|file.zip", kBadArgument},
        StatusCase{"nameWithSlash", "encrypt|@/|@/|file.txt|a/b.age|pw", kBadArgument},
        StatusCase{"emptyPassword", "decrypt|@/|@/|file.txt|out.txt|", kBadArgument},
        StatusCase{"expandWithoutExpandWord", "unzip|@/|@/out/|notzip.zip|out", kBadArgument},
        StatusCase{"missingSourceOfZip", "zip|@/|@/|gone.txt|gone.zip", kSourceUnreadable},
        StatusCase{"missingSourceOfDecrypt", "decrypt|@/|@/|gone.age|gone.txt|pw", kSourceUnreadable},
        StatusCase{"missingArchiveOfUnzipDecrypt", "unzipdecrypt|@/|@/out/|gone.zip|expand|pw", kSourceUnreadable},
        StatusCase{"missingDestinationFolderOfZip", "zip|@/|@/nowhere/|file.txt|file.zip", kOutputUncreatable},
        StatusCase{"missingDestinationFolderOfEncrypt", "encrypt|@/|@/nowhere/|file.txt|f.age|pw", kOutputUncreatable},
        StatusCase{"textAsAZip", "unzip|@/|@/out/|notzip.zip|expand", kNotOurFormat},
        StatusCase{"emptyFileAsAZip", "unzipdecrypt|@/|@/out/|empty|expand|pw", kNotOurFormat},
        StatusCase{"textAsAnAgeFile", "decrypt|@/|@/|file.txt|out.txt|pw", kNotOurFormat},
        StatusCase{"otherVersionAsAnAgeFile", "decrypt|@/|@/|notage.age|out.txt|pw", kNotOurFormat},
        StatusCase{"emptyFileAsAnAgeFile", "decrypt|@/|@/|empty|out.txt|pw", kNotOurFormat}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// A named pipe with no writer blocks whoever opens it for reading: the helper
// must refuse it as a source of the wrong kind, not wait for a writer forever.
TEST(PipeAsSource, IsRefusedAtOnceByEveryVerb) {
    TempDir temp;
    ASSERT_EQ(runProgram({"mkfifo", temp / "pipe.zip"}).exitCode, 0);
    // Each of these verbs opens its source for reading, which is where the wait would happen. The
    // pipe bears the name pipe.zip throughout, so a refusal has to come from the kind of file and
    // not from its ending.
    for (const std::string& argument : {argumentFor("zip", temp / "pipe.zip", temp / "out.zip"),
                                        argumentFor("encrypt", temp / "pipe.zip", temp / "out.age", "pw"),
                                        argumentFor("decrypt", temp / "pipe.zip", temp / "out.txt", "pw"),
                                        expandArgumentFor("unzip", temp / "pipe.zip", temp / "out")}) {
        SCOPED_TRACE(argument);
        // timeout answers 124 when the helper is still waiting.
        const auto run = runProgram({"timeout", "20", "/bin/sh", scriptPath()}, {}, argument);
        EXPECT_EQ(run.exitCode, kSourceUnreadable) << run.err;
        EXPECT_ONLY(temp.path(), "pipe.zip");
    }
}

TEST(TamperedZip, FailsItsCheckAndLeavesNoOutput) {
    TempDir temp;
    // The archive must stay longer than 100000 bytes for the flips below to land inside the stored
    // data. Content that compresses well would shrink it, and flipByteAt would then fail on its
    // range check.
    writeFile(temp / "data.bin", noise(200000, 9));
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "data.bin", temp / "plain.zip")).exitCode, kDone);
    ASSERT_EQ(runZipFuncs(argumentFor("zipencrypt", temp / "data.bin", temp / "locked.zip", "pw")).exitCode, kDone);
    flipByteAt(temp / "plain.zip", 100000);
    flipByteAt(temp / "locked.zip", 100000);

    // The second call uses the right password, so the damage must be reported as damage and not as
    // 82. In both calls the fault lies about half way in, after much of the file could already
    // have been written, and still no out folder may remain.
    EXPECT_EQ(runZipFuncs(expandArgumentFor("unzip", temp / "plain.zip", temp / "out")).exitCode, kDamagedInput);
    EXPECT_EQ(runZipFuncs(expandArgumentFor("unzipdecrypt", temp / "locked.zip", temp / "out", "pw")).exitCode,
              kDamagedInput);
    EXPECT_ONLY(temp.path(), "data.bin", "locked.zip", "plain.zip");
}

// Ways to spoil an age file, applied to a good one of 150,000 bytes.
struct AgeFault {
    const char* label;
    // Takes the good file and the offset of the first byte after its header, and returns the
    // spoilt copy. It is a plain function pointer, so the lambdas given for it cannot capture
    // anything.
    std::string (*spoil)(const std::string& sealed, std::size_t payloadStart);
    int status;
};

class SpoiltAgeFile : public ::testing::TestWithParam<AgeFault> {};

TEST_P(SpoiltAgeFile, IsDamagedNotAWrongPasswordAndGivesNoOutput) {
    TempDir temp;
    writeFile(temp / "data.bin", noise(150000, 9));
    ASSERT_EQ(runZipFuncs(argumentFor("encrypt", temp / "data.bin", temp / "data.age", "pw")).exitCode, kDone);
    const std::string sealed = readFile(temp / "data.age");
    // The header ends with the line that starts with "---". The inner search finds the newline
    // before that line, the + 1 steps over it so that the outer search finds the newline that ends
    // the line, and the last + 1 gives the first payload byte. With the first newline at 150 and a
    // line of 47 characters, the second is at 198 and the payload starts at 199.
    const std::size_t payloadStart = sealed.find('\n', sealed.find("\n---") + 1) + 1;
    writeFile(temp / "bad.age", GetParam().spoil(sealed, payloadStart));
    const auto opened = runZipFuncs(argumentFor("decrypt", temp / "bad.age", temp / "back.bin", "pw"));
    EXPECT_EQ(opened.exitCode, GetParam().status) << opened.err;
    EXPECT_ONLY(temp.path(), "bad.age", "data.age", "data.bin");
}

// An age payload is a 16-byte nonce followed by chunks of 65536 bytes, each with a 16-byte tag, so
// a full chunk takes 65552 bytes. The 150,000 bytes make two full chunks and one of 18928. The cut
// at a chunk boundary keeps 16 + 65552 bytes: the chunk left over is whole, and only the missing
// mark of a last chunk shows that the file was cut.
constexpr std::size_t kSealedChunk = 65536 + 16;

INSTANTIATE_TEST_SUITE_P(
    Faults, SpoiltAgeFile,
    ::testing::Values(
        AgeFault{"macChanged",
                 [](const std::string& s, std::size_t start) {
                     std::string b = s;
                     // The byte at start - 1 is the newline, so start - 10 lies within the MAC
                     // text before it. Swapping A and B always changes the character and keeps it
                     // valid base64, so the MAC is still readable and fails only when it is
                     // compared.
                     b[start - 10] = b[start - 10] == 'A' ? 'B' : 'A';
                     return b;
                 },
                 kDamagedInput},
        AgeFault{"cutInsideTheHeader", [](const std::string& s, std::size_t start) { return s.substr(0, start - 20); },
                 kDamagedInput},
        AgeFault{"cutAfterTheHeader", [](const std::string& s, std::size_t start) { return s.substr(0, start); },
                 kDamagedInput},
        AgeFault{"cutAtAChunkBoundary",
                 [](const std::string& s, std::size_t start) { return s.substr(0, start + 16 + kSealedChunk); },
                 kDamagedInput},
        AgeFault{"aByteTooMany", [](const std::string& s, std::size_t) { return s + "x"; }, kDamagedInput},
        AgeFault{"payloadByteChanged",
                 [](const std::string& s, std::size_t start) {
                     std::string b = s;
                     // Behind the 16-byte nonce this is byte 99984 of the chunks, and 99984 -
                     // 65552 is 34432, so the change falls in the second chunk. The first one
                     // still opens, which means that good data may already have been written when
                     // the fault is found and has to be removed.
                     b[start + 100000] ^= 1;
                     return b;
                 },
                 kDamagedInput},
        AgeFault{"workFactorAbove22", [](const std::string& s, std::size_t) { return withWorkFactor(s, "23"); },
                 kUnsupportedInput}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// A verb to run under the size limit, with the kind of input it needs. An empty string means that
// it reads the noise file itself.
struct LimitedRun {
    const char* verb;
    const char* prepared; // what the run reads: "", "zip" or "age"
};

class FileSizeLimit : public ::testing::TestWithParam<LimitedRun> {};

// Under RLIMIT_FSIZE (prlimit --fsize) the output passes the limit half way.
TEST_P(FileSizeLimit, StopsTheVerbWithStatus74AndNoPartialFile) {
    TempDir temp;
    // Input and output live in separate folders, so the final check can ask for a folder with
    // nothing in it at all.
    makeFolders(temp / "in");
    makeFolders(temp / "limited");
    writeFile(temp / "in/noise.bin", noise(3'000'000, 9));
    const std::string verb = GetParam().verb;
    const std::string prepared = GetParam().prepared;
    // The input is prepared in a run of its own without the limit, because under the limit the
    // archive could not be written either.
    if (prepared == "zip") {
        ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "in/noise.bin", temp / "in/noise.zip")).exitCode, kDone);
    }
    if (prepared == "age") {
        ASSERT_EQ(runZipFuncs(argumentFor("encrypt", temp / "in/noise.bin", temp / "in/noise.age", "pw")).exitCode,
                  kDone);
    }
    // Exactly one of the lines below fits each verb in the list of cases. A verb added there needs
    // its own line here, or the helper gets an empty argument and the test sees the wrong status.
    std::string argument;
    if (verb == "unzip") argument = expandArgumentFor(verb, temp / "in/noise.zip", temp / "limited");
    if (verb == "decrypt") argument = argumentFor(verb, temp / "in/noise.age", temp / "limited/noise.bin", "pw");
    if (verb == "zip") argument = argumentFor(verb, temp / "in/noise.bin", temp / "limited/noise.zip");
    if (verb == "zipencrypt") argument = argumentFor(verb, temp / "in/noise.bin", temp / "limited/noise.zip", "pw");
    if (verb == "encrypt") argument = argumentFor(verb, temp / "in/noise.bin", temp / "limited/noise.age", "pw");
    // The limit is a third of the noise, so even the packing verbs pass it as long as the noise
    // does not compress. Passing RLIMIT_FSIZE raises SIGXFSZ, which by default ends a process; the
    // status expected below can only come from a helper that outlives the signal and sees its
    // write fail.
    const auto run = runZipFuncs(argument, 1'000'000);
    EXPECT_EQ(run.exitCode, kWriteFailed) << run.err;
    EXPECT_ONLY(temp / "limited");
}

INSTANTIATE_TEST_SUITE_P(Verbs, FileSizeLimit,
                         ::testing::Values(LimitedRun{"zip", ""}, LimitedRun{"zipencrypt", ""},
                                           LimitedRun{"encrypt", ""}, LimitedRun{"decrypt", "age"},
                                           LimitedRun{"unzip", "zip"}),
                         [](const auto& testCase) { return std::string(testCase.param.verb); });

TEST(HostileArchive, IsRefusedWholeAndWritesNothingAnywhere) {
    struct Hostile {
        const char* label;
        // An entry with true as its third value is a symbolic link, and its content is the link's
        // target.
        std::vector<RawEntry> entries;
    };
    // Every archive begins with a harmless ok.txt, so refusing only the bad entry would leave that
    // file behind. The path sub/../../escaped.txt goes down one level and up two, which ends
    // beside the destination; the link case reaches the same place through lnk, although its name
    // holds no "..".
    const std::vector<Hostile> archives{
        {"a parent-folder entry", {{"ok.txt", "fine"}, {"../escaped.txt", "bad"}}},
        {"a parent folder inside the name", {{"ok.txt", "fine"}, {"sub/../../escaped.txt", "bad"}}},
        {"an absolute entry", {{"ok.txt", "fine"}, {"@/escaped.txt", "bad"}}},
        {"an entry through a link of the archive",
         {{"ok.txt", "fine"}, {"lnk", "@", true}, {"lnk/escaped.txt", "bad"}}},
    };
    for (const auto& hostile : archives) {
        SCOPED_TRACE(hostile.label);
        TempDir temp;
        makeFolders(temp / "dest");
        writeFile(temp / "dest/mine.txt", "mine");
        // Works on a copy, since the list is const and the temporary folder is a new one for each
        // archive. "@" at the start of a name, or as the whole content, becomes that folder's
        // path.
        std::vector<RawEntry> entries = hostile.entries;
        for (auto& entry : entries) {
            if (entry.name.front() == '@') entry.name = temp.path() + entry.name.substr(1);
            if (entry.content == "@") entry.content = temp.path();
        }
        writeRawZip(temp / "hostile.zip", entries);
        const auto run = runZipFuncs(expandArgumentFor("unzip", temp / "hostile.zip", temp / "dest"));
        EXPECT_EQ(run.exitCode, kEntryOutsideDestination) << run.err;
        // All four bad entries aim at escaped.txt in this folder, the parent of dest, so one
        // listing catches each of them.
        EXPECT_ONLY(temp.path(), "dest", "hostile.zip");
        EXPECT_ONLY(temp / "dest", "mine.txt");
    }
}

TEST(HostileArchive, AFileMeetingAFolderStopsBeforeAnythingMoves) {
    TempDir temp;
    // The entry a.txt can be placed without trouble and comes before the one that clashes with the
    // folder thing. If files were moved one by one without checking them all first, the old a.txt
    // would already be replaced when the clash is found.
    writeRawZip(temp / "clash.zip", {{"a.txt", "new a"}, {"thing", "a file named thing"}});
    makeFolders(temp / "dest/thing");
    writeFile(temp / "dest/a.txt", "old a");
    const auto run = runZipFuncs(expandArgumentFor("unzip", temp / "clash.zip", temp / "dest"));
    EXPECT_EQ(run.exitCode, kDestinationInTheWay) << run.err;
    EXPECT_EQ(readFile(temp / "dest/a.txt"), "old a");
    EXPECT_ONLY(temp / "dest", "a.txt", "thing");
}

// A failed expansion removes its staging folder however deep the archive's
// tree is, also when the process may hold fewer descriptors than the depth.
TEST(HostileArchive, ADeepTreeIsRemovedAgainWhenTheExpansionFails) {
    TempDir temp;
    std::string deep;
    for (int level = 0; level < 400; ++level)
        deep += "d/";
    // The deep entry is a good one and has to be expanded; it is thing, meeting the folder of that
    // name, that makes the run fail and the tree of 400 folders go away again.
    writeRawZip(temp / "deep.zip", {{deep + "f.txt", "deep"}, {"thing", "a file named thing"}});
    makeFolders(temp / "dest/thing");
    // The limit passes from prlimit to the shell and on to the helper. With 128 descriptors, a
    // removal that keeps one open for each level would run out long before level 400 and leave the
    // staging folder in dest.
    const auto run = runProgram({"prlimit", "--nofile=128", "/bin/sh", scriptPath()}, {},
                                expandArgumentFor("unzip", temp / "deep.zip", temp / "dest"));
    EXPECT_EQ(run.exitCode, kDestinationInTheWay) << run.err;
    EXPECT_ONLY(temp / "dest", "thing");
}

TEST(ArchiveInsideItsSource, DoesNotContainItself) {
    TempDir temp;
    makeSampleTree(temp / "Photos");
    // The output lies in the tree being packed, so the walk over the source can come across the
    // very file that is being written.
    const std::string archive = temp / "Photos/Photos.zip";
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "Photos", archive)).exitCode, kDone);
    // Made again, the older archive in the tree is not taken in either.
    ASSERT_EQ(runZipFuncs(argumentFor("zipencrypt", temp / "Photos", archive, "pw")).exitCode, kDone);
    const auto unpacked = runZipFuncs(expandArgumentFor("unzipdecrypt", archive, temp / "out", "pw"));
    ASSERT_EQ(unpacked.exitCode, kDone) << unpacked.err;
    EXPECT_FALSE(pathExists(temp / "out/Photos/Photos.zip"));
    // The snapshot is taken from the disk, where the archive lies among the sources, so its entry
    // is dropped before comparing. The keys are paths below the folder given and start with a
    // slash.
    auto expected = snapshot(temp / "Photos");
    expected.erase("/Photos.zip");
    auto expanded = snapshot(temp / "out/Photos");
    EXPECT_EQ(expanded, expected);
}

} // namespace
} // namespace tessaline::test::zipfuncs
