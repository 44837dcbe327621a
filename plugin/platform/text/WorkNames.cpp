// Spelling and reading hidden work names.
#include "platform/text/WorkNames.h"

namespace platform {
namespace {

constexpr std::string_view kPrefix = ".tessaline-";
constexpr std::string_view kHeld = "held";

} // namespace

// The maker must hold no '.', since workNameMaker() ends it at the first one; `random` may.
std::string spellWorkName(std::string_view maker, std::string_view random) {
    std::string name(kPrefix);
    name += maker;
    name += '.';
    name += random;
    return name;
}

std::string spellHeldWorkName(std::string_view random) { return spellWorkName(kHeld, random); }

bool isHiddenWorkName(std::string_view name) { return name.starts_with(kPrefix); }

// The answer is a view into the characters of `name`, so it must not outlive them.
std::optional<std::string_view> workNameMaker(std::string_view name) {
    static constexpr std::string_view kHelperMark = ".zipfuncs-";
    size_t from = std::string_view::npos;
    if (name.starts_with(kPrefix)) {
        from = kPrefix.size();
    } else if (const size_t mark = name.rfind(kHelperMark); name.starts_with('.') && mark != std::string_view::npos) {
        // The last mark counts, so a NAME that contains the mark itself is not taken for the
        // maker: ".a.zipfuncs-b.zipfuncs-7.c2" gives "7".
        from = mark + kHelperMark.size();
    }
    if (from == std::string_view::npos) return std::nullopt;
    const size_t dot = name.find('.', from);
    // Without a dot after it, or with nothing before that dot, no maker is spelled: ".tessaline-7"
    // and ".tessaline-.c2" both give nothing.
    if (dot == std::string_view::npos || dot == from) return std::nullopt;
    const std::string_view maker = name.substr(from, dot - from);
    if (maker == kHeld) return std::nullopt;
    return maker;
}

} // namespace platform
