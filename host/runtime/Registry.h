// The registry of functions and script steps, per plug-in id, in the order they
// were registered.
#pragma once

#include "PluginHost.h"

#include <fmx/FMXCalls.h>

#include <mutex>
#include <vector>

namespace tessaline::runtime {

struct RegisteredFunction {
    FunctionRegistration info;
    FMX_ExternalFunction handler = nullptr;
};

struct RegisteredStep {
    StepRegistration info;
    FMX_ExternalFunction handler = nullptr;
};

class Registry {
public:
    // Each answers 0 when done, non-zero when refused (a duplicate, or nothing to remove).
    FMX_ErrorCode addFunction(RegisteredFunction f);
    FMX_ErrorCode addStep(RegisteredStep s);
    FMX_ErrorCode removeFunction(const std::string& pluginId, int16_t id);
    FMX_ErrorCode removeStep(const std::string& pluginId, int16_t id);

    std::vector<RegisteredFunction> functions() const;
    std::vector<RegisteredStep> steps() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<RegisteredFunction> functions_;
    std::vector<RegisteredStep> steps_;
};

Registry& registry();

} // namespace tessaline::runtime
