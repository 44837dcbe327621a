// The step lines of the compression path: written through the log object while
// logging is on, and never in release 5.0.2.0, whose compression path has none.
#pragma once

#include <string_view>

class PluginLogger;

class StepLog {
public:
    // Takes the log object as it stands now (none while logging is off); a
    // step log that is not wanted writes nothing.
    explicit StepLog(bool wanted = true);

    void line(std::string_view text) const;
    void entering(std::string_view functionName) const;
    void exiting(std::string_view functionName) const;
    // "Returning " followed by the outcome text.
    void outcome(std::string_view text) const;

private:
    PluginLogger* logger_;
};
