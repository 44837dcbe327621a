// The bundle's system-call controls, for tests that make one system call of the
// plug-in's platform layer fail: the plan, the count of calls made and the count
// of faults injected. They are reached in the bundle that the test has already
// loaded (PluginTest); this never loads a second copy of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessaline::test {

class SystemCallFaults {
public:
    // Finds the controls in the loaded bundle; fails the current test when the
    // bundle is not loaded or does not export them.
    SystemCallFaults();
    ~SystemCallFaults(); // switches any planned fault off
    SystemCallFaults(const SystemCallFaults&) = delete;
    SystemCallFaults& operator=(const SystemCallFaults&) = delete;

    // The `nth` system call from now on (1 = the next) fails with `error`; with
    // `onlyCall` ("renameat2", ...) only calls of that name count; with
    // `persistent` every later counted call fails too.
    void failNth(int64_t nth, int error, const char* onlyCall = nullptr, bool persistent = false);
    void clear(); // no fault planned, no step planned

    // At the `nth` call from now on of `onlyCall` (every call when null), runs
    // `step` once, on the plug-in's thread that makes the call, before it is
    // made: another program's work staged at an exact point of an operation.
    // The step's own system calls are not counted.
    void atNth(int64_t nth, const char* onlyCall, std::function<void()> step);

    // The calls answer as a file system of the profile does ("fuse", "overlay";
    // "" as they are), until the next answerAs or the end of this object.
    void answerAs(const char* profile);

    // The names of the calls made from startRecording on, in their order.
    void startRecording();
    std::vector<std::string> stopRecording();

    int64_t callsMade() const;      // system calls made through the table since the bundle was loaded
    int64_t faultsInjected() const; // calls failed by a planned fault since then

    bool available() const { return plan_ != nullptr; }

    // The names of the table's calls, in its order ("open", "openat", ...).
    static const std::vector<const char*>& callNames();

private:
    void* library_ = nullptr;
    void (*plan_)(int64_t, int, const char*, int) = nullptr;
    int64_t (*callCount_)() = nullptr;
    int64_t (*faultCount_)() = nullptr;
    int (*profile_)(const char*) = nullptr;
    void (*record_)(int) = nullptr;
    const char* (*recorded_)() = nullptr;
    void (*planHook_)(int64_t, const char*, void (*)(void*), void*) = nullptr;
    std::function<void()> step_;
};

} // namespace tessaline::test
