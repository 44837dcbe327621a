// One loaded plug-in for the program's verbs: loads and initialises the bundle,
// makes calls, prints their results, and shuts the plug-in down at the end.
#pragma once

#include "CallScript.h"
#include "Json.h"
#include "PluginHost.h"

#include <iosfwd>
#include <stdexcept>
#include <string>

namespace tessaline {

// A fault of the user's request: the program prints it and exits 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum ExitCode { kExitOk = 0, kExitFunctionError = 1, kExitUsage = 2, kExitHostFailure = 3 };

struct SessionOptions {
    std::string bundle;
    int interfaceVersion = kCurrentInterfaceVersion;
    bool json = false;
    bool showElapsed = false; // the elapsed time of long calls on standard error
};

// A call made, with the last error when it answered "!!ERROR!!".
struct CallReport {
    CallOutcome outcome;
    bool failed = false;
    std::string number; // the error's number, printed, when failed
    std::string message;
};

class Session {
public:
    // Throws UsageError when the bundle cannot be loaded or refuses the version.
    explicit Session(const SessionOptions& options);

    // Makes the call and prints its outcome; answers whether the result was "!!ERROR!!".
    // Throws UsageError for an unknown name or an argument count the host refuses.
    bool run(const ScriptCall& call, bool asStep, std::ostream& out, std::ostream& err);

    // Makes the call and answers what came of it, printing nothing; throws as run does.
    CallReport call(const ScriptCall& call, bool asStep);
    // The call's outcome as the JSON object that run prints; a caller may add fields.
    static JsonObject outcomeJson(const ScriptCall& call, const CallReport& report);

    PluginHost& host() { return host_; }
    bool json() const { return json_; }

private:
    PluginHost host_;
    bool json_;
    bool showElapsed_;
};

// The bundle beside this program (the build tree), else the installed one.
std::string defaultBundlePath();

} // namespace tessaline
