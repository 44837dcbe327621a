// Loading a plug-in bundle and driving it: entry-point messages and calls of its
// registered functions and script steps.
#include "PluginHost.h"

#include "HostObjects.h"
#include "Registry.h"

#include <fmx/FMXExtern.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tessaline {

namespace {

// Loads a plug-in's shared object and drives it through one entry point and a record that is
// reused for every message. load must come first, since sending without an entry point throws;
// initialise then passes the interface version. Functions and steps are not kept here but looked
// up in the shared registry by name at each call, and call and callStep accept only entries under
// this plug-in id. invoke wraps the arguments in host objects for the handler and brings back its
// result and return code.
const char* kPluginId = "ZORV";

std::string sharedObjectOf(const std::string& bundle) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(bundle) / "Contents" / "Linux";
    // The object is expected to carry the bundle's own name: Foo.plugin holds
    // Contents/Linux/Foo.so.
    fs::path stem = fs::path(bundle).filename().replace_extension();
    fs::path named = folder / (stem.string() + ".so");
    std::error_code ec;
    if (fs::is_regular_file(named, ec)) return named.string();
    // A missing folder sets ec and gives an empty loop, so it ends in the exception below. The
    // listing has no fixed order, so with several .so files and none of the expected name, any of
    // them may be taken.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".so") return entry.path().string();
    }
    throw std::runtime_error("no plug-in in bundle " + bundle + " (expected " + named.string() + ")");
}

} // namespace

struct PluginHost::Impl {
    void* library = nullptr;
    FMX_ExternCallProcPtr entry = nullptr;
    FMX_ExternCallStruct record{};
    // The record points into this string, so it has to live as long as the plug-in may read the
    // path.
    std::string bundle;
    bool initialised = false;

    // Every field but extnVersion is set anew for each message; the version stays as initialise
    // left it. The result field works both ways: it carries a value in and the plug-in's answer
    // out.
    int64_t send(uint8_t message, int64_t result, uint8_t parm1 = 0, uint64_t parm2 = 0, uint64_t parm3 = 0) {
        if (entry == nullptr) throw std::logic_error("no plug-in loaded");
        record.whichCall = message;
        record.parm1 = parm1;
        record.parm2 = parm2;
        record.parm3 = parm3;
        record.bundlePath = bundle.c_str();
        record.result = result;
        entry(&record);
        return record.result;
    }
};

PluginHost::PluginHost() : impl_(std::make_unique<Impl>()) {}

PluginHost::~PluginHost() {
    // The library stays mapped: the registry may still hold its handlers, and the
    // process is about to end anyway when a host goes.
    if (impl_->initialised) {
        // An exception leaving a destructor would end the process, so one from the plug-in's
        // shutdown is dropped.
        try {
            shutdown();
        } catch (...) {
            // nothing to tell anybody at this point
        }
    }
}

void PluginHost::load(const std::string& bundlePath) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(bundlePath, ec);
    bundlePath_ = ec ? bundlePath : absolute.lexically_normal().string();
    // With a trailing slash, filename() would be empty and sharedObjectOf would look for ".so"
    // without a name. The size test keeps a plain "/".
    if (bundlePath_.size() > 1 && bundlePath_.back() == '/') bundlePath_.pop_back();
    if (!std::filesystem::is_directory(bundlePath_, ec)) throw std::runtime_error("no bundle at " + bundlePath);
    std::string object = sharedObjectOf(bundlePath_);
    // RTLD_NOW resolves the symbols at once, so a missing one is reported here and not in the
    // middle of a call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded
    // later.
    void* library = dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(std::string("cannot load ") + object + ": " + dlerror());
    void* entry = dlsym(library, FMX_ENTRY_POINT_NAME);
    if (entry == nullptr) throw std::runtime_error(object + " has no entry point " FMX_ENTRY_POINT_NAME);
    // Stored only after both the library and its entry point were found, so a failed load does not
    // leave half of a new pair.
    impl_->library = library;
    impl_->entry = reinterpret_cast<FMX_ExternCallProcPtr>(entry);
    impl_->bundle = bundlePath_;
}

int64_t PluginHost::initialise(int16_t interfaceVersion) {
    impl_->record.extnVersion = interfaceVersion;
    int64_t answer = impl_->send(kFMXT_Init, 0);
    // Only a plug-in that reports success is sent a shutdown by the destructor.
    impl_->initialised = answer == kFMXT_InitSucceeded;
    return answer;
}

void PluginHost::shutdown() {
    // Cleared before sending, so that the destructor does not send the message again if this one
    // throws.
    impl_->initialised = false;
    impl_->send(kFMXT_Shutdown, 0);
}

std::u16string PluginHost::getString(uint8_t request, int32_t capacity, char16_t fill) {
    // One unit more than the capacity, so that a plug-in writing past its bounds
    // shows as a changed guard rather than a silent overrun.
    std::u16string buffer(static_cast<size_t>(capacity > 0 ? capacity : 0) + 1, fill);
    // The buffer's address travels in the result field, and the plug-in writes its answer through
    // it.
    impl_->send(kFMXT_GetString, reinterpret_cast<int64_t>(buffer.data()), request, 0x656e /* "en" */,
                static_cast<uint32_t>(capacity));
    if (capacity <= 0) return buffer.substr(0, 0);
    auto end = buffer.find(u'\0');
    // With capacity 4 the buffer has units 0 to 4, and the terminator must be among 0 to 3; a zero
    // in the guard unit 4 is refused. The fill should not be zero, or an untouched buffer would
    // pass for an empty answer.
    if (end == std::u16string::npos || end >= static_cast<size_t>(capacity)) {
        throw std::runtime_error("get-string answer not terminated within its capacity");
    }
    return buffer.substr(0, end);
}

int64_t PluginHost::sendMessage(uint8_t message, int64_t result) { return impl_->send(message, result); }

std::vector<FunctionRegistration> PluginHost::functions() const {
    std::vector<FunctionRegistration> out;
    for (auto& f : runtime::registry().functions())
        out.push_back(f.info);
    return out;
}

std::vector<StepRegistration> PluginHost::steps() const {
    std::vector<StepRegistration> out;
    for (auto& s : runtime::registry().steps())
        out.push_back(s.info);
    return out;
}

std::optional<FunctionRegistration> PluginHost::findFunction(const std::string& name) const {
    // Matches by name alone, so unlike call it also finds functions registered under another
    // plug-in id.
    for (auto& f : runtime::registry().functions()) {
        if (f.info.name == name) return f.info;
    }
    return std::nullopt;
}

namespace {

CallOutcome invoke(FMX_ExternalFunction handler, int16_t id, const std::vector<Value>& args) {
    FMX_DataVect vect;
    vect.items.reserve(args.size());
    for (const auto& a : args) {
        FMX_Data d;
        d.value = a;
        // Filled for every argument, because FM_DataVect_AtAsText hands out a pointer to it and
        // has no place to convert.
        d.textForm.units = a.asText();
        vect.items.push_back(std::move(d));
    }
    FMX_ExprEnv env;
    FMX_Data result;
    CallOutcome outcome;
    // The argument list, environment and result live in this function, so the handler must not
    // keep pointers to them. They do not pass through the constructor calls and are not in the
    // live-object count.
    outcome.hostError = handler(id, &env, &vect, &result);
    outcome.result = std::move(result.value);
    return outcome;
}

} // namespace

CallOutcome PluginHost::call(const std::string& name, const std::vector<Value>& args) {
    for (auto& f : runtime::registry().functions()) {
        if (f.info.name != name || f.info.pluginId != kPluginId) continue;
        auto n = static_cast<long>(args.size());
        // A negative maxArgs means no upper limit: with minArgs 1 and maxArgs -1, five arguments
        // pass and none is refused.
        if (n < f.info.minArgs || (f.info.maxArgs >= 0 && n > f.info.maxArgs)) {
            throw ArgumentCountError(name + " takes " + std::to_string(f.info.minArgs) + " to " +
                                     std::to_string(f.info.maxArgs) + " arguments, not " + std::to_string(n));
        }
        return invoke(f.handler, f.info.id, args);
    }
    throw std::out_of_range("no function " + name + " is registered");
}

CallOutcome PluginHost::callStep(const std::string& name, const std::vector<Value>& args) {
    for (auto& s : runtime::registry().steps()) {
        // Steps are registered without argument bounds, so the number of arguments is not checked
        // here.
        if (s.info.name == name && s.info.pluginId == kPluginId) return invoke(s.handler, s.info.id, args);
    }
    throw std::out_of_range("no script step " + name + " is registered");
}

} // namespace tessaline
