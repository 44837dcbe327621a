// Drawing hidden work names.
#include "platform/work/FreshWorkNames.h"

#include "platform/core/SystemCalls.h"
#include "platform/text/WorkNames.h"
#include "platform/work/WorkMaker.h"

#include <atomic>
#include <vector>

namespace platform {
namespace {

// Twelve digits take six random bytes. A clash stays possible, which is why the header has callers
// draw again.
constexpr size_t kDigits = 12;

// One getrandom call may give fewer bytes than asked, hence the loop; on failure the rest stay
// zero. Needs at least one digit, since bytes[0] is written.
std::string randomHex(size_t digits) {
    std::vector<unsigned char> bytes((digits + 1) / 2);
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = sys::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    // Atomic, so that threads drawing at once get different counts.
    static std::atomic<unsigned> counter{0};
    // Distinct from the last one even without randomness.
    bytes[0] = static_cast<unsigned char>(bytes[0] ^ (++counter & 0xff));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : bytes) {
        hex += kHex[b >> 4];
        hex += kHex[b & 0xf];
    }
    // An odd count leaves one digit too many: 5 digits take 3 bytes, which spell 6.
    hex.resize(digits);
    return hex;
}

} // namespace

std::string hiddenWorkName() { return spellWorkName(thisWorkMaker(), randomHex(kDigits)); }

std::string heldWorkName() { return spellHeldWorkName(randomHex(kDigits)); }

} // namespace platform
