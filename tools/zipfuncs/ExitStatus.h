// How a step of the helper ends: an exit status of the list the plug-in reads
// too (errors/HelperExitStatus.h), the only thing the plug-in learns from a
// run, with the reason printed on standard error.
#pragma once

#include "errors/HelperExitStatus.h"

#include <string>
#include <string_view>

namespace zipfuncs {

// A text as it may stand in the one line the helper prints: control bytes
// (a line feed in a file name, say) are shown as \xNN, so that no name can
// end the line or forge another one in the log that the line goes to.
inline std::string printable(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 15];
        }
    }
    return shown;
}

// How a step ended: kDone, or a status with the reason printed on standard error.
struct Outcome {
    int status = kDone;
    std::string reason;

    bool failed() const { return status != kDone; }
};

inline Outcome succeeded() { return {}; }
inline Outcome failure(int status, const std::string& reason) { return {status, printable(reason)}; }

} // namespace zipfuncs
