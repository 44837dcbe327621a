// A copy of the built bundle whose ZipFuncs.sh is a recording stand-in: it
// stores its one argument in the file named by ZIPFUNCS_RECORD and exits with
// ZIPFUNCS_STATUS (0 when unset). Optional: ZIPFUNCS_NOISE bytes written to its
// output, ZIPFUNCS_SIGNAL sent to itself, ZIPFUNCS_PROCESS_RECORD receiving its
// parent's command line and its own environment, ZIPFUNCS_APPEND_TO receiving
// the line "script finished" (in log-line form) as its last act.
#pragma once

#include "TestSupport.h"

#include <string>
#include <string_view>
#include <vector>

namespace tessaline::test {

// Makes the copy inside `dir` and answers its path.
std::string makeStandInBundle(const TempDir& dir);

// The stand-in script of a bundle made above.
std::string standInScriptOf(const std::string& bundle);

// What GetLastError shows of a message: only its allowed characters.
std::string shownAsLastError(std::string_view message);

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
