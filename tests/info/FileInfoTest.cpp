// File information through the real host: size, dates and existence of files.
#include "InfoTestSupport.h"
#include "TestSupport.h"

#include <filesystem>

namespace tessaline::test {
namespace {

// Texts as ZORV_GetLastError answers them (the message of -8014 ends in a space).
constexpr const char* kNoSize = "Unable to complete operation -  Unable to determine file size";
// Serves two functions: the FarDates cases expect this same text from
// ZORV_GetFileModificationDate, while the access date has a wording of its own.
constexpr const char* kNoFileDate = "Unable to complete operation -  Unable to determine file creation date";

class FileInfoTest : public PluginTest {
protected:
    TempDir dir;
};

// The volume form is a path that starts with a volume's name and is looked up below
// TESSALINE_VOLUMES. The two files differ in length, so an answer for the wrong one would show.
TEST_F(FileInfoTest, SizeIsTheFilesBytesAsGivenAndThroughTheVolumeForm) {
    makeFolders(dir / "Volumes/Data");
    writeFile(dir / "Volumes/Data/notes.txt", std::string(1000, 'n'));
    writeFile(dir / "plain.bin", std::string(123457, 'p'));
    ::setenv("TESSALINE_VOLUMES", (dir / "Volumes").c_str(), 1);

    EXPECT_EQ(callPrinted("ZORV_GetFileSize", {dir / "plain.bin"}), "123457");
    EXPECT_EQ(callPrinted("ZORV_GetFileSize", {"Data/notes.txt"}), "1000");
    // With a leading slash the text is also an absolute path. The file exists only below the
    // volumes folder, so the answer must come from there.
    EXPECT_EQ(callPrinted("ZORV_GetFileSize", {"/Data/notes.txt"}), "1000");
    EXPECT_EQ(call("ZORV_GetFileSize", {"Data/notes.txt"}).dataKind, 2);
    EXPECT_EQ(lastErrorNumber(), "0");
}

struct FileFailure {
    const char* description;
    const char* function;
    const char* relativePath; // inside the case's folder; "" for an empty parameter
    int number;
    const char* message; // nullptr: not checked beyond the number
};

class FileFailures : public FileInfoTest, public ::testing::WithParamInterface<FileFailure> {};

// Every row gets the same three items, whichever one it names, so a row can be added without
// touching this body as long as it uses one of them or a name that does not exist.
TEST_P(FileFailures, AnswerTheErrorText) {
    const FileFailure& c = GetParam();
    writeFile(dir / "empty.txt", "");
    writeFile(dir / "some.txt", "some");
    makeFolders(dir / "folder");
    // An empty parameter has to reach the function empty. Joined to the folder it would become a
    // real path, and the -8000 rows would test something else.
    const std::string path = *c.relativePath == '\0' ? "" : dir / c.relativePath;
    EXPECT_ZORV_ERROR(call(c.function, {path}), c.number);
    if (c.message != nullptr) {
        EXPECT_EQ(lastError(), c.message);
    }
}

// The numbers separate the causes: -8000 for an empty parameter, -8002 for nothing at the path,
// -8004 for a folder, and -8014 for a file whose size cannot be given, which includes one of 0
// bytes. The row with the trailing space works because some.txt does exist: a path that was
// trimmed would find it and answer 4. ZORV_GetFileExists has no row for a missing file, since
// absence is an ordinary answer there.
const FileFailure kFileFailures[] = {
    {"a file of 0 bytes has no size", "ZORV_GetFileSize", "empty.txt", -8014, kNoSize},
    {"a folder has no file size", "ZORV_GetFileSize", "folder", -8004, "Source path is not a file"},
    {"a folder has no file creation date", "ZORV_GetFileCreationDate", "folder", -8004, nullptr},
    {"a folder has no file modification date", "ZORV_GetFileModificationDate", "folder", -8004, nullptr},
    {"a folder has no file access date", "ZORV_GetFileAccessDate", "folder", -8004, nullptr},
    {"a missing file has no size", "ZORV_GetFileSize", "missing.txt", -8002, "Source path not found"},
    {"a missing file has no access date", "ZORV_GetFileAccessDate", "missing.txt", -8002, nullptr},
    {"a trailing space names another item", "ZORV_GetFileSize", "some.txt ", -8002, nullptr},
    {"an empty path to the size", "ZORV_GetFileSize", "", -8000, "Missing source parameter"},
    {"an empty path to the creation date", "ZORV_GetFileCreationDate", "", -8000, nullptr},
    {"an empty path to the modification date", "ZORV_GetFileModificationDate", "", -8000, nullptr},
    {"an empty path to the access date", "ZORV_GetFileAccessDate", "", -8000, nullptr},
    {"an empty path to the existence test", "ZORV_GetFileExists", "", -8000, nullptr},
    {"a folder is not an existing file", "ZORV_GetFileExists", "folder", -8004, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileFailures, ::testing::ValuesIn(kFileFailures),
                         [](const auto& testCase) { return caseName(testCase.param.description); });

TEST_F(FileInfoTest, AFileSystemWithoutBirthTimesGivesNoCreationDate) {
    // procfs keeps no birth time, and never will.
    EXPECT_ZORV_ERROR(call("ZORV_GetFileCreationDate", {"/proc/version"}), -8014);
    // -8014 is shared with the size, so the number alone would not show which operation failed.
    EXPECT_EQ(lastError(), kNoFileDate);
}

// The answers run against the usual sense of true and false: "0" means the file is there, "1"
// means nothing is. A folder gives neither but the error -8004, here reached through the volume
// form.
TEST_F(FileInfoTest, ExistenceAnswersZeroForAFileAndOneForNothing) {
    makeFolders(dir / "Volumes/Data/only-folder");
    writeFile(dir / "Volumes/Data/report.pdf", "pdf");
    writeFile(dir / "notes.txt", "notes");
    ::setenv("TESSALINE_VOLUMES", (dir / "Volumes").c_str(), 1);

    EXPECT_EQ(callPrinted("ZORV_GetFileExists", {dir / "notes.txt"}), "0");
    EXPECT_EQ(callPrinted("ZORV_GetFileExists", {"Data/report.pdf"}), "0") << "a file only in the volume form";
    EXPECT_EQ(callPrinted("ZORV_GetFileExists", {dir / "nothing-here"}), "1");
    EXPECT_EQ(lastErrorNumber(), "0") << "absence is no error";
    EXPECT_ZORV_ERROR(call("ZORV_GetFileExists", {"Data/only-folder"}), -8004);
}

// The same text leads to a folder when taken as given and to a file when taken below the volumes
// folder. The file must win, so the answer is "0" and not the -8004 that a folder alone would
// give.
TEST_F(FileInfoTest, ExistenceOfAFileAtOneFormWinsOverAFolderAtTheOther) {
    ::setenv("TESSALINE_VOLUMES", (dir / "V").c_str(), 1);
    const std::string given = dir / "mixed";
    makeFolders(given);
    // The whole absolute path is repeated below V. If the temporary folder were /tmp/x, this would
    // make /tmp/x/V/tmp/x, and the file would be /tmp/x/V/tmp/x/mixed.
    makeFolders(dir / "V" + dir.path());
    writeFile(dir / "V" + given, "a file in the volume form");
    EXPECT_EQ(callPrinted("ZORV_GetFileExists", {given}), "0");
}

struct ZoneCase {
    const char* description;
    // A POSIX rule, which needs no zone database. The offset counts hours west of Greenwich, so
    // EST5 is UTC-5 and JST-9 is UTC+9. M3.2.0 is the second Sunday of March, M11.1.0 the first of
    // November.
    const char* tz;
    int64_t seconds; // UTC
    // For 1710053999, which is 06:59:59 UTC, five hours less give 01:59:59. One second later
    // daylight saving applies and 07:00:00 less four hours gives 03:00:00.
    const char* expected;
};

// The instants carry 0.9 s, which must be dropped, never rounded up.
const ZoneCase kZoneCases[] = {
    {"summer in New York keeps daylight saving", "EST5EDT,M3.2.0,M11.1.0", 1721052930, "2024-07-15 10:15:30"},
    {"winter in New York has none", "EST5EDT,M3.2.0,M11.1.0", 1705331730, "2024-01-15 10:15:30"},
    {"the last second before the clocks go forward", "EST5EDT,M3.2.0,M11.1.0", 1710053999, "2024-03-10 01:59:59"},
    {"the first second after the clocks go forward", "EST5EDT,M3.2.0,M11.1.0", 1710054000, "2024-03-10 03:00:00"},
    {"Tokyo has no daylight saving", "JST-9", 1721052930, "2024-07-15 23:15:30"},
    {"midnight in January is month 1 hour 0", "UTC0", 1704067200, "2024-01-01 00:00:00"},
};

class FileDates : public FileInfoTest, public ::testing::WithParamInterface<ZoneCase> {};

// Both the modification and the access date of one file are asked, each with its own fraction
// close to a full second. Rounding 1710053999.9 would jump from 01:59:59 to 03:00:00.
TEST_P(FileDates, AreLocalWallClockTimeWithoutTheFraction) {
    const ZoneCase& c = GetParam();
    useTimeZone(c.tz);
    const std::string file = dir / "dated.txt";
    writeFile(file, "dated");
    // Comes after the write, which would otherwise set the modification time to now.
    setItemTimes(file, c.seconds, 999999999, c.seconds, 900000000);

    const Value modified = call("ZORV_GetFileModificationDate", {file});
    EXPECT_EQ(modified.dataKind, 5);
    EXPECT_EQ(modified.printed(), c.expected);
    EXPECT_EQ(callPrinted("ZORV_GetFileAccessDate", {file}), c.expected);
    EXPECT_EQ(lastErrorNumber(), "0");
}

INSTANTIATE_TEST_SUITE_P(Zones, FileDates, ::testing::ValuesIn(kZoneCases),
                         [](const auto& testCase) { return caseName(testCase.param.description); });

// Dates at the edge of the host's calendar, whose year is a 16-bit number. They
// need a file system that keeps such times (tmpfs does; ext4 stops at 2446).
struct FarDate {
    const char* description;
    int64_t seconds;      // UTC
    const char* expected; // nullptr: -8014
};

// 32767 is the largest signed 16-bit number. The first two rows are one second apart, on either
// side of that limit. The last lies some 890 years beyond it, where a year cut to 16 bits would
// come out as a different one.
const FarDate kFarDates[] = {
    {"the last second of year 32767 is answered", 971890963199, "32767-12-31 23:59:59"},
    {"the first second of year 32768 has no place", 971890963200, nullptr},
    {"year 33658 is not answered as another year", 999981849600, nullptr},
};

class FarDates : public FileInfoTest, public ::testing::WithParamInterface<FarDate> {};

// Each row is put to a file's two dates and to a folder's modification date, so all three
// conversions must keep to the same limit.
TEST_P(FarDates, AreAnsweredOnlyWhenTheHostHoldsTheirYear) {
    const FarDate& c = GetParam();
    useTimeZone("UTC0");
    // A second temporary folder, on tmpfs, because the usual one may lie on a file system with a
    // smaller range of dates.
    const TempDir shm("/dev/shm");
    const std::string file = shm / "far.txt";
    writeFile(file, "far");
    setItemTimes(file, c.seconds, 0, c.seconds, 0);
    // The folder comes last: creating the file in it changes the folder's own modification time.
    setItemTimes(shm.path(), c.seconds, 0, c.seconds, 0);
    // Reads the time back, as a file system may store a nearer date than the one it was given. The
    // case would then test that date and not the limit.
    if (modificationSecondsOf(file) != c.seconds) GTEST_SKIP() << "/dev/shm does not keep such a date";

    // The failure text belongs to the function and not to the row. The folder's modification date
    // answers with the words "folder creation date".
    const struct {
        const char* function;
        std::string path;
        const char* failureText;
    } asked[] = {
        {"ZORV_GetFileModificationDate", file, kNoFileDate},
        {"ZORV_GetFileAccessDate", file, "Unable to complete operation -  Unable to determine file access date"},
        {"ZORV_GetFolderModificationDate", shm.path(),
         "Unable to complete operation -  Unable to determine folder creation date"},
    };
    for (const auto& a : asked) {
        const Value answer = call(a.function, {a.path});
        if (c.expected != nullptr) {
            EXPECT_EQ(answer.printed(), c.expected) << a.function;
            continue;
        }
        EXPECT_ZORV_ERROR(answer, -8014);
        EXPECT_EQ(lastError(), a.failureText) << a.function;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FarDates, ::testing::ValuesIn(kFarDates),
                         [](const auto& testCase) { return caseName(testCase.param.description); });

// The file stays untouched between the two calls, so only the zone can change the answer: 14:15:30
// UTC is 10:15:30 in New York's summer. A zone remembered from the first call would repeat the
// first text.
TEST_F(FileInfoTest, ADateFollowsAChangeOfTimeZoneBetweenCalls) {
    const std::string file = dir / "dated.txt";
    writeFile(file, "dated");
    setItemTimes(file, 1721052930, 0, 1721052930, 0);
    useTimeZone("UTC0");
    EXPECT_EQ(callPrinted("ZORV_GetFileModificationDate", {file}), "2024-07-15 14:15:30");
    useTimeZone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(callPrinted("ZORV_GetFileModificationDate", {file}), "2024-07-15 10:15:30");
}

TEST_F(FileInfoTest, CreationDateIsTheBirthTime) {
    useTimeZone("JST-9");
    const std::string file = dir / "born.txt";
    writeFile(file, "born");
    // A birth time cannot be set the way the other two times can, so the expected text is made
    // from what the file system recorded. A negative number means that it keeps none.
    const int64_t born = birthSecondsOf(file);
    if (born < 0) GTEST_SKIP() << "the temporary folder's file system keeps no birth time";
    setItemTimes(file, 1721052930, 0, 1721052930, 0); // must not move the birth time
    const Value created = call("ZORV_GetFileCreationDate", {file});
    EXPECT_EQ(created.dataKind, 5);
    EXPECT_EQ(created.printed(), localStampOf(born));
}

// The size is that of the link, while the access date is that of the file it points to. The
// target's times lie in January 2024 and the link is made now, so the two access dates cannot be
// confused.
TEST_F(FileInfoTest, ALinkAnswersForItselfExceptForItsAccessDate) {
    const std::string target = dir / "target.txt";
    writeFile(target, std::string(4000, 't'));
    setItemTimes(target, 1705331730, 0, 1705331730, 0);
    std::filesystem::create_symlink(target, dir / "link.txt");
    useTimeZone("UTC0");
    // The size of a symbolic link is the length of the path it holds, not the 4000 bytes of its
    // target.
    EXPECT_EQ(callPrinted("ZORV_GetFileSize", {dir / "link.txt"}), std::to_string(target.size()));
    EXPECT_EQ(callPrinted("ZORV_GetFileAccessDate", {dir / "link.txt"}), "2024-01-15 15:15:30");
}

// Runs the program as a process of its own: an answer goes to standard output with a newline and
// exit code 0, an error goes to standard error as number and text with exit code 1.
TEST_F(FileInfoTest, TheHostProgramPrintsTheAnswers) {
    const std::string file = dir / "cli.txt";
    writeFile(file, std::string(2048, 'c'));
    setItemTimes(file, 1721052930, 0, 1721052930, 500000000);
    const ProcessResult size = runTessaline({"call", "ZORV_GetFileSize", file});
    EXPECT_EQ(size.exitCode, 0) << size.err;
    EXPECT_EQ(size.out, "2048\n");
    // The zone is handed over in the child's environment: 14:15:30 UTC becomes 23:15:30, and the
    // half second is dropped.
    const ProcessResult date = runTessaline({"call", "ZORV_GetFileModificationDate", file}, {"TZ=JST-9"});
    EXPECT_EQ(date.out, "2024-07-15 23:15:30\n");
    const ProcessResult empty = runTessaline({"call", "ZORV_GetFileSize", dir / "missing"});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "error -8002: Source path not found\n");
}

// Goes through callStep, because only a script step lets a wrong count reach the function. Each
// function here takes one path, so none and two are both wrong.
TEST_F(FileInfoTest, EveryInformationFunctionChecksItsCountBeforeItsPath) {
    // The host refuses a wrong count for a calculation; a script step passes it on.
    const char* onePathFunctions[] = {"ZORV_GetFileSize",
                                      "ZORV_GetFileCreationDate",
                                      "ZORV_GetFileModificationDate",
                                      "ZORV_GetFileAccessDate",
                                      "ZORV_GetFileExists",
                                      "ZORV_GetFolderSize",
                                      "ZORV_GetFolderCreationDate",
                                      "ZORV_GetFolderModificationDate",
                                      "ZORV_GetFolderAccessDate",
                                      "ZORV_GetFolderExists",
                                      "ZORV_GetFolders",
                                      "ZORV_GetFiles",
                                      "ZORV_GetNumSubfolders",
                                      "ZORV_GetNumFiles",
                                      "ZORV_GetDriveSize",
                                      "ZORV_GetDriveSizeFree",
                                      "ZORV_GetDriveSizeUsed"};
    for (const char* function : onePathFunctions) {
        // The two empty texts prove the order of the checks: a function that looked at its path
        // first would answer a missing parameter, such as -8000 or -8017, instead of -3.
        for (const auto& args : {std::vector<Value>{}, std::vector<Value>{Value::fromUtf8(""), Value::fromUtf8("")}}) {
            const Value answer = host.callStep(function, args).result;
            EXPECT_EQ(answer.printed(), "!!ERROR!!") << function << " with " << args.size() << " arguments";
            EXPECT_EQ(lastErrorNumber(), "-3") << function << " with " << args.size() << " arguments";
        }
    }
    // Kept out of the loop because it takes no parameter at all, so a single one is already too
    // many.
    EXPECT_ZORV_ERROR(host.callStep("ZORV_GetDrives", {Value::fromUtf8("/")}).result, -3);
}

} // namespace
} // namespace tessaline::test
