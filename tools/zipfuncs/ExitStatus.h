// The helper's exit statuses, the only thing the plug-in learns from a run.
// Never reuse 1 or 82 for anything but a wrong password: the plug-in reads 1
// after "decrypt" and 82 after "unzipdecrypt" that way, whatever caused them.
#pragma once

#include <string>
#include <string_view>

namespace zipfuncs {

enum ExitStatus : int {
    kDone = 0,
    kWrongPasswordForDecrypt = 1,       // "decrypt" only
    kBadArgument = 64,                  // the argument cannot be split into sound fields
    kSourceUnreadable = 66,             // the source is missing, of the wrong kind, or cannot be read
    kInternalFailure = 70,              // out of memory (any failed allocation), a library refused to start
    kOutputUncreatable = 73,            // the destination folder or the output cannot be made
    kWriteFailed = 74,                  // reading or writing failed half way: disk full, size limit, I/O error
    kNotOurFormat = 80,                 // not a zip archive / not an age file
    kPasswordNeeded = 81,               // "unzip" of a protected archive
    kWrongPasswordForUnzipDecrypt = 82, // "unzipdecrypt" only
    kEntryOutsideDestination = 83,      // an entry would land outside the destination folder
    kDamagedInput = 84,                 // fails its integrity check: tampered, truncated, corrupt
    kUnsupportedInput = 85,             // a variant we do not read (age recipients, work factor, zip method)
    kDestinationInTheWay = 86,          // an expanded item clashes with an item of another kind
    kInterrupted = 87,                  // stopped by a signal (SIGINT, SIGTERM, SIGHUP)
    kNamesCollide = 88,                 // two entries of one archive name the same item
};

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
