// Where the program and the plug-in of this build look for shared libraries:
// in the build's own folder and the system's, never in the folder the caller
// happens to be in, whatever lies there.
#include "TestSupport.h"

namespace tessaline::test {
namespace {

// Files named as the libraries the program, the runtime and the plug-in need,
// none of them a library: loading any would fail the start.
constexpr const char* kDecoyLibraries[] = {"libfmxhost.so.5", "libstdc++.so.6", "libgcc_s.so.1",
                                           "libc.so.6",       "libm.so.6",      "libarchive.so.13"};

TEST(LibrarySearch, NoLibraryIsLoadedFromTheCurrentFolder) {
    TempDir here;
    for (const char* name : kDecoyLibraries)
        writeFile(here / name, "not a library");
    writeFile(here / "one.txt", "1");
    // A call of the plug-in alone, and one that starts the archive helper.
    const auto version = runTessalineUnder({"env", "-C", here.path()}, {"call", "ZORV_Version", "short"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out.substr(0, 4), "5.0.") << version.err;
    const auto compressed = runTessalineUnder({"env", "-C", here.path()},
                                              {"call", "ZORV_CompressFile", here / "one.txt", here / "one.zip"});
    EXPECT_EQ(compressed.exitCode, 0) << compressed.err;
    EXPECT_EQ(compressed.out, "0\n") << compressed.err;
}

} // namespace
} // namespace tessaline::test
