// Call counting, fault injection and the live-object count of the host runtime.
#include "HostObjects.h"
#include "RuntimeControl.h"

namespace {
std::atomic<int64_t> g_calls{0};
std::atomic<int64_t> g_failAt{0}; // the call number that fails; 0: none
std::atomic<int32_t> g_failCode{0};
std::atomic<int64_t> g_live{0};
} // namespace

namespace tessaline::runtime {

bool beginCall(FMX_ErrorRecord* err) {
    int64_t n = ++g_calls;
    if (err == nullptr) return true;
    err->code = 0;
    int64_t failAt = g_failAt.load();
    if (failAt != 0 && n == failAt) {
        g_failAt = 0;
        err->code = g_failCode.load();
        return false;
    }
    return true;
}

void objectMade() { ++g_live; }
void objectFreed() { --g_live; }

} // namespace tessaline::runtime

namespace tessaline {

int64_t liveHostObjects() { return g_live.load(); }

void failNthHostCall(int64_t nth, int32_t code) {
    if (nth <= 0) {
        g_failAt = 0;
        return;
    }
    g_failCode = code;
    g_failAt = g_calls.load() + nth;
}

int64_t hostCallCount() { return g_calls.load(); }

} // namespace tessaline
