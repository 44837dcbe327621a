// The host's registration calls.
#include "HostObjects.h"
#include "Registry.h"

using tessaline::runtime::beginCall;
using tessaline::runtime::registry;

namespace {

// Turns the plug-in's registration calls into entries of the shared registry, and takes entries
// out again. A registering call runs beginCall, checks its pointers, copies the id and the texts
// into strings of its own and hands the finished record to registry(), so nothing in the record
// points back into the plug-in's objects. Both ways of registering a function meet in addFunction,
// while script steps fill their record directly. Removal names an entry by its plug-in id and
// function number.
std::string idOf(const FMX_QuadChar* id) { return std::string(id->chars, 4); }

std::string utf8(const FMX_Text* text) { return text ? text->units.forDisplay() : std::string(); }

// Has to run after beginCall, which resets the record's code to zero and would wipe out the
// failure set here. The || in the callers keeps that order, and it also skips this check when
// beginCall refuses, so an injected fault code is not overwritten.
bool valid(const FMX_QuadChar* id, FMX_ExternalFunction handler, FMX_ErrorRecord* err) {
    if (id != nullptr && handler != nullptr) return true;
    if (err) err->code = FMX_ErrorFailure;
    return false;
}

FMX_ErrorCode addFunction(const FMX_QuadChar* pluginId, int16_t functionId, const FMX_Text* name,
                          const FMX_Text* prototype, const FMX_Text* description, int16_t minArgs, int16_t maxArgs,
                          uint32_t flags, FMX_ExternalFunction handler) {
    tessaline::runtime::RegisteredFunction f;
    f.info.pluginId = idOf(pluginId);
    f.info.id = functionId;
    f.info.name = utf8(name);
    f.info.prototype = utf8(prototype);
    // Left unset for a null description, so that a function registered without one can be told
    // from a function whose description is empty. A null name or prototype gets no such treatment:
    // utf8 makes it an empty string.
    if (description) f.info.description = utf8(description);
    f.info.minArgs = minArgs;
    f.info.maxArgs = maxArgs;
    f.info.flags = flags;
    f.handler = handler;
    return registry().addFunction(std::move(f));
}

} // namespace

extern "C" {

FMX_ErrorCode FM_ExprEnv_RegisterExternalFunction(const FMX_QuadChar* pluginId, int16_t functionId,
                                                  const FMX_Text* name, const FMX_Text* prototype, int16_t minArgs,
                                                  int16_t maxArgs, uint32_t flags, FMX_ExternalFunction handler,
                                                  FMX_ErrorRecord* err) {
    if (!beginCall(err) || !valid(pluginId, handler, err)) return 0;
    return addFunction(pluginId, functionId, name, prototype, nullptr, minArgs, maxArgs, flags, handler);
}

FMX_ErrorCode FM_ExprEnv_RegisterExternalFunctionEx(const FMX_QuadChar* pluginId, int16_t functionId,
                                                    const FMX_Text* name, const FMX_Text* prototype,
                                                    const FMX_Text* description, int16_t minArgs, int16_t maxArgs,
                                                    uint32_t flags, FMX_ExternalFunction handler,
                                                    FMX_ErrorRecord* err) {
    if (!beginCall(err) || !valid(pluginId, handler, err)) return 0;
    // A null description given to this call is recorded as an empty one; passed on as null,
    // addFunction would record it as absent.
    static const FMX_Text kEmpty{};
    return addFunction(pluginId, functionId, name, prototype, description ? description : &kEmpty, minArgs, maxArgs,
                       flags, handler);
}

FMX_ErrorCode FM_ExprEnv_RegisterScriptStep(const FMX_QuadChar* pluginId, int16_t functionId, const FMX_Text* name,
                                            const FMX_Text* definition, const FMX_Text* description, uint32_t flags,
                                            FMX_ExternalFunction handler, FMX_ErrorRecord* err) {
    if (!beginCall(err) || !valid(pluginId, handler, err)) return 0;
    tessaline::runtime::RegisteredStep s;
    s.info.pluginId = idOf(pluginId);
    s.info.id = functionId;
    s.info.name = utf8(name);
    s.info.definition = utf8(definition);
    s.info.description = utf8(description);
    s.info.flags = flags;
    s.handler = handler;
    return registry().addStep(std::move(s));
}

FMX_ErrorCode FM_ExprEnv_UnRegisterExternalFunction(const FMX_QuadChar* pluginId, int16_t functionId,
                                                    FMX_ErrorRecord* err) {
    // Removal needs no handler, so only the id is checked. A null id answers 0 and leaves the
    // record as beginCall set it.
    if (!beginCall(err) || pluginId == nullptr) return 0;
    return registry().removeFunction(idOf(pluginId), functionId);
}

FMX_ErrorCode FM_ExprEnv_UnRegisterScriptStep(const FMX_QuadChar* pluginId, int16_t functionId, FMX_ErrorRecord* err) {
    if (!beginCall(err) || pluginId == nullptr) return 0;
    return registry().removeStep(idOf(pluginId), functionId);
}

} // extern "C"
