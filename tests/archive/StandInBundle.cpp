// The recording stand-in for ZipFuncs.sh and the fixture that loads it.
#include "StandInBundle.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace tessaline::test {

namespace {

// The settings are environment variables read on every run, so a test can change them after the
// plug-in is loaded. The order counts: an operand ends the script before anything is recorded, the
// request is stored before any failure is played, and a fatal signal comes before the appended
// line and the exit status. `ls` and `grep` look at /proc/self, so they show what a child of the
// script inherits, with the record file as descriptor 1.
constexpr std::string_view kStandInScript = R"(#!/bin/sh
# Stand-in ZipFuncs for the bridge tests: records, then answers as told.
[ "$#" -eq 0 ] || exit 99
cat > "$ZIPFUNCS_RECORD"
if [ -n "$ZIPFUNCS_PROCESS_RECORD" ]; then
  tr '\0' ' ' < /proc/$$/cmdline > "$ZIPFUNCS_PROCESS_RECORD.own"
  tr '\0' ' ' < /proc/$PPID/cmdline > "$ZIPFUNCS_PROCESS_RECORD.parent"
  tr '\0' '\n' < /proc/$$/environ > "$ZIPFUNCS_PROCESS_RECORD.environ"
fi
if [ -n "$ZIPFUNCS_INHERITED" ]; then
  ls -l /proc/self/fd > "$ZIPFUNCS_INHERITED"
  grep '^Sig' /proc/self/status >> "$ZIPFUNCS_INHERITED"
fi
if [ -n "$ZIPFUNCS_COMPLAINT" ]; then printf 'first words\n%s\n\n' "$ZIPFUNCS_COMPLAINT" >&2; fi
if [ -n "$ZIPFUNCS_NOISE" ]; then head -c "$ZIPFUNCS_NOISE" /dev/zero; fi
if [ -n "$ZIPFUNCS_SIGNAL" ]; then kill -"$ZIPFUNCS_SIGNAL" $$; fi
if [ -n "$ZIPFUNCS_APPEND_TO" ]; then printf '00-00-00 00:00:00\t\t\tscript finished\n' >> "$ZIPFUNCS_APPEND_TO"; fi
exit "${ZIPFUNCS_STATUS:-0}"
)";

} // namespace

std::string makeStandInBundle(const TempDir& dir) {
    std::string copy = dir / "Tessaline.fmplugin";
    // Everything but the script stays as built. The copy fails if `dir` already holds one, so each
    // folder takes a single bundle.
    std::filesystem::copy(bundlePath(), copy, std::filesystem::copy_options::recursive);
    writeFile(standInScriptOf(copy), kStandInScript);
    return copy;
}

std::string standInScriptOf(const std::string& bundle) { return bundle + "/Contents/Resources/ZipFuncs.sh"; }

namespace {

// The exported control `name` of the plug-in loaded from `bundle`.
void* pluginControl(const std::string& bundle, const char* name) {
    const std::string object = bundle + "/Contents/Linux/Tessaline.so";
    // RTLD_NOLOAD only finds an object that is already loaded. Without it, a bundle the host never
    // loaded would be loaded here, and a fault would be planned in a copy that no call goes
    // through.
    void* loaded = ::dlopen(object.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (loaded == nullptr) throw std::runtime_error("the plug-in is not loaded from " + object);
    void* control = ::dlsym(loaded, name);
    ::dlclose(loaded); // the host still holds it
    if (control == nullptr) throw std::runtime_error(std::string("no ") + name + " in " + object);
    return control;
}

} // namespace

void planSystemCallFault(const std::string& bundle, int64_t nth, int error, const char* onlyCall, bool persistent) {
    using Plan = void (*)(int64_t, int, const char*, int);
    // dlsym gives an untyped address, so the compiler cannot check `Plan` against the exported
    // function: the two must be changed together.
    reinterpret_cast<Plan>(pluginControl(bundle, "TessalinePlanSystemCallFault"))(nth, error, onlyCall,
                                                                                  persistent ? 1 : 0);
}

int64_t injectedSystemCallFaults(const std::string& bundle) {
    using Count = int64_t (*)();
    return reinterpret_cast<Count>(pluginControl(bundle, "TessalineInjectedFaultCount"))();
}

void StandInBundleTest::SetUp() {
    bundle = makeStandInBundle(bundleDir);
    recordFile = bundleDir / "recorded-argument";
    ::setenv("ZIPFUNCS_RECORD", recordFile.c_str(), 1);
    // The environment outlasts a test within one process, so settings left by an earlier test are
    // removed before the script can see them.
    for (const char* name : {"ZIPFUNCS_STATUS", "ZIPFUNCS_NOISE", "ZIPFUNCS_SIGNAL", "ZIPFUNCS_PROCESS_RECORD",
                             "ZIPFUNCS_APPEND_TO", "ZIPFUNCS_INHERITED", "ZIPFUNCS_COMPLAINT"}) {
        ::unsetenv(name);
    }
    writeFile(work / "notes.txt", "some notes\n");
    writeFile(work / "archive.zip", "not really a zip");
    writeFile(work / "README", "no dot here");
    makeFolders(work / "Photos");
    writeFile(work / "Photos/beach.txt", "sand");

    host.load(bundle);
    // A fatal failure in SetUp keeps googletest from running the test body.
    ASSERT_EQ(host.initialise(kCurrentInterfaceVersion), 65);
}

// An empty request gives an empty string, which stays distinct from a script that never ran or
// that refused an operand.
std::string StandInBundleTest::recorded() const {
    return pathExists(recordFile) ? readFile(recordFile) : std::string("(not run)");
}

// Takes effect from the next run of the script, which gets the variable by inheritance.
void StandInBundleTest::exitWith(int status) { ::setenv("ZIPFUNCS_STATUS", std::to_string(status).c_str(), 1); }

// With the work folder at /tmp/w, "zip|{T}/|" becomes "zip|/tmp/w/|", so expected requests can be
// written without knowing the folder.
std::string StandInBundleTest::inWork(std::string text) const {
    return replacedAll(std::move(text), "{T}", work.path());
}

} // namespace tessaline::test
