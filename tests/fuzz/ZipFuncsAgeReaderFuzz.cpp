// libFuzzer target: the helper's "decrypt" verb on arbitrary bytes, with the
// right password ("right", that of the seed files) and a wrong one. The
// reader must never crash, never answer success for a file it did not open
// whole, and never leave anything in the output folder but a finished output.
// Work factors above 10 are left out: a real derivation there costs seconds
// and gigabytes, which is the cost the reader accepts, not a fault.
#include "ExitStatus.h"
#include "FuzzCheck.h"
#include "Request.h"
#include "ZipFuncsFuzzFiles.h"
#include "age/AgeFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string gFolder;

// The highest work factor that any scrypt stanza line names, or 0.
int workFactorIn(std::string_view bytes) {
    int highest = 0;
    for (auto stanza = bytes.find("-> scrypt "); stanza != std::string_view::npos;
         stanza = bytes.find("-> scrypt ", stanza + 1)) {
        const auto lineEnd = bytes.find('\n', stanza);
        const auto line =
            bytes.substr(stanza, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - stanza);
        highest = std::max(highest, std::atoi(std::string(line.substr(line.rfind(' ') + 1)).c_str()));
    }
    return highest;
}

// Once per process: the replay of the ordinary builds calls no initialiser.
void prepare() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    gFolder = zipfuncs_fuzz::makeScratchFolder("age");
    FUZZ_CHECK(::mkdir((gFolder + "/out").c_str(), 0700) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    prepare();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (workFactorIn(bytes) > 10) return 0;
    zipfuncs_fuzz::writeWhole(gFolder + "/in.age", data, size);
    for (const char* password : {"right", "wrong"}) {
        zipfuncs::Request request;
        request.verb = zipfuncs::Verb::Decrypt;
        request.sourceFolder = gFolder + "/";
        request.sourceName = "in.age";
        request.destinationFolder = gFolder + "/out/";
        request.destinationName = "plain.txt";
        request.password = password;
        const zipfuncs::Outcome outcome = zipfuncs::decryptFile(request);
        const auto left = zipfuncs_fuzz::namesIn(gFolder + "/out").size();
        FUZZ_CHECK(left == (outcome.failed() ? 0u : 1u));                      // no partial output; one after success
        FUZZ_CHECK(outcome.failed() || std::string_view(password) == "right"); // never opened without its key
        ::unlink((gFolder + "/out/plain.txt").c_str());
    }
    return 0;
}
