// The codec of host texts: strict UTF-8 with every other byte escaped as a lone
// low surrogate, and back.
#include "hosttext/HostTextCodec.h"

#include <cstdio>

namespace hosttext {

// Converts between bytes and UTF-16 one character at a time, with a byte that fits no valid
// sequence carried as a single surrogate unit. Decoding tries a sequence at the front and falls
// back to one escape; encoding reverses each unit, then decodes its own result to prove that the
// text comes back unchanged. The display form shares the unit loop but replaces faults and skips
// that proof. Here U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
// Escapes start at 0x80 because a byte below that is valid UTF-8 by itself and never needs one.
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool isHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isEscape(char32_t u) { return u >= kFirstEscape && u <= kLastEscape; }

bool inRange(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// The length of the valid UTF-8 sequence at the start of `s`, 0 when it does not
// start with one. The ranges are those of well-formed UTF-8: no overlong form,
// no encoded surrogate, nothing above U+10FFFF.
std::size_t validSequenceAt(std::string_view s, char32_t& code) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    // Reading past the end gives 0, which lies outside every continuation range, so a cut sequence
    // fails the same tests as a malformed one.
    auto at = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
    const unsigned char b1 = at(1);
    // C0 and C1 are left out because they could only start overlong forms of ASCII. C3 A9 gives (3
    // << 6) | 0x29, which is U+00E9.
    if (inRange(b0, 0xC2, 0xDF)) {
        if (!inRange(b1, 0x80, 0xBF)) return 0;
        code = (char32_t(b0 & 0x1F) << 6) | (b1 & 0x3F);
        return 2;
    }
    if (inRange(b0, 0xE0, 0xEF)) {
        // After E0 a second byte below A0 would encode less than U+0800; after ED one above 9F
        // would encode a surrogate.
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        if (!inRange(b1, low, high) || !inRange(at(2), 0x80, 0xBF)) return 0;
        code = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (at(2) & 0x3F);
        return 3;
    }
    if (inRange(b0, 0xF0, 0xF4)) {
        // After F0 a second byte below 90 would encode less than U+10000; after F4 one above 8F
        // would pass U+10FFFF.
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (!inRange(b1, low, high) || !inRange(at(2), 0x80, 0xBF) || !inRange(at(3), 0x80, 0xBF)) return 0;
        code =
            (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(at(2) & 0x3F) << 6) | (at(3) & 0x3F);
        return 4;
    }
    return 0;
}

// Picks the shortest form for the code point, as the decoder accepts no other: U+20AC becomes E2
// 82 AC. Surrogates must be handled before the call, since they are not filtered here.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Every unit to bytes: pairs as their character, escapes as their byte. Stops at
// the first unit that no byte string can give, with the fault set.
Encoding encodeUnits(std::u16string_view text, bool forDisplay) {
    Encoding e;
    e.bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t u = text[i];
        if (isHigh(u)) {
            // Pairs are tested before escapes because a low half may itself lie in the escape
            // range: D83D DC80 is U+1F480, not an escaped byte 80.
            if (i + 1 < text.size() && isLow(text[i + 1])) {
                appendUtf8(e.bytes, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
                ++i;
                continue;
            }
            if (forDisplay) {
                appendUtf8(e.bytes, 0xFFFD);
                continue;
            }
            e.fault = Fault::UnpairedHighSurrogate;
        } else if (isEscape(u)) {
            e.bytes += static_cast<char>(u - kEscapeBase);
            continue;
        } else if (isLow(u)) {
            if (forDisplay) {
                appendUtf8(e.bytes, 0xFFFD);
                continue;
            }
            e.fault = Fault::LoneLowSurrogate;
        } else {
            appendUtf8(e.bytes, u);
            continue;
        }
        // Reached only with a fault set, as every accepted or replaced unit continues the loop.
        // The partial bytes are dropped so that a refused text yields none.
        e.at = i;
        e.unit = text[i];
        e.bytes.clear();
        return e;
    }
    return e;
}

} // namespace

std::u16string decode(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t code = 0;
        const std::size_t length = validSequenceAt(bytes, code);
        if (length == 0) {
            out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0]));
            // Only one byte is consumed, so the next one gets its own chance to start a sequence:
            // E2 82 41 becomes DCE2, DC82 and "A".
            bytes.remove_prefix(1);
        } else {
            appendUtf16(out, code);
            bytes.remove_prefix(length);
        }
    }
    return out;
}

Encoding encode(std::u16string_view text) {
    Encoding e = encodeUnits(text, false);
    if (!e.ok()) return e;
    // Escaped bytes that spell a character read back as that character: such a
    // text names what another text names, and is refused.
    const std::u16string back = decode(e.bytes);
    // For example, DCC3 DCA9 encodes to C3 A9, which decodes to the single unit U+00E9; the texts
    // differ at index 0, and DCC3 is reported.
    if (back != text) {
        std::size_t i = 0;
        while (i < back.size() && i < text.size() && back[i] == text[i])
            ++i;
        e.fault = Fault::SpelledCharacter;
        e.at = i;
        e.unit = i < text.size() ? text[i] : 0;
        e.bytes.clear();
    }
    return e;
}

// The position counts UTF-16 units, so a character stored as a surrogate pair before the fault
// advances it by two.
std::string describe(const Encoding& refused) {
    char unit[16];
    std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(refused.unit));
    const std::string where = " at character " + std::to_string(refused.at + 1);
    switch (refused.fault) {
    case Fault::None:
        return "";
    case Fault::UnpairedHighSurrogate:
        return std::string("holds an unpaired surrogate ") + unit + where;
    case Fault::LoneLowSurrogate:
        return std::string("holds a lone surrogate ") + unit + where + " that stands for no byte";
    case Fault::SpelledCharacter:
        return std::string("holds escaped bytes from ") + unit + where + " that spell a character";
    }
    return "";
}

// In display mode the loop sets no fault, so the bytes are never cleared and can be returned
// without a check.
std::string encodeForDisplay(std::u16string_view text) { return encodeUnits(text, true).bytes; }

} // namespace hosttext
