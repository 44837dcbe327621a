// The system-call controls, found with dlsym in the bundle already loaded.
#include "SystemCallFaults.h"

#include "TestSupport.h"
#include "platform/core/SystemCalls.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tessaline::test {

namespace {

// The bundle's shared object: Contents/Linux/<name>.so, as the host finds it.
std::string sharedObjectOf(const std::string& bundle) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(bundle) / "Contents" / "Linux";
    // A bundle "X.plugin" gives "X.so".
    const fs::path named = folder / (fs::path(bundle).filename().replace_extension().string() + ".so");
    // The error_code overloads keep a missing folder from throwing: the loop then has no entries.
    std::error_code ec;
    if (fs::is_regular_file(named, ec)) return named.string();
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".so") return entry.path().string();
    }
    // Returned although no such file was found, so that the constructor's failure message can show
    // the path that was expected.
    return named.string();
}

// The planned step, called by the bundle with the step it was given.
void runStep(void* step) { (*static_cast<std::function<void()>*>(step))(); }

// Null when the library does not export the name; callers have to check before they call.
template <typename Function> Function symbol(void* library, const char* name) {
    return reinterpret_cast<Function>(::dlsym(library, name));
}

} // namespace

SystemCallFaults::SystemCallFaults() {
    const std::string object = sharedObjectOf(bundlePath());
    // RTLD_NOLOAD gives a handle only if the object is already in the process. The controls
    // therefore act on the copy the host runs, and the host must have loaded the bundle before
    // this object is built.
    library_ = ::dlopen(object.c_str(), RTLD_NOLOAD | RTLD_NOW);
    if (library_ == nullptr) {
        ADD_FAILURE() << "the bundle is not loaded: " << object;
        return;
    }
    plan_ = symbol<decltype(plan_)>(library_, "TessalinePlanSystemCallFault");
    callCount_ = symbol<decltype(callCount_)>(library_, "TessalineSystemCallCount");
    faultCount_ = symbol<decltype(faultCount_)>(library_, "TessalineInjectedFaultCount");
    profile_ = symbol<decltype(profile_)>(library_, "TessalineSetFileSystemProfile");
    record_ = symbol<decltype(record_)>(library_, "TessalineRecordSystemCalls");
    recorded_ = symbol<decltype(recorded_)>(library_, "TessalineRecordedSystemCalls");
    if (plan_ == nullptr || callCount_ == nullptr || faultCount_ == nullptr || profile_ == nullptr ||
        record_ == nullptr || recorded_ == nullptr) {
        ADD_FAILURE() << object << " does not export the system-call controls";
        // From here on plan_ stands for the whole set: the other methods test it before they call
        // profile_, record_ or recorded_. One missing export thus switches all of these off.
        plan_ = nullptr;
    }
    // Looked up apart from the six above, as its absence is an error only for a test that calls
    // atNth().
    planHook_ = symbol<decltype(planHook_)>(library_, "TessalinePlanSystemCallHook");
}

// The order matters: clear() withdraws the hook while step_ is still alive, and dlclose comes last
// because the pointers called before it lead into the library.
SystemCallFaults::~SystemCallFaults() {
    clear();
    if (plan_ != nullptr) {
        profile_("");
        record_(0);
    }
    if (library_ != nullptr) ::dlclose(library_); // drops the reference NOLOAD took; the host keeps its own
}

// Does nothing without the controls; the constructor has already failed the test by then.
void SystemCallFaults::failNth(int64_t nth, int error, const char* onlyCall, bool persistent) {
    if (plan_ != nullptr) plan_(nth, error, onlyCall, persistent ? 1 : 0);
}

void SystemCallFaults::clear() {
    if (plan_ != nullptr) plan_(0, 0, nullptr, 0);
    if (planHook_ != nullptr) planHook_(0, nullptr, nullptr, nullptr);
}

void SystemCallFaults::atNth(int64_t nth, const char* onlyCall, std::function<void()> step) {
    if (planHook_ == nullptr) {
        ADD_FAILURE() << "the bundle does not export TessalinePlanSystemCallHook";
        return;
    }
    // The old hook is withdrawn first, so the bundle cannot run step_ while it is being replaced.
    planHook_(0, nullptr, nullptr, nullptr);
    step_ = std::move(step);
    // The bundle gets the address of step_, not a copy, so this object must stay in place until
    // clear() or its destructor.
    planHook_(nth, onlyCall, runStep, &step_);
}

void SystemCallFaults::answerAs(const char* profile) {
    if (plan_ != nullptr && profile_(profile) != 0) ADD_FAILURE() << "no file-system profile " << profile;
}

void SystemCallFaults::startRecording() {
    if (plan_ != nullptr) record_(1);
}

std::vector<std::string> SystemCallFaults::stopRecording() {
    std::vector<std::string> names;
    if (plan_ == nullptr) return names;
    // Recording ends before the text is read, so the list does not grow during the loop.
    record_(0);
    std::string name;
    // A name is stored when the space after it is met, so each one, the last included, must be
    // followed by a space: "open read " gives two names.
    for (const char* c = recorded_(); *c != '\0'; ++c) {
        if (*c != ' ') {
            name += *c;
        } else {
            names.push_back(name);
            name.clear();
        }
    }
    return names;
}

// The list is expanded from TESSALINE_SYSTEM_CALLS, so a call added to that macro appears here
// without further work.
const std::vector<const char*>& SystemCallFaults::callNames() {
    static const std::vector<const char*> names = {
#define TESSALINE_TEST_CALL_NAME(name) #name,
        TESSALINE_SYSTEM_CALLS(TESSALINE_TEST_CALL_NAME)
#undef TESSALINE_TEST_CALL_NAME
    };
    return names;
}

// 0 is also the answer when the control was not found, so a zero alone does not prove that no call
// was made.
int64_t SystemCallFaults::callsMade() const { return callCount_ != nullptr ? callCount_() : 0; }

int64_t SystemCallFaults::faultsInjected() const { return faultCount_ != nullptr ? faultCount_() : 0; }

} // namespace tessaline::test
