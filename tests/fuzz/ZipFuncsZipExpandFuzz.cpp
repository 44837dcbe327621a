// libFuzzer target: the helper's "unzip" and "unzipdecrypt" verbs on
// arbitrary bytes, into a folder of a temporary tree. Whatever the archive,
// the helper must not crash, and nothing may appear outside the destination
// folder: the tree holds the archive, the destination and an empty folder
// beside it, and nothing else, after every run.
#include "ExitStatus.h"
#include "FuzzCheck.h"
#include "Request.h"
#include "ZipFuncsFuzzFiles.h"
#include "expand/ZipExpand.h"
#include "support/SystemFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

std::string gFolder;
int gWorkingFolder = -1; // the expansion leaves the working folder at "/"

// Once per process: the replay of the ordinary builds calls no initialiser.
void prepare() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    gFolder = zipfuncs_fuzz::makeScratchFolder("zip");
    gWorkingFolder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(gWorkingFolder >= 0);
    FUZZ_CHECK(::mkdir((gFolder + "/beside").c_str(), 0700) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    prepare();
    zipfuncs_fuzz::writeWhole(gFolder + "/in.zip", data, size);
    for (const bool withPassword : {false, true}) {
        zipfuncs::Request request;
        request.verb = withPassword ? zipfuncs::Verb::UnzipDecrypt : zipfuncs::Verb::Unzip;
        request.sourceFolder = gFolder + "/";
        request.sourceName = "in.zip";
        request.destinationFolder = gFolder + "/out/";
        if (withPassword) request.password = "pw";
        const zipfuncs::Outcome outcome = zipfuncs::expandZip(request);
        FUZZ_CHECK(::fchdir(gWorkingFolder) == 0);
        const std::set<std::string> expected = outcome.failed() ? std::set<std::string>{"beside", "in.zip"}
                                                                : std::set<std::string>{"beside", "in.zip", "out"};
        FUZZ_CHECK(zipfuncs_fuzz::namesIn(gFolder) == expected); // nothing beside the destination
        FUZZ_CHECK(zipfuncs_fuzz::namesIn(gFolder + "/beside").empty());
        zipfuncs::removeTree(gFolder + "/out");
    }
    return 0;
}
