// The refusals kept per file system.
#include "platform/fallbacks/FileSystemCapabilities.h"

#include "platform/core/SystemCalls.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace platform {
namespace {

unsigned bitOf(Capability capability) { return 1U << static_cast<unsigned>(capability); }

struct Refusals {
    uint64_t device;
    unsigned refused;     // bits of bitOf
    unsigned offered = 0; // tried and taken
};

// Which capabilities some file system has refused: while a bit is clear, no
// file system is asked about (no fstat is made for) that capability.
std::atomic<unsigned> anyRefused{0};
std::mutex refusalsLock;
std::vector<Refusals> refusalsByDevice; // a handful of file systems at most

bool deviceOf(int folder, uint64_t& device) {
    struct stat st {};
    if (sys::fstat(folder, &st) != 0) return false;
    device = st.st_dev;
    return true;
}

} // namespace

bool mayOffer(int folder, Capability capability) {
    const unsigned bit = bitOf(capability);
    if ((anyRefused.load(std::memory_order_acquire) & bit) == 0) return true;
    uint64_t device = 0;
    if (!deviceOf(folder, device)) return true; // the call itself will tell
    const std::lock_guard<std::mutex> lock(refusalsLock);
    for (const Refusals& r : refusalsByDevice) {
        if (r.device == device) return (r.refused & bit) == 0;
    }
    return true;
}

void noteRefusal(int folder, Capability capability) {
    uint64_t device = 0;
    if (!deviceOf(folder, device)) return;
    const unsigned bit = bitOf(capability);
    const std::lock_guard<std::mutex> lock(refusalsLock);
    anyRefused.fetch_or(bit, std::memory_order_release);
    for (Refusals& r : refusalsByDevice) {
        if (r.device == device) {
            r.refused |= bit;
            return;
        }
    }
    refusalsByDevice.push_back({device, bit});
}

Tried whatWasTried(int folder, Capability capability) {
    uint64_t device = 0;
    if (!deviceOf(folder, device)) return Tried::Not;
    const unsigned bit = bitOf(capability);
    const std::lock_guard<std::mutex> lock(refusalsLock);
    for (const Refusals& r : refusalsByDevice) {
        if (r.device != device) continue;
        if ((r.refused & bit) != 0) return Tried::Refused;
        if ((r.offered & bit) != 0) return Tried::Offered;
    }
    return Tried::Not;
}

void noteOffer(int folder, Capability capability) {
    uint64_t device = 0;
    if (!deviceOf(folder, device)) return;
    const unsigned bit = bitOf(capability);
    const std::lock_guard<std::mutex> lock(refusalsLock);
    for (Refusals& r : refusalsByDevice) {
        if (r.device == device) {
            r.offered |= bit;
            return;
        }
    }
    refusalsByDevice.push_back({device, 0, bit});
}

void forgetRefusals() {
    const std::lock_guard<std::mutex> lock(refusalsLock);
    refusalsByDevice.clear();
    anyRefused.store(0, std::memory_order_release);
}

} // namespace platform

extern "C" int TessalineSetFileSystemProfile(const char* name) {
    if (!platform::sys::answerAsProfile(name)) return -1;
    // What was learnt under another profile no longer holds.
    platform::forgetRefusals();
    return 0;
}
