// The one codec between the bytes of file names (and every other text the system
// hands over as bytes) and the host's UTF-16 texts. Used by the host runtime, the
// host program and the plug-in alike, so that a name makes the same round trip
// wherever it goes.
//
// Bytes to host text never fails: valid UTF-8 maps to its characters, and each
// byte that is not part of valid UTF-8 (a stray byte, a cut sequence, an overlong
// form, an encoded surrogate, a code point above U+10FFFF) travels as the lone
// low surrogate U+DC00 + byte (U+DC80 to U+DCFF). Host text to bytes turns each
// such surrogate back into its byte, and refuses any text that did not come out
// of the first direction: an unpaired high surrogate, a lone surrogate below
// U+DC80, or escaped bytes that spell a character (those bytes would read back
// as the character, not as the text given). So decode(encode(t)) == t whenever
// encode accepts t, and encode(decode(b)) == b for every byte string b: the codec
// never turns one name into another.
//
// Pure functions of their arguments; never touches the system and never throws
// for any input (beyond std::bad_alloc).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hosttext {

// Appends a code point as UTF-16: a surrogate pair above U+FFFF.
void appendUtf16(std::u16string& out, char32_t c);

// The host text of these bytes. Total.
std::u16string decode(std::string_view bytes);

enum class Fault {
    None,
    UnpairedHighSurrogate, // U+D800 to U+DBFF without a low surrogate after it
    LoneLowSurrogate,      // U+DC00 to U+DC7F without a high surrogate before it
    SpelledCharacter,      // escaped bytes (U+DC80 to U+DCFF) that together spell a character
};

struct Encoding {
    std::string bytes; // the bytes, when the text is accepted
    Fault fault = Fault::None;
    std::size_t at = 0; // the UTF-16 unit where the fault begins
    char16_t unit = 0;  // that unit
    bool ok() const { return fault == Fault::None; }
};

// The bytes whose host text is exactly `text`, or the first fault that stops it.
Encoding encode(std::u16string_view text);

// A sentence that tells what is wrong with a refused text, naming the unit and
// its position (counted from 1), e.g. "holds an unpaired surrogate U+D800 at
// character 3". Empty for an accepted text.
std::string describe(const Encoding& refused);

// The bytes for showing the text to a person: as `encode` where it accepts the
// text; escaped bytes become their bytes even where they spell a character, and a
// surrogate that cannot be carried becomes U+FFFD. Never for a path.
std::string encodeForDisplay(std::u16string_view text);

} // namespace hosttext
