// What the six functions make is readable by no one who could not read what
// it was made from: an archive or a plain text takes 0666 less the umask, and
// for the group and others nothing unless the source lets them read it; what
// an expansion puts into the destination is narrowed so to the archive's
// readers, and what lies inside a folder it puts there keeps its own mode
// less the umask. Only an encrypted file follows the umask alone. Through the
// host, started under each umask.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace tessaline::test::zipfuncs {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "mode 'pass'";

unsigned modeOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot lstat " + path);
    return info.st_mode & 07777;
}

struct ModeCase {
    const char* name;
    unsigned umask;
    unsigned source;          // the mode of the file, archive or encrypted file used
    unsigned made;            // an archive, a protected archive, a plain text
    unsigned encrypted;       // what EncryptFile writes
    unsigned placedFile;      // a file (0644 in the archive) put into a folder that is there
    unsigned placedFolder;    // a folder (0755 in the archive) put into place
    unsigned insideUnchanged; // a file (0644) inside a folder the expansion made: 0644 less the umask
};

class Modes : public ::testing::TestWithParam<ModeCase> {
protected:
    ProcessResult call(const std::vector<std::string>& args) {
        char umask[8];
        std::snprintf(umask, sizeof umask, "%03o", GetParam().umask);
        std::vector<std::string> callArgs{"call"};
        callArgs.insert(callArgs.end(), args.begin(), args.end());
        return runTessalineUnder({"/bin/sh", "-c", std::string("umask ") + umask + " && exec \"$0\" \"$@\""}, callArgs);
    }
    void expectAnswersZero(const std::vector<std::string>& args) {
        const auto run = call(args);
        EXPECT_EQ(run.out, "0\n") << args[0] << ": " << run.err;
    }
    TempDir temp;
};

TEST_P(Modes, OfAnArchiveOrPlainTextAreAtMostTheSourcesReaders) {
    const ModeCase& c = GetParam();
    writeFile(temp / "letter.txt", "private words\n");
    ::chmod((temp / "letter.txt").c_str(), c.source);
    expectAnswersZero({"ZORV_CompressFile", temp / "letter.txt", temp / "letter.zip"});
    EXPECT_EQ(modeOf(temp / "letter.zip"), c.made);
    expectAnswersZero({"ZORV_CompressAndEncrypt", temp / "letter.txt", temp / "protected.zip", kPassword});
    EXPECT_EQ(modeOf(temp / "protected.zip"), c.made);
    expectAnswersZero({"ZORV_EncryptFile", temp / "letter.txt", temp / "letter.age", kPassword});
    EXPECT_EQ(modeOf(temp / "letter.age"), c.encrypted) << "an encrypted file follows the umask";
    ::chmod((temp / "letter.age").c_str(), c.source);
    expectAnswersZero({"ZORV_DecryptFile", temp / "letter.age", temp / "back.txt", kPassword});
    EXPECT_EQ(modeOf(temp / "back.txt"), c.made);
    EXPECT_EQ(readFile(temp / "back.txt"), "private words\n");
}

TEST_P(Modes, OfAnExpansionAreAtMostTheArchivesReaders) {
    const ModeCase& c = GetParam();
    // Box/ (0755) holds note.txt (0644) and Folder/ (0755) with inner.txt (0644).
    makeFolders(temp / "Box/Folder");
    writeFile(temp / "Box/note.txt", "note\n");
    writeFile(temp / "Box/Folder/inner.txt", "inner\n");
    for (const char* item : {"Box", "Box/Folder"})
        ::chmod((temp / item).c_str(), 0755);
    for (const char* item : {"Box/note.txt", "Box/Folder/inner.txt"})
        ::chmod((temp / item).c_str(), 0644);
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "Box", temp / "plain.zip")).exitCode, kDone);
    ASSERT_EQ(runZipFuncs(argumentFor("zipencrypt", temp / "Box", temp / "protected.zip", kPassword)).exitCode, kDone);
    for (const auto& [function, archive, password] :
         {std::tuple{"ZORV_ExpandFile", "plain.zip", ""},
          std::tuple{"ZORV_DecryptAndExpand", "protected.zip", kPassword}}) {
        SCOPED_TRACE(function);
        ::chmod((temp / archive).c_str(), c.source);
        std::vector<std::string> fresh{function, temp / archive, temp / "fresh/"};
        std::vector<std::string> merged{function, temp / archive, temp / "merged/"};
        if (*password != '\0') {
            fresh.push_back(password);
            merged.push_back(password);
        }
        // Into a new folder: Box is what is put into place; it guards what is inside.
        expectAnswersZero(fresh);
        EXPECT_EQ(modeOf(temp / "fresh/Box"), c.placedFolder);
        EXPECT_EQ(modeOf(temp / "fresh/Box/note.txt"), c.insideUnchanged);
        EXPECT_EQ(modeOf(temp / "fresh/Box/Folder/inner.txt"), c.insideUnchanged);
        // Into a Box that is there (and keeps its mode): what goes into it is narrowed.
        makeFolders(temp / "merged/Box");
        ::chmod((temp / "merged/Box").c_str(), 0755);
        expectAnswersZero(merged);
        EXPECT_EQ(modeOf(temp / "merged/Box"), 0755u);
        EXPECT_EQ(modeOf(temp / "merged/Box/note.txt"), c.placedFile);
        EXPECT_EQ(modeOf(temp / "merged/Box/Folder"), c.placedFolder);
        EXPECT_EQ(modeOf(temp / "merged/Box/Folder/inner.txt"), c.insideUnchanged);
        fs::remove_all(temp / "fresh");
        fs::remove_all(temp / "merged");
    }
}

INSTANTIATE_TEST_SUITE_P(UmaskAndSource, Modes,
                         ::testing::Values(ModeCase{"umask000_private", 0000, 0600, 0600, 0666, 0600, 0700, 0644},
                                           ModeCase{"umask022_private", 0022, 0600, 0600, 0644, 0600, 0700, 0644},
                                           ModeCase{"umask077_private", 0077, 0600, 0600, 0600, 0600, 0700, 0600},
                                           ModeCase{"umask000_group", 0000, 0640, 0660, 0666, 0640, 0750, 0644},
                                           ModeCase{"umask022_group", 0022, 0640, 0640, 0644, 0640, 0750, 0644},
                                           ModeCase{"umask077_group", 0077, 0640, 0600, 0600, 0600, 0700, 0600}),
                         [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

// A folder open to all that holds one private file makes an archive as
// private as that file: the archive holds its content.
TEST(FolderModes, AnArchiveIsAsPrivateAsTheMostPrivateItemItHolds) {
    TempDir temp;
    makeFolders(temp / "Project/config");
    writeFile(temp / "Project/readme.txt", "hello\n");
    writeFile(temp / "Project/config/secret.env", "TOKEN=1\n");
    ::chmod((temp / "Project").c_str(), 0755);
    ::chmod((temp / "Project/config").c_str(), 0755);
    ::chmod((temp / "Project/readme.txt").c_str(), 0644);
    ::chmod((temp / "Project/config/secret.env").c_str(), 0600);
    const auto run = runTessaline({"call", "ZORV_CompressFile", temp / "Project", temp / "Project.zip"});
    ASSERT_EQ(run.out, "0\n") << run.err;
    EXPECT_EQ(modeOf(temp / "Project.zip") & 0077, 0u);
    // Without it the archive is as open as the tree and the umask allow.
    ::unlink((temp / "Project/config/secret.env").c_str());
    const auto again = runTessalineUnder({"/bin/sh", "-c", "umask 022 && exec \"$0\" \"$@\""},
                                         {"call", "ZORV_CompressFile", temp / "Project", temp / "Open.zip"});
    ASSERT_EQ(again.out, "0\n") << again.err;
    EXPECT_EQ(modeOf(temp / "Open.zip"), 0644u);
}

} // namespace
} // namespace tessaline::test::zipfuncs
