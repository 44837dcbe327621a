// The helper's own reader and writer against libarchive's path: archives of
// stored and deflated entries made by each tool come out as the same tree
// either way, into a fresh folder and over an earlier expansion; damaged and
// hostile archives end with the same status either way, and leave nothing in
// the destination nor beside it. Which path ran is told by the calls it made:
// libarchive's path enters the staging folder (chdir), ours never does; and
// asked for our own path, the helper fails where it would have left the
// archive to libarchive.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace tessaline::test::zipfuncs {
namespace {

constexpr const char* kPassword = "native pass";

enum class Path { Ours, Libarchive };

struct Expanded {
    ProcessResult run;
    bool enteredStaging = false; // the call report names chdir
};

Expanded expand(const std::string& verb, const std::string& archive, const std::string& folder, Path path,
                const std::string& password = "") {
    TempDir reports;
    const std::string report = reports / "calls";
    // "native": an archive that our own reader left to libarchive fails the call.
    std::vector<std::string> env = {"ZIPFUNCS_TEST_CALL_REPORT=" + report,
                                    std::string("ZIPFUNCS_TEST_EXPANSION=") +
                                        (path == Path::Libarchive ? "libarchive" : "native")};
    Expanded expanded;
    expanded.run = runProgram({"/bin/sh", scriptPath()}, env, expandArgumentFor(verb, archive, folder, password));
    std::istringstream calls(readFile(report));
    for (std::string line; std::getline(calls, line);)
        if (line.rfind("calls ", 0) == 0) expanded.enteredStaging = (line + " ").find(" chdir ") != std::string::npos;
    return expanded;
}

// Folder times are left out where an earlier expansion stands: a folder that
// is already there keeps its own.
Tree withoutFolderTimes(Tree tree) {
    for (auto& [path, item] : tree)
        if (item.kind == 'd') item.modified = 0;
    return tree;
}

struct MadeArchive {
    const char* name;
    // Makes `archive` in `temp`; the verb that expands it.
    std::function<std::string(const TempDir& temp, const std::string& archive)> make;
    // Folders that only the names imply: made when they are, at that time.
    std::vector<std::string> impliedFolders = {};
};

void PrintTo(const MadeArchive& made, std::ostream* out) { *out << made.name; }

void runTool(const std::vector<std::string>& argv) {
    const auto run = runProgram(argv);
    ASSERT_EQ(run.exitCode, 0) << argv[0] << ": " << run.err << run.out;
}

const MadeArchive kMadeArchives[] = {
    {"ourZip",
     [](const TempDir& temp, const std::string& archive) {
         makeSampleTree(temp / "Sample");
         EXPECT_EQ(runZipFuncs(argumentFor("zip", temp / "Sample", archive)).exitCode, kDone);
         return std::string("unzip");
     }},
    {"ourZipEncrypt",
     [](const TempDir& temp, const std::string& archive) {
         makeSampleTree(temp / "Sample");
         EXPECT_EQ(runZipFuncs(argumentFor("zipencrypt", temp / "Sample", archive, kPassword)).exitCode, kDone);
         return std::string("unzipdecrypt");
     }},
    {"infoZipDeflated",
     [](const TempDir& temp, const std::string& archive) {
         makeSampleTree(temp / "Sample");
         runTool({"/bin/sh", "-c", "cd \"$0\" && zip -qry \"$1\" Sample", temp.path(), archive});
         return std::string("unzip");
     }},
    {"infoZipStored",
     [](const TempDir& temp, const std::string& archive) {
         makeSampleTree(temp / "Sample");
         runTool({"/bin/sh", "-c", "cd \"$0\" && zip -qry0 \"$1\" Sample", temp.path(), archive});
         return std::string("unzip");
     }},
    {"infoZipToAPipe",
     [](const TempDir& temp, const std::string& archive) {
         // Each entry followed by a data descriptor: zip cannot seek back in a
         // pipe (nor store links there).
         makeFolders(temp / "Piped/sub");
         writeFile(temp / "Piped/sub/text.txt", text(300000, 11));
         writeFile(temp / "Piped/empty.txt", "");
         ::chmod((temp / "Piped/sub/text.txt").c_str(), 0640);
         runTool({"/bin/sh", "-c", "cd \"$0\" && zip -qr - Piped | cat >\"$1\" && unzip -tqq \"$1\"", temp.path(),
                  archive});
         return std::string("unzip");
     }},
    {"sevenZip",
     [](const TempDir& temp, const std::string& archive) {
         makeSampleTree(temp / "Sample");
         runTool({findTool({"7z", "7zz", "7za"}), "a", "-tzip", "-snl", "-bso0", "-bsp0", archive, temp / "Sample"});
         return std::string("unzip");
     }},
    {"libarchiveWithDescriptors",
     [](const TempDir&, const std::string& archive) {
         writeRawZip(archive, {{"top/a.txt", std::string(100000, 'a')},
                               {"top/empty.txt", ""},
                               {"top/link", "a.txt", true},
                               {"other/deep/b.txt", "b"}});
         return std::string("unzip");
     },
     {"/top", "/other", "/other/deep"}},
    {"handmadeTimesAndModes",
     [](const TempDir&, const std::string& archive) {
         HandmadeEntry ntfs("times/ntfs.txt", "ntfs");
         ntfs.ntfsTime = 130000000000000000ull; // 2012
         writeHandmadeZip(archive, {{"dos/file.txt", "from MS-DOS", 0},
                                    {"dos/", "", 0},
                                    {"times/1960.txt", "old", 0100644, -302443200},
                                    {"times/dosOnly.txt", "dos time"},
                                    ntfs,
                                    {"times/", "", 040750, 1600000000},
                                    {"modes/setuid", "s", 0104755},
                                    {"modes/readonly", "r", 0100444},
                                    {"modes/closed/", "", 040500, 1500000000},
                                    {"modes/closed/inside.txt", "i", 0100600},
                                    {"./", "", 040755},
                                    {"link", "times/ntfs.txt", 0120777}});
         return std::string("unzip");
     },
     {"/modes"}},
};

class SameTree : public ::testing::TestWithParam<MadeArchive> {};

TEST_P(SameTree, EitherWayIntoAFreshFolderAndOverAnEarlierExpansion) {
    TempDir temp;
    const std::string archive = temp / "made.zip";
    const std::string verb = GetParam().make(temp, archive);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string password = verb == "unzipdecrypt" ? kPassword : "";
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "over an earlier expansion" : "into a fresh folder");
        const auto ours = expand(verb, archive, temp / "ours", Path::Ours, password);
        ASSERT_EQ(ours.run.exitCode, kDone) << ours.run.err;
        EXPECT_FALSE(ours.enteredStaging) << "our own reader and writer expanded it";
        const auto theirs = expand(verb, archive, temp / "theirs", Path::Libarchive, password);
        ASSERT_EQ(theirs.run.exitCode, kDone) << theirs.run.err;
        EXPECT_TRUE(theirs.enteredStaging);
        const auto tree = [&](const std::string& root) {
            Tree made = snapshot(root);
            for (const auto& implied : GetParam().impliedFolders)
                made.at(implied).modified = 0;
            return over ? withoutFolderTimes(made) : made;
        };
        EXPECT_EQ(tree(temp / "ours"), tree(temp / "theirs"));
        EXPECT_FALSE(snapshot(temp / "ours").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Makers, SameTree, ::testing::ValuesIn(kMadeArchives), CaseName());

// Adds `delta` to the 32-bit field `at` bytes into every header with this signature.
void changeField(const std::string& path, std::uint32_t signature, std::size_t at, std::int64_t delta) {
    std::string bytes = readFile(path);
    const std::string mark{static_cast<char>(signature & 0xff), static_cast<char>((signature >> 8) & 0xff),
                           static_cast<char>((signature >> 16) & 0xff), static_cast<char>(signature >> 24)};
    for (auto found = bytes.find(mark); found != std::string::npos; found = bytes.find(mark, found + 4)) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[found + at + i])) << (8 * i);
        value = static_cast<std::uint32_t>(value + delta);
        for (int i = 0; i < 4; ++i)
            bytes[found + at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    writeFile(path, bytes);
}

constexpr std::uint32_t kLocal = 0x04034b50;
constexpr std::uint32_t kCentral = 0x02014b50;

struct HostileArchive {
    const char* name;
    std::vector<HandmadeEntry> entries;
    std::function<void(const std::string& archive)> spoil; // after it is written, or null
    int status;
    int libarchiveStatus = -1; // where libarchive's path ends otherwise
};

void PrintTo(const HostileArchive& hostile, std::ostream* out) { *out << hostile.name; }

const HostileArchive kHostileArchives[] = {
    {"badCrc",
     {{"ok.txt", "fine"}, {"bad.txt", text(5000, 12)}},
     [](const std::string& archive) {
         changeField(archive, kLocal, 14, 1);
         changeField(archive, kCentral, 16, 1);
     },
     kDamagedInput},
    {"deflateStreamCutShort",
     {{"cut.txt", text(200000, 13)}},
     [](const std::string& archive) {
         changeField(archive, kLocal, 18, -1000);
         changeField(archive, kCentral, 20, -1000);
     },
     kDamagedInput},
    // libarchive's path takes the data cut off at the declared size for a failed write.
    {"largerThanDeclared",
     {{"bomb.txt", std::string(1 << 20, 'z'), 0100644, {}, 4096u}},
     nullptr,
     kDamagedInput,
     kWriteFailed},
    {"smallerThanDeclared", {{"short.txt", text(1000, 14), 0100644, {}, 2000u}}, nullptr, kDamagedInput},
    {"dotDot", {{"fine.txt", "f"}, {"../outside.txt", "escaped"}}, nullptr, kEntryOutsideDestination},
    {"absolute", {{"/tmp/absolute-from-archive.txt", "escaped"}}, nullptr, kEntryOutsideDestination},
    {"fileThroughALinkOfTheArchive",
     {{"up", "..", 0120777}, {"up/through.txt", "escaped"}},
     nullptr,
     kEntryOutsideDestination},
    {"nameTwice", {{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"}}, nullptr, kNamesCollide},
    {"fileBelowAFile", {{"x", "file"}, {"x/y.txt", "below"}}, nullptr, kNamesCollide},
    {"folderAndFileOfOneName", {{"x/", "", 040755}, {"x", "file"}}, nullptr, kNamesCollide},
};

class Hostile : public ::testing::TestWithParam<HostileArchive> {};

TEST_P(Hostile, EndsAsLibarchivesPathDoesAndLeavesNothing) {
    TempDir temp;
    const std::string archive = temp / "hostile.zip";
    writeHandmadeZip(archive, GetParam().entries);
    if (GetParam().spoil) GetParam().spoil(archive);
    for (const Path path : {Path::Ours, Path::Libarchive}) {
        SCOPED_TRACE(path == Path::Ours ? "ours" : "libarchive's");
        makeFolders(temp / "inner/dest");
        const auto expanded = expand("unzip", archive, temp / "inner/dest", path);
        const int status = path == Path::Libarchive && GetParam().libarchiveStatus >= 0 ? GetParam().libarchiveStatus
                                                                                        : GetParam().status;
        EXPECT_EQ(expanded.run.exitCode, status) << expanded.run.err;
        EXPECT_FALSE(path == Path::Ours && expanded.enteredStaging);
        EXPECT_EQ(namesIn(temp / "inner/dest"), std::vector<std::string>{});
        EXPECT_EQ(namesIn(temp / "inner"), std::vector<std::string>{"dest"});
        EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"hostile.zip", "inner"}));
    }
    EXPECT_NE(::access("/tmp/absolute-from-archive.txt", F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Archives, Hostile, ::testing::ValuesIn(kHostileArchives), CaseName());

// Over an earlier expansion of many files, the steps of the move outgrow
// memory and go to a file; a failure late in the move, or the first write of
// that file failing, still takes every step back.
TEST(ManyReplacedFiles, AFailureLateInTheMoveTakesEveryStepBack) {
    TempDir temp;
    constexpr int kFiles = 2000;
    makeFolders(temp / "Many/files");
    for (int i = 0; i < kFiles; ++i)
        writeFile(temp / ("Many/files/file " + std::to_string(i) + ".txt"), "new " + std::to_string(i));
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "Many", temp / "many.zip")).exitCode, kDone);
    ASSERT_EQ(runZipFuncs(expandArgumentFor("unzip", temp / "many.zip", temp / "dest")).exitCode, kDone);
    for (int i = 0; i < kFiles; ++i)
        writeFile(temp / ("dest/Many/files/file " + std::to_string(i) + ".txt"), "old " + std::to_string(i));
    // A folder's time changes as its files are exchanged and exchanged back.
    const Tree before = withoutFolderTimes(snapshot(temp / "dest"));
    for (const char* fault : {"1900:EIO:renameat2", "1:ENOSPC:pwrite"}) {
        SCOPED_TRACE(fault);
        const auto run =
            runProgram({"/bin/sh", scriptPath()}, {std::string("ZIPFUNCS_TEST_SYSTEM_CALL_FAULT=") + fault},
                       expandArgumentFor("unzip", temp / "many.zip", temp / "dest"));
        EXPECT_EQ(run.exitCode, kWriteFailed) << run.err;
        EXPECT_TRUE(withoutFolderTimes(snapshot(temp / "dest")) == before) << "every file old again";
        EXPECT_EQ(namesIn(temp / "dest"), std::vector<std::string>{"Many"});
    }
    ASSERT_EQ(runZipFuncs(expandArgumentFor("unzip", temp / "many.zip", temp / "dest")).exitCode, kDone);
    EXPECT_EQ(readFile(temp / "dest/Many/files/file 1999.txt"), "new 1999");
    EXPECT_EQ(namesIn(temp / "dest"), std::vector<std::string>{"Many"});
}

} // namespace
} // namespace tessaline::test::zipfuncs
