// A failed operation keeps its cause: a full disk and a denied access stay two
// error numbers a caller can tell apart, and each answers the system's own text.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include "fileops/ItemTransfer.h"
#include "platform/FileOperations.h"
#include "platform/core/SystemCalls.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tessaline::test {
namespace {

struct Cause {
    const char* name;
    int number;
    std::errc condition;
};

class FailureCause : public ::testing::TestWithParam<Cause> {
protected:
    void TearDown() override { TessalinePlanSystemCallFault(0, 0, nullptr, 0); }
    TempDir dir;
};

TEST_P(FailureCause, ReachesTheCallerAsItsErrorNumber) {
    writeFile(dir / "a.txt", "data");
    makeFolders(dir / "dest");
    // The copy's first system call: opening the source's folder.
    TessalinePlanSystemCallFault(1, GetParam().number, "openat", 0);
    const platform::Status copied = copyFileTo(dir / "a.txt", dir / "dest/a.txt", false);
    TessalinePlanSystemCallFault(0, 0, nullptr, 0);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.code(), GetParam().condition);
    EXPECT_EQ(copied.message(), std::strerror(GetParam().number));
    EXPECT_FALSE(copied.targetExists());
    EXPECT_EQ(holding(dir / "dest/a.txt"), "none");
}

INSTANTIATE_TEST_SUITE_P(Causes, FailureCause,
                         ::testing::Values(Cause{"FullDisk", ENOSPC, std::errc::no_space_on_device},
                                           Cause{"DeniedAccess", EACCES, std::errc::permission_denied}),
                         [](const ::testing::TestParamInfo<Cause>& tested) { return tested.param.name; });

} // namespace
} // namespace tessaline::test
