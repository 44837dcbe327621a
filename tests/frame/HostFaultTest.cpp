// A host call that reports a failure raises an exception out of the plug-in;
// everything the plug-in made on the way is freed, and a function that changes
// the disk leaves it as it was or wholly changed, never half. Every function is
// swept: each of its host calls, in a representative call, fails in turn with
// each code.
#include "FileopsTestSupport.h"
#include "TestSupport.h"
#include "TreeSnapshot.h"

#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>

namespace tessaline::test {
namespace {

// What a call may do to the case's folder.
enum class Disk {
    Unchanged,    // nothing at all
    Changed,      // as before, or exactly as a call without a fault leaves it
    ChangedShape, // as before, or the same items as without a fault (the contents hold times or random salts)
};

struct Call {
    const char* function;
    std::vector<std::string> args; // "{d}" stands for the case's folder
};

struct HostFaultCase {
    const char* name;
    Call call;
    Disk disk = Disk::Unchanged;
    std::vector<std::string> env = {}; // "NAME=value" or "NAME=" (removed) while the case runs; "{d}" as above
    std::vector<Call> prepare = {};    // made once, without a fault, before the fixture is kept
    std::vector<Call> reset = {};      // made without a fault after each call
};

void PrintTo(const HostFaultCase& c, std::ostream* out) { *out << c.name; }

// The fixture every case starts from.
void buildFixture(const TempDir& dir) {
    writeFile(dir / "a.txt", "alpha");
    makeFolders(dir / "folder/sub");
    writeFile(dir / "folder/b.txt", "beta");
    makeSymlink("b.txt", dir / "folder/link");
    makeFolders(dir / "dest");
    writeFile(dir / "dest/taken.txt", "the old target");
    makeFolders(dir / "home");
}

class HostFaultSweep : public PluginTest, public ::testing::WithParamInterface<HostFaultCase> {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        for (const auto& entry : GetParam().env) {
            const auto eq = entry.find('=');
            const std::string name = entry.substr(0, eq), value = inFolder(entry.substr(eq + 1), dir.path());
            const char* was = std::getenv(name.c_str());
            savedEnv[name] = was ? std::optional<std::string>(was) : std::nullopt;
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        buildFixture(dir);
        for (const auto& p : GetParam().prepare) {
            ASSERT_NE(make(p).printed(), "!!ERROR!!") << p.function << ": " << lastError();
        }
        fixture = snapshotOf(dir.path());
    }

    void TearDown() override {
        for (const auto& [name, value] : savedEnv) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        PluginTest::TearDown();
    }

    Value make(const Call& c) { return call(c.function, inFolder(c.args, dir.path())); }

    void resetAfterCall() {
        for (const auto& r : GetParam().reset)
            make(r);
    }

    TempDir dir;
    std::map<std::string, std::optional<std::string>> savedEnv;
    TreeSnapshot fixture;
};

TEST_P(HostFaultSweep, EachFailedHostCallRaisesFreesEverythingAndLeavesTheDiskWhole) {
    const HostFaultCase& c = GetParam();

    // The call without a fault: how many host calls it makes and what it leaves.
    const int64_t before = hostCallCount();
    const std::string answer = make(c.call).printed();
    const int64_t hostCalls = hostCallCount() - before;
    const TreeSnapshot changed = snapshotOf(dir.path());
    resetAfterCall();
    ASSERT_GT(hostCalls, 0);
    if (c.disk == Disk::Unchanged) {
        EXPECT_EQ(changed, fixture) << differences(fixture, changed);
    }

    std::vector<std::string> found;
    int answered = 0;
    for (int32_t code : {1, 2}) {
        for (int64_t n = 1; n <= hostCalls; ++n) {
            const std::string what = "call " + std::to_string(n) + " with code " + std::to_string(code) + ": ";
            restoreSnapshot(dir.path(), fixture);
            const std::vector<std::string> args = inFolder(c.call.args, dir.path());
            std::vector<Value> values;
            for (const auto& a : args)
                values.push_back(Value::fromUtf8(a));
            failNthHostCall(n, code);
            try {
                host.call(c.call.function, values);
                ++answered; // the plug-in went on past the failed call and answered
            } catch (const std::bad_alloc&) {
                if (code != 1) found.push_back(what + "std::bad_alloc");
            } catch (const std::exception& e) {
                if (code != 2) found.push_back(what + "std::exception " + e.what());
            }
            failNthHostCall(0, 0);
            if (liveHostObjects() != 0) {
                found.push_back(what + std::to_string(liveHostObjects()) + " host objects left alive");
            }
            const TreeSnapshot now = snapshotOf(dir.path());
            resetAfterCall();
            const bool asBefore = now == fixture;
            const bool wholeChange = c.disk == Disk::Changed        ? now == changed
                                     : c.disk == Disk::ChangedShape ? shapeOf(now) == shapeOf(changed)
                                                                    : false;
            if (!asBefore && !wholeChange) found.push_back(what + "the disk was left " + differences(fixture, now));
        }
    }
    std::ostringstream report;
    for (const auto& line : found)
        report << "\n  " << line;
    EXPECT_TRUE(found.empty()) << c.name << " (answers " << answer << " without a fault):" << report.str();
    EXPECT_EQ(answered, 0) << "failed host calls that the plug-in went on past";
}

const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};
const std::vector<std::string> kHomeInFolder = {"HOME={d}/home"};

// A valid call of each function on the fixture. Where the real work would start
// another program that waits for a person, the call is one that fails fast
// after the same host calls: the panels without a display, the document opener
// with nothing on PATH.
// clang-format off
const HostFaultCase kCases[] = {
    {"Version", {"ZORV_Version", {"short"}}},
    {"VersionOfAnUnknownType", {"ZORV_Version", {"nonsense"}}},
    {"GetLastError", {"ZORV_GetLastError", {"number"}}},
    {"FileCopy", {"ZORV_FileCopy", {"{d}/a.txt", "{d}/dest", "Y", "taken.txt"}}, Disk::Changed},
    {"FileCopyOfAMissingFile", {"ZORV_FileCopy", {"/nonexistent/a.txt", "/nonexistent"}}},
    {"FileMove", {"ZORV_FileMove", {"{d}/a.txt", "{d}/dest", "Y", "taken.txt"}}, Disk::Changed},
    {"FileRename", {"ZORV_FileRename", {"{d}/a.txt", "renamed.txt"}}, Disk::Changed},
    {"FileDelete", {"ZORV_FileDelete", {"{d}/a.txt"}}, Disk::Changed},
    {"GetFileSize", {"ZORV_GetFileSize", {"{d}/a.txt"}}},
    {"GetFileCreationDate", {"ZORV_GetFileCreationDate", {"{d}/a.txt"}}},
    {"GetFileModificationDate", {"ZORV_GetFileModificationDate", {"{d}/a.txt"}}},
    {"GetFileAccessDate", {"ZORV_GetFileAccessDate", {"{d}/a.txt"}}},
    {"GetFileExists", {"ZORV_GetFileExists", {"{d}/a.txt"}}},
    {"GetFileMakerPath", {"ZORV_GetFileMakerPath", {}}},
    {"FolderCreate", {"ZORV_FolderCreate", {"{d}/new/deeper"}}, Disk::Changed},
    {"FolderCopy", {"ZORV_FolderCopy", {"{d}/folder", "{d}/dest"}}, Disk::Changed},
    {"FolderMove", {"ZORV_FolderMove", {"{d}/folder", "{d}/dest"}}, Disk::Changed},
    {"FolderRename", {"ZORV_FolderRename", {"{d}/folder", "renamed"}}, Disk::Changed},
    {"FolderDelete", {"ZORV_FolderDelete", {"{d}/folder"}}, Disk::Changed},
    {"GetFolderSize", {"ZORV_GetFolderSize", {"{d}/folder"}}},
    {"GetFolderCreationDate", {"ZORV_GetFolderCreationDate", {"{d}/folder"}}},
    {"GetFolderModificationDate", {"ZORV_GetFolderModificationDate", {"{d}/folder"}}},
    {"GetFolderAccessDate", {"ZORV_GetFolderAccessDate", {"{d}/folder"}}},
    {"GetFolderExists", {"ZORV_GetFolderExists", {"{d}/folder"}}},
    {"GetDrives", {"ZORV_GetDrives", {}}},
    {"GetFolders", {"ZORV_GetFolders", {"{d}"}}},
    {"GetFoldersOfTheRoot", {"ZORV_GetFolders", {"/"}}},
    {"GetFiles", {"ZORV_GetFiles", {"{d}"}}},
    {"GetNumSubfolders", {"ZORV_GetNumSubfolders", {"{d}"}}},
    {"GetNumFiles", {"ZORV_GetNumFiles", {"{d}"}}},
    {"GetDriveSize", {"ZORV_GetDriveSize", {"/"}}},
    {"GetDriveSizeFree", {"ZORV_GetDriveSizeFree", {"/"}}},
    {"GetDriveSizeUsed", {"ZORV_GetDriveSizeUsed", {"/"}}},
    {"GetFilePathWithoutADisplay", {"ZORV_GetFilePath", {""}}, Disk::Unchanged, kNoDisplay},
    {"GetFolderPathWithoutADisplay", {"ZORV_GetFolderPath", {""}}, Disk::Unchanged, kNoDisplay},
    {"OpenFileWithNoOpener", {"ZORV_OpenFile", {"{d}/a.txt"}}, Disk::Unchanged, {"PATH=/nonexistent"}},
    {"EncryptFile", {"ZORV_EncryptFile", {"{d}/a.txt", "{d}/a.enc", "secret"}}, Disk::ChangedShape},
    {"DecryptFile", {"ZORV_DecryptFile", {"{d}/made.enc", "{d}/plain.txt", "secret"}}, Disk::Changed, {},
     {{"ZORV_EncryptFile", {"{d}/a.txt", "{d}/made.enc", "secret"}}}},
    {"CompressFile", {"ZORV_CompressFile", {"{d}/folder", "{d}/out.zip"}}, Disk::ChangedShape},
    {"ExpandFile", {"ZORV_ExpandFile", {"{d}/made.zip", "{d}/expanded/"}}, Disk::Changed, {},
     {{"ZORV_CompressFile", {"{d}/folder", "{d}/made.zip"}}}},
    {"CompressAndEncrypt", {"ZORV_CompressAndEncrypt", {"{d}/folder", "{d}/out.zip", "secret"}}, Disk::ChangedShape},
    {"DecryptAndExpand", {"ZORV_DecryptAndExpand", {"{d}/made.zip", "{d}/expanded/", "secret"}}, Disk::Changed, {},
     {{"ZORV_CompressAndEncrypt", {"{d}/folder", "{d}/made.zip", "secret"}}}},
#ifndef TESSALINE_RELEASE_5020
    {"LogSet", {"ZORV_LogSet", {"1"}}, Disk::ChangedShape, kHomeInFolder, {}, {{"ZORV_LogSet", {"0"}}}},
    {"LogClear", {"ZORV_LogClear", {}}, Disk::ChangedShape, kHomeInFolder, {{"ZORV_LogSet", {"1"}}}},
#endif
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Functions, HostFaultSweep, ::testing::ValuesIn(kCases), CaseName());

TEST(HostFaults, TheSweepCallsEveryRegisteredFunction) {
    PluginHost host;
    host.load(bundlePath());
    ASSERT_EQ(host.initialise(62), 65);
    std::set<std::string> registered, swept;
    for (const auto& f : host.functions())
        registered.insert(f.name);
    for (const auto& c : kCases)
        swept.insert(c.call.function);
    EXPECT_EQ(registered.size(), kFunctionCount);
    EXPECT_EQ(swept, registered);
}

TEST(HostFaults, AFailureDuringRegistrationLeavesThePluginUninitialised) {
    PluginHost host;
    host.load(bundlePath());
    failNthHostCall(20, 2);
    EXPECT_THROW(host.initialise(62), std::exception);
    failNthHostCall(0, 0);
    EXPECT_EQ(liveHostObjects(), 0);
    EXPECT_LT(host.functions().size(), kFunctionCount) << "rows after the fault are not registered";
    // A later initialise goes through and registers the rest.
    EXPECT_EQ(host.initialise(62), 65);
    EXPECT_EQ(host.functions().size(), kFunctionCount);
}

} // namespace
} // namespace tessaline::test
