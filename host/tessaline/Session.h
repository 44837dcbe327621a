// One loaded plug-in for the program's verbs: loads and initialises the bundle,
// makes calls, prints their results, and shuts the plug-in down at the end.
#pragma once

#include "CallScript.h"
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

class Session {
public:
    // Throws UsageError when the bundle cannot be loaded or refuses the version.
    explicit Session(const SessionOptions& options);

    // Makes the call and prints its outcome; answers whether the result was "!!ERROR!!".
    // Throws UsageError for an unknown name or an argument count the host refuses.
    bool run(const ScriptCall& call, bool asStep, std::ostream& out, std::ostream& err);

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
