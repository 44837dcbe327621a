// The host side of a loaded plug-in: loads a bundle, sends it the entry-point
// messages, and calls its registered functions and script steps with host values.
// One PluginHost at a time drives the runtime's registry.
#pragma once

#include "HostValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaline {

// The interface version this host speaks unless told otherwise.
inline constexpr int16_t kCurrentInterfaceVersion = 62;

struct FunctionRegistration {
    std::string pluginId; // four characters
    int16_t id = 0;
    std::string name;
    std::string prototype;
    std::optional<std::string> description; // absent when registered without one
    int16_t minArgs = 0;
    int16_t maxArgs = 0;
    uint32_t flags = 0;
};

struct StepRegistration {
    std::string pluginId;
    int16_t id = 0;
    std::string name;
    std::string definition;
    std::string description;
    uint32_t flags = 0;
};

// What a call answered; `hostError` is the handler's return code.
struct CallOutcome {
    Value result;
    int16_t hostError = 0;
};

class PluginHost {
public:
    PluginHost();
    ~PluginHost(); // sends message 4 when the plug-in was initialised, then unloads
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the bundle's shared object. Throws std::runtime_error with a message
    // that names what is missing.
    void load(const std::string& bundlePath);

    // Message 0 with the interface version; answers the record's result (65 or -1).
    int64_t initialise(int16_t interfaceVersion);
    // Message 4.
    void shutdown();
    // Message 7: the get-string request into a buffer of `capacity` UTF-16 units
    // (the buffer is allocated with room for capacity units and pre-filled with
    // `fill`). Answers the buffer's zero-terminated content.
    std::u16string getString(uint8_t request, int32_t capacity, char16_t fill = u'?');
    // Any message, with the record's result pre-set; answers the result field after.
    int64_t sendMessage(uint8_t message, int64_t result = 0);

    // The registrations as they stand now.
    std::vector<FunctionRegistration> functions() const;
    std::vector<StepRegistration> steps() const;
    std::optional<FunctionRegistration> findFunction(const std::string& name) const;

    // Calls the registered function (or step) of that name. Throws
    // std::out_of_range when it is not registered and ArgumentCountError when the
    // count is outside the registered bounds (the host refuses such a call).
    // Exceptions from the plug-in pass through.
    CallOutcome call(const std::string& name, const std::vector<Value>& args);
    CallOutcome callStep(const std::string& name, const std::vector<Value>& args);

    const std::string& bundlePath() const { return bundlePath_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string bundlePath_;
};

struct ArgumentCountError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace tessaline
