// Drawing hidden work names.
#include "platform/WorkNames.h"

#include "platform/SystemCalls.h"
#include "platform/WorkMaker.h"

#include <atomic>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kPrefix = ".tessaline-";
constexpr size_t kDigits = 12;

// Draws one byte for two digits, rounded up, writes each byte as two hex characters and cuts the
// surplus one when `digits` is odd: 12 digits take 6 bytes. `digits` must be at least 1, since the
// first byte is changed without a check.
std::string randomHex(size_t digits) {
    std::vector<unsigned char> bytes((digits + 1) / 2);
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = sys::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // A failed draw leaves the remaining bytes zero instead of failing the name.
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    static std::atomic<unsigned> counter{0};
    // Distinct from the last one even without randomness.
    bytes[0] = static_cast<unsigned char>(bytes[0] ^ (++counter & 0xff));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : bytes) {
        hex += kHex[b >> 4];
        hex += kHex[b & 0xf];
    }
    hex.resize(digits);
    return hex;
}

} // namespace

std::string hiddenWorkName() { return std::string(kPrefix) + thisWorkMaker() + "." + randomHex(kDigits); }

std::string heldWorkName() { return std::string(kPrefix) + "held." + randomHex(kDigits); }

bool isHiddenWorkName(std::string_view name) { return name.starts_with(kPrefix); }

std::optional<std::string_view> workNameMaker(std::string_view name) {
    static constexpr std::string_view kHelperMark = ".zipfuncs-";
    size_t from = std::string_view::npos;
    if (name.starts_with(kPrefix)) {
        from = kPrefix.size();
    } else if (const size_t mark = name.rfind(kHelperMark); name.starts_with('.') && mark != std::string_view::npos) {
        // The last mark counts, so that a NAME containing the mark does not shift the maker:
        // ".a.zipfuncs-b.zipfuncs-M.R" gives "M".
        from = mark + kHelperMark.size();
    }
    if (from == std::string_view::npos) return std::nullopt;
    const size_t dot = name.find('.', from);
    // Without a closing dot, or with nothing before it, no maker is spelled: ".tessaline-12" and
    // ".tessaline-.12" both give nothing.
    if (dot == std::string_view::npos || dot == from) return std::nullopt;
    const std::string_view maker = name.substr(from, dot - from);
    if (maker == "held") return std::nullopt;
    return maker;
}

} // namespace platform
