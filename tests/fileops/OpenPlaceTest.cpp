// The inner operations work through folders opened once: a folder above the
// source or the target renamed after its place was opened, and another item
// put at the old path, changes nothing about which item is read, where the copy
// lands and which item is removed. The rename is made between the opening and
// the work by calling the operations directly.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include "fileops/ItemTransfer.h"
#include "platform/FileOperations.h"

#include <filesystem>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

class OpenPlace : public ::testing::Test {
protected:
    void SetUp() override {
        makeFolders(dir / "src");
        makeFolders(dir / "dest");
        writeFile(dir / "src/a.txt", "original");
    }
    // The folder moves away and a decoy takes its path.
    void moveAwayAndDecoy(const std::string& folder, const std::string& decoyFile) {
        fs::rename(dir / folder, dir / (folder + ".moved"));
        makeFolders(dir / folder);
        if (!decoyFile.empty()) writeFile(dir / (folder + "/" + decoyFile), "decoy");
    }
    platform::ItemPlace placeOf(const std::string& path) {
        platform::Result<platform::ItemPlace> place = platform::openPlaceOf(path);
        EXPECT_TRUE(place.ok()) << place.status().message();
        return std::move(*place);
    }
    TempDir dir;
};

TEST_F(OpenPlace, ACopyLandsInTheFolderThatWasOpenedNotInItsSuccessor) {
    const platform::ItemPlace target = placeOf(dir / "dest/a.txt");
    moveAwayAndDecoy("dest", "");
    const platform::Status copied = copyFileTo(dir / "src/a.txt", target, false);
    ASSERT_TRUE(copied.ok()) << copied.message();
    EXPECT_EQ(holding(dir / "dest.moved/a.txt"), "file:original");
    EXPECT_EQ(holding(dir / "dest/a.txt"), "none");
}

TEST_F(OpenPlace, ACopyReadsTheSourceItsPlaceWasOpenedOn) {
    const platform::ItemPlace source = placeOf(dir / "src/a.txt");
    const platform::ItemPlace target = placeOf(dir / "dest/a.txt");
    moveAwayAndDecoy("src", "a.txt");
    platform::PendingCopy copy;
    const platform::Status made = copy.make(source, target, platform::Keeping::Copy);
    ASSERT_TRUE(made.ok()) << made.message();
    ASSERT_TRUE(copy.placeAt(target).ok());
    EXPECT_EQ(holding(dir / "dest/a.txt"), "file:original");
}

TEST_F(OpenPlace, ARemovalTakesTheItemItsPlaceWasOpenedOn) {
    const platform::ItemPlace source = placeOf(dir / "src/a.txt");
    moveAwayAndDecoy("src", "a.txt");
    ASSERT_TRUE(platform::checkRemovableAt(source).ok());
    ASSERT_TRUE(platform::removeItemAt(source).ok());
    EXPECT_EQ(holding(dir / "src.moved/a.txt"), "none");
    EXPECT_EQ(holding(dir / "src/a.txt"), "file:decoy");
}

TEST_F(OpenPlace, ThePlaceOfTheRootIsNeverRemoved) {
    const platform::ItemPlace root = placeOf("/");
    EXPECT_EQ(platform::removeItemAt(root).code(), std::errc::device_or_resource_busy);
    EXPECT_EQ(platform::checkRemovableAt(root).code(), std::errc::device_or_resource_busy);
}

} // namespace
} // namespace tessaline::test
