// Dates in our archives as every reader takes them: unzip, 7-Zip, bsdtar and
// our own expansion each give back a file's time, or the nearest time the
// field it reads can hold, never a time wrapped into another century. 7-Zip
// and we read the NTFS field (written for the times outside the extended
// timestamp) and else the extended timestamp; unzip and bsdtar read the
// extended timestamp (written from 1970 to 2038 only) and else the DOS field
// (1980 to 2107, local time, two-second steps). Everything runs in UTC.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>

namespace tessaline::test::zipfuncs {
namespace {

constexpr long long kNanoseconds = 123456700; // a whole number of the NTFS field's 100 ns steps
constexpr long long kFirstDos = 315532800;    // 1980-01-01 00:00:00 UTC
constexpr long long kLastDos = 4354819198;    // 2107-12-31 23:59:58 UTC
constexpr long long kLastExtended = 2147483647;
constexpr long long kFirstOf2101 = 4133980800;
constexpr long long kDay = 86400;

long long utcSeconds(int year) { // June 15th, 12:34:56 UTC
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = 5;
    date.tm_mday = 15;
    date.tm_hour = 12;
    date.tm_min = 34;
    date.tm_sec = 56;
    return static_cast<long long>(::timegm(&date));
}

struct timespec modifiedOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot lstat " + path);
    return info.st_mtim;
}

// What a reader of the extended timestamp and the DOS field gives back.
long long fromExtendedOrDos(long long seconds) {
    if (seconds >= 0 && seconds <= kLastExtended) return seconds;
    return std::clamp(seconds - (seconds % 2 + 2) % 2, kFirstDos, kLastDos);
}

class Dates : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"unzip", "7zz", "bsdtar"})
            ASSERT_FALSE(findTool({tool}).empty()) << tool << " is not installed";
        makeFolders(temp / "Dates");
        for (const int year : kYears) {
            const std::string file = temp / ("Dates/" + std::to_string(year) + ".txt");
            writeFile(file, std::to_string(year));
            const struct timespec times[2] = {{utcSeconds(year), kNanoseconds}, {utcSeconds(year), kNanoseconds}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            // A file system that cannot hold the year (ext4 begins at 1901) holds its nearest.
            held[year] = modifiedOf(file).tv_sec;
        }
        const auto made = runTessaline({"call", "ZORV_CompressFile", temp / "Dates", temp / "Dates.zip"}, {"TZ=UTC"});
        ASSERT_EQ(made.out, "0\n") << made.err;
    }

    static constexpr int kYears[] = {1900, 1960, 1979, 2039, 2100, 2200};
    // tmpfs holds any year; where there is none the test's own folder does.
    TempDir temp{::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : temporaryRoot()};
    std::map<int, long long> held;
};

TEST_F(Dates, EachReaderGivesBackTheTimeOrTheNearestItsFieldHolds) {
    struct Reader {
        const char* name;
        std::vector<std::string> command; // run in the folder named after the reader
        bool readsNtfs;
    };
    const std::vector<Reader> readers{
        {"unzip", {"unzip", "-q", temp / "Dates.zip"}, false},
        {"7zz", {"7zz", "x", "-bd", "-y", temp / "Dates.zip"}, true},
        {"bsdtar", {"bsdtar", "-xf", temp / "Dates.zip"}, false},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        makeFolders(temp / reader.name);
        std::vector<std::string> command{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", temp / reader.name};
        command.insert(command.end(), reader.command.begin(), reader.command.end());
        const auto run = runProgram(command, {"TZ=UTC"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        for (const int year : kYears) {
            SCOPED_TRACE(year);
            const long long seconds = held[year];
            const long long got =
                modifiedOf(temp / (std::string(reader.name) + "/Dates/" + std::to_string(year) + ".txt")).tv_sec;
            if (reader.readsNtfs) {
                EXPECT_EQ(got, seconds);
                continue;
            }
            const long long expected = fromExtendedOrDos(seconds);
            // unzip takes 2100 for a leap year: its DOS dates from 2101 on come a day late.
            if (std::string(reader.name) == "unzip" && expected >= kFirstOf2101) {
                EXPECT_TRUE(got == expected || got == expected + kDay) << got << " for " << expected;
            } else {
                EXPECT_EQ(got, expected);
            }
        }
    }
}

// A time the extended timestamp holds comes back to the whole second; any
// other time has the NTFS field, and comes back to its 100 ns step.
TEST_F(Dates, OurExpansionGivesBackEveryTimeToTheStepOfItsField) {
    const auto run = runTessaline({"call", "ZORV_ExpandFile", temp / "Dates.zip", temp / "ours/"}, {"TZ=UTC"});
    ASSERT_EQ(run.out, "0\n") << run.err;
    for (const int year : kYears) {
        SCOPED_TRACE(year);
        const struct timespec got = modifiedOf(temp / ("ours/Dates/" + std::to_string(year) + ".txt"));
        EXPECT_EQ(got.tv_sec, held[year]);
        const bool extended = held[year] >= 0 && held[year] <= kLastExtended;
        EXPECT_EQ(got.tv_nsec, extended ? 0 : kNanoseconds);
    }
}

// Written by hand: an NTFS time comes before the extended timestamp, and
// that before the DOS field (2020-01-01 12:00 in these archives), whatever
// order the fields stand in.
TEST(DateFields, AreReadNtfsFirstThenTheExtendedTimestampThenDos) {
    constexpr long long k1950 = -631152000; // 1950-01-01 00:00 UTC
    constexpr long long k2001 = 978307200;  // 2001-01-01 00:00 UTC
    constexpr long long kDosOfTheseArchives = 1577880000;
    constexpr std::uint64_t kFiletimeOf1950 = static_cast<std::uint64_t>(k1950 + 11644473600ll) * 10000000u;
    TempDir temp;
    HandmadeEntry both("both.txt", "both", 0100644, static_cast<std::int32_t>(k2001));
    both.ntfsTime = kFiletimeOf1950;
    writeHandmadeZip(
        temp / "fields.zip",
        {both, {"extended.txt", "extended", 0100644, static_cast<std::int32_t>(k2001)}, {"dos.txt", "dos"}});
    const auto run = runProgram({"/bin/sh", scriptPath()}, {"TZ=UTC"},
                                expandArgumentFor("unzip", temp / "fields.zip", temp / "out"));
    ASSERT_EQ(run.exitCode, kDone) << run.err;
    EXPECT_EQ(modifiedOf(temp / "out/both.txt").tv_sec, k1950);
    EXPECT_EQ(modifiedOf(temp / "out/extended.txt").tv_sec, k2001);
    EXPECT_EQ(modifiedOf(temp / "out/dos.txt").tv_sec, kDosOfTheseArchives);
}

} // namespace
} // namespace tessaline::test::zipfuncs
