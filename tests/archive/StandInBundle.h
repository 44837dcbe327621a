// A copy of the built bundle whose ZipFuncs.sh is a recording stand-in: it
// stores the request it reads on standard input in the file named by
// ZIPFUNCS_RECORD (it refuses any operand with status 99) and exits with
// ZIPFUNCS_STATUS (0 when unset). Optional: ZIPFUNCS_NOISE bytes written to its
// output, ZIPFUNCS_SIGNAL sent to itself, ZIPFUNCS_PROCESS_RECORD receiving its
// own and its parent's command line (.own, .parent) and its environment
// (.environ), ZIPFUNCS_INHERITED receiving what a program it starts inherits
// (`ls -l /proc/self/fd`, then the Sig lines of /proc/self/status),
// ZIPFUNCS_COMPLAINT written to standard error as its last line (after a line
// "first words", and followed by an empty line), ZIPFUNCS_APPEND_TO receiving
// the line "script finished" (in log-line form) as its last act.
#pragma once

#include "TestSupport.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::test {

// Makes the copy inside `dir` and answers its path.
std::string makeStandInBundle(const TempDir& dir);

// The stand-in script of a bundle made above.
std::string standInScriptOf(const std::string& bundle);

// Plans a fault of the plug-in's system calls in the bundle loaded from
// `bundle` (TessalinePlanSystemCallFault; `nth` 0 switches faults off).
void planSystemCallFault(const std::string& bundle, int64_t nth, int error, const char* onlyCall,
                         bool persistent = false);

// Calls failed by a planned fault so far (TessalineInjectedFaultCount).
int64_t injectedSystemCallFaults(const std::string& bundle);

// The real plug-in in the stand-in bundle, with files to work on in `work`:
// notes.txt, archive.zip, Photos/beach.txt, and README (no "." in its name).
class StandInBundleTest : public PluginTest {
protected:
    void SetUp() override;

    // The argument the stand-in recorded, or "(not run)".
    std::string recorded() const;
    void exitWith(int status);
    // "{T}" in the text replaced by the work folder.
    std::string inWork(std::string text) const;

    TempDir bundleDir;
    TempDir work;
    std::string bundle;
    std::string recordFile;
};

} // namespace tessaline::test
