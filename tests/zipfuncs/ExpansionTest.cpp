// What an expansion keeps and what it refuses: folders that are there keep
// their mode, owner and times; names come back as their bytes; times before
// 1970 stay there; devices, pipes and sockets are never made; entries without
// Unix modes get the modes of new files; two entries of one name, or more
// declared data than the disk has room for, stop it before it writes.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tessaline::test::zipfuncs {
namespace {

// Uses lstat, so a symbolic link is described itself and not what it points to. A path that cannot
// be read throws, which fails the test at once instead of comparing fields left at zero.
struct stat infoOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot lstat " + path);
    return info;
}

// The mask keeps the nine permission bits with setuid, setgid and sticky, and drops the file type:
// an st_mode of 0100640 comes out as 0640.
unsigned modeOf(const std::string& path) { return infoOf(path).st_mode & 07777; }

// The script run under the umask 027, which the helper inherits.
ProcessResult runWithUmask027(const std::string& argument) {
    // The word after the -c text becomes $0 of the outer shell, so the script's path arrives as
    // one quoted word even if it holds spaces. The exec lets the script take the shell's place, so
    // the exit code seen here is the script's own.
    return runProgram({"/bin/sh", "-c", "umask 027 && exec /bin/sh \"$0\"", scriptPath()}, {}, argument);
}

TEST(ExistingFolder, KeepsItsModeOwnerAndTimesWhileNewFoldersTakeTheArchivesLessTheUmask) {
    TempDir temp;
    // Every folder entry claims the widest mode, 0777, and one fixed time. If an expansion stamped
    // either onto a folder that was already there, it would differ from the 0700 and 0750 set
    // below.
    writeHandmadeZip(temp / "dotfiles.zip", {{".ssh/", "", 040777, 1600000000},
                                             {".ssh/config", "Host *\n", 0100600, 1600000000},
                                             {"keep/", "", 040777, 1600000000},
                                             {"new/", "", 040777, 1600000000}});
    makeFolders(temp / "home/.ssh");
    makeFolders(temp / "home/keep");
    ::chmod((temp / "home/.ssh").c_str(), 0700);
    ::chmod((temp / "home/keep").c_str(), 0750);
    // Only root may give a folder to another user, so both the change of owner and its check
    // further down are tied to this flag. Run as anyone else, the test still covers modes and
    // times.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::lchown((temp / "home/.ssh").c_str(), 65534, 65534), 0);
    }
    // Only keep gets a fixed time. The expansion writes config into .ssh, which moves that
    // folder's time anyway, while nothing is added to keep and its time can be compared exactly.
    setModified(temp / "home/keep", 1234567890);

    const auto run = runWithUmask027(expandArgumentFor("unzip", temp / "dotfiles.zip", temp / "home"));
    ASSERT_EQ(run.exitCode, kDone) << run.err;
    EXPECT_EQ(modeOf(temp / "home/.ssh"), 0700u);
    // Creating config moves this folder's time to the moment of the run, which no test can know
    // beforehand. The check therefore only rules out the time stored in the archive.
    EXPECT_NE(infoOf(temp / "home/.ssh").st_mtim.tv_sec, 1600000000) << "the archive's time is not the folder's";
    if (root) {
        EXPECT_EQ(infoOf(temp / "home/.ssh").st_uid, 65534u);
    }
    EXPECT_EQ(readFile(temp / "home/.ssh/config"), "Host *\n");
    EXPECT_EQ(modeOf(temp / "home/keep"), 0750u);
    EXPECT_EQ(infoOf(temp / "home/keep").st_mtim.tv_sec, 1234567890) << "nothing changed inside it";
    // The umask 027 clears write for the group and everything for others: 0777 & ~027 is 0750. An
    // exact 0777 would mean the umask was passed over, which chmod does unless the caller applies
    // it.
    EXPECT_EQ(modeOf(temp / "home/new"), 0750u) << "0777 less the umask 027";
    EXPECT_EQ(infoOf(temp / "home/new").st_mtim.tv_sec, 1600000000);
}

// One set of file names that have to live side by side in a single folder. The contents are
// derived from the names, so two names that were mixed up show as wrong text.
struct NameCase {
    const char* name;
    std::vector<std::string> files;
};

class ExactNames : public ::testing::TestWithParam<NameCase> {};

// Names go into the archive and come back as their bytes: decomposed stays
// decomposed beside its composed twin, and bytes that are no UTF-8 stay.
TEST_P(ExactNames, ComeBackByteForByte) {
    TempDir temp;
    makeFolders(temp / "Names");
    for (const auto& file : GetParam().files)
        writeFile(temp / ("Names/" + file), "content of " + file);
    // Each pair packs and unpacks with matching verbs, once plain and once with a password, since
    // the names must survive both ways. The empty password belongs to the plain pair.
    for (const auto& [pack, unpack, password] :
         {std::tuple{"zip", "unzip", ""}, std::tuple{"zipencrypt", "unzipdecrypt", "pw"}}) {
        SCOPED_TRACE(pack);
        const std::string out = temp / (std::string("out-") + pack);
        ASSERT_EQ(runZipFuncs(argumentFor(pack, temp / "Names", temp / "Names.zip", password)).exitCode, kDone);
        const auto run = runZipFuncs(expandArgumentFor(unpack, temp / "Names.zip", out, password));
        ASSERT_EQ(run.exitCode, kDone) << run.err;
        // Comparing whole listings catches a name that was lost, altered or added. The loop after
        // it reads each file back, which also catches two spellings that swapped contents.
        EXPECT_EQ(namesIn(out + "/Names"), namesIn(temp / "Names"));
        for (const auto& file : GetParam().files)
            EXPECT_EQ(readFile(out + "/Names/" + file), "content of " + file);
        ::unlink((temp / "Names.zip").c_str());
    }
}

// The bytes c3 a9 are é as one code point, while e followed by cc 81 is the letter plus a
// combining accent; both look alike but are different names. The bytes ff and fe occur in no valid
// UTF-8. A hex escape runs on over any hex digits after it, so each one here is followed by a dot,
// a space or another escape.
INSTANTIATE_TEST_SUITE_P(Names, ExactNames,
                         ::testing::Values(NameCase{"bothSpellingsOfCafe", {"caf\xc3\xa9.txt", "cafe\xcc\x81.txt"}},
                                           NameCase{"decomposedAlone", {"cafe\xcc\x81.txt"}},
                                           NameCase{"notUtf8", {"\xff\xfe latin \xe9.txt"}}),
                         CaseName());

TEST(NameCollision, RefusesTheWholeArchiveAndMovesNothing) {
    // Each archive puts two entries on one path, or needs one path to be both a file and a folder.
    // In the last one, the doubled slash and the "." drop out of dir//./a.txt, which leaves
    // dir/a.txt, so comparing the raw names would miss it.
    const std::vector<std::pair<const char*, std::vector<HandmadeEntry>>> archives{
        {"the same file twice", {{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"}}},
        {"a file and a folder", {{"x", "a file"}, {"x/", "", 040755}}},
        {"a file above another", {{"x", "a file"}, {"x/y.txt", "below it"}}},
        {"one name spelt two ways", {{"dir/a.txt", "first"}, {"dir//./a.txt", "second"}}},
    };
    for (const auto& [label, entries] : archives) {
        SCOPED_TRACE(label);
        TempDir temp;
        writeHandmadeZip(temp / "twice.zip", entries);
        makeFolders(temp / "dest");
        const auto run = runZipFuncs(expandArgumentFor("unzip", temp / "twice.zip", temp / "dest"));
        EXPECT_EQ(run.exitCode, kNamesCollide) << run.err;
        // The folder was made before the run, so an empty listing shows that the entries without a
        // clash, such as b.txt, were held back too.
        EXPECT_EQ(namesIn(temp / "dest"), std::vector<std::string>{});
    }
    TempDir temp; // a folder given twice is one folder
    // Folder entries may repeat, because making the same folder again changes nothing. The file
    // between the two makes sure that the second d/ meets a folder already in use.
    writeHandmadeZip(temp / "folders.zip", {{"d/", "", 040755}, {"d/f.txt", "f"}, {"d/", "", 040755}});
    EXPECT_EQ(runZipFuncs(expandArgumentFor("unzip", temp / "folders.zip", temp / "dest")).exitCode, kDone);
}

TEST(OldTimes, A1960FileAndFolderComeBackIn1960) {
    // The value is negative. Read as an unsigned 32-bit number it would turn into 3992524096, a
    // time in 2096, so the sign has to survive both packing and expanding.
    constexpr long long k1960 = -302443200; // 1960-06-01 12:00 UTC
    TempDir temp;
    makeFolders(temp / "Old/sub");
    writeFile(temp / "Old/sub/letter.txt", "1960");
    setModified(temp / "Old/sub/letter.txt", k1960);
    // The folder's time is set after its file was written, because creating an entry in a folder
    // moves the folder's time to now. The expansion faces the same order: a folder's time holds
    // only once its contents are in place.
    setModified(temp / "Old/sub", k1960);
    for (const auto& [pack, unpack, password] :
         {std::tuple{"zip", "unzip", ""}, std::tuple{"zipencrypt", "unzipdecrypt", "pw"}}) {
        SCOPED_TRACE(pack);
        const std::string out = temp / (std::string("out-") + pack);
        ASSERT_EQ(runZipFuncs(argumentFor(pack, temp / "Old", temp / "Old.zip", password)).exitCode, kDone);
        ASSERT_EQ(runZipFuncs(expandArgumentFor(unpack, temp / "Old.zip", out, password)).exitCode, kDone);
        EXPECT_EQ(infoOf(out + "/Old/sub/letter.txt").st_mtim.tv_sec, k1960);
        EXPECT_EQ(infoOf(out + "/Old/sub").st_mtim.tv_sec, k1960);
        ::unlink((temp / "Old.zip").c_str());
    }
    // Without an extended timestamp the DOS field of 2020 stands.
    writeHandmadeZip(temp / "dos.zip", {{"dos.txt", "x", 0100644}});
    ASSERT_EQ(runZipFuncs(expandArgumentFor("unzip", temp / "dos.zip", temp / "out-dos")).exitCode, kDone);
    // DOS times carry no time zone, so the moment they stand for shifts with the zone of the
    // reader. The window below is 259200 seconds wide, three days, which takes in such a shift on
    // either side.
    const long long dosTime = infoOf(temp / "out-dos/dos.txt").st_mtim.tv_sec;
    EXPECT_GT(dosTime, 1577750400); // 2019-12-31, whatever the time zone
    EXPECT_LT(dosTime, 1578009600); // 2020-01-03
}

// Past 2038 the NTFS field holds the time: it comes back whole, never as
// the last second of the extended timestamp nor wrapped into one before 1970.
TEST(FarTimes, A2100FileComesBackIn2100) {
    // This is above 2147483647, the last second a signed 32-bit time can hold. Wrapped into that
    // type it would be -192522496, a time in 1963.
    constexpr long long k2100 = 4102444800; // 2100-01-01 00:00 UTC
    TempDir temp;
    writeFile(temp / "future.txt", "2100");
    setModified(temp / "future.txt", k2100);
    // A file system with a narrower range of times may store another value than the one asked for.
    // Reading it back first keeps such a limit from counting as a failure of the helper.
    if (infoOf(temp / "future.txt").st_mtim.tv_sec != k2100) GTEST_SKIP() << "the file system cannot hold 2100";
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "future.txt", temp / "future.zip")).exitCode, kDone);
    ASSERT_EQ(runZipFuncs(expandArgumentFor("unzip", temp / "future.zip", temp / "out")).exitCode, kDone);
    EXPECT_EQ(infoOf(temp / "out/future.txt").st_mtim.tv_sec, k2100);
}

TEST(SpecialEntries, AreLeftOutAndNamedWhileTheRestIsExpanded) {
    TempDir temp;
    // The upper octal digits give the kind: 020000 is a character device, 060000 a block device,
    // 010000 a pipe and 0140000 a socket. One pipe has a newline in its name, to try the message
    // as well as the expansion. The plain file comes last, so the run must go on past all the
    // others.
    writeHandmadeZip(temp / "special.zip", {{"null", "", 020666},
                                            {"disk", "", 060660},
                                            {"fifo", "", 010644},
                                            {"socket", "", 0140755},
                                            {"pipe\nzipfuncs: a forged line", "", 010644},
                                            {"plain.txt", "plain"}});
    const auto run = runZipFuncs(expandArgumentFor("unzip", temp / "special.zip", temp / "dest"));
    ASSERT_EQ(run.exitCode, kDone) << run.err;
    EXPECT_EQ(namesIn(temp / "dest"), std::vector<std::string>{"plain.txt"});
    // The message quotes the names and shows the newline as \x0a. Printed raw, it would break the
    // message in two, and the second half would read like a line of the helper's own.
    for (const char* name : {"\"null\"", "\"disk\"", "\"fifo\"", "\"socket\"", "\"pipe\\x0azipfuncs: a forged line\""})
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line names them all: " << run.err;
}

TEST(ForeignEntries, WithoutUnixModesGetTheModesOfNewFilesAndFolders) {
    TempDir temp;
    // The mode 0 stands for an entry without Unix modes. Taken literally it would give a folder
    // nobody can enter, so the usual starting modes apply: 0777 less 027 is 0750 for the folder,
    // and 0666 less 027 is 0640 for the file.
    writeHandmadeZip(temp / "dos.zip", {{"Folder/", "", 0}, {"Folder/readme.txt", "from elsewhere", 0}});
    const auto run = runWithUmask027(expandArgumentFor("unzip", temp / "dos.zip", temp / "dest"));
    ASSERT_EQ(run.exitCode, kDone) << run.err;
    EXPECT_EQ(modeOf(temp / "dest/Folder"), 0750u);
    EXPECT_EQ(modeOf(temp / "dest/Folder/readme.txt"), 0640u);
}

// Entries that declare more data than the destination has room for; their
// real data is small, so only the declared sizes can stop it in time.
TEST(DeclaredSizes, BeyondTheFreeSpaceStopTheExpansionBeforeItWrites) {
    TempDir temp;
    struct statvfs room {};
    ASSERT_EQ(::statvfs(temp.path().c_str(), &room), 0);
    // f_bavail counts the blocks open to ordinary users and is measured in units of f_frsize, not
    // f_bsize. The cast comes first so that the product is formed in 64 bits.
    const unsigned long long freeBytes = static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
    // Stays below 0xffffffff, the value that in a ZIP size field points to a 64-bit size
    // elsewhere, so this one is read as a plain 32-bit size.
    constexpr std::uint32_t kDeclared = 0xfff00000u; // almost 4 GiB each
    std::vector<HandmadeEntry> entries;
    // Runs two times more than the whole division gives, so the declared sum passes the free space
    // by at least one full entry. With 10 GiB free, 10737418240 / 4293918720 is 2, so i goes from
    // 0 to 3 and four entries declare 17175674880 bytes. The margin covers space that other
    // programs free in the meantime.
    for (unsigned long long i = 0; i <= freeBytes / kDeclared + 1; ++i)
        entries.push_back({"part" + std::to_string(i) + ".bin", "tiny", 0100644, std::nullopt, kDeclared});
    writeHandmadeZip(temp / "claims.zip", entries);
    const auto run = runZipFuncs(expandArgumentFor("unzip", temp / "claims.zip", temp / "dest"));
    EXPECT_EQ(run.exitCode, kWriteFailed) << run.err;
    EXPECT_NE(run.err.find("free"), std::string::npos) << run.err;
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"claims.zip"}) << "not even the folder is made";
}

} // namespace
} // namespace tessaline::test::zipfuncs
