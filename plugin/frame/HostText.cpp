// Conversions between host texts and UTF-8.
#include "frame/HostText.h"

#include <vector>

// Copies host texts out as UTF-16 units, turns those into UTF-8 by hand, and builds host texts
// from UTF-8. An argument passes through unitsOf and then the unit overload of utf8Of, so
// surrogates are handled in one place.
std::u16string unitsOf(const fmx::Text& text) {
    const fmx::uint32 size = text.GetSize();
    std::u16string units(size, u'\0');
    if (size > 0) {
        static_assert(sizeof(char16_t) == sizeof(fmx::uint16));
        text.GetUnicode(reinterpret_cast<fmx::uint16*>(units.data()), 0, size);
    }
    return units;
}

std::string utf8Of(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // falls through to the replacement below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
            // The extra step of i skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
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
    return out;
}

std::string utf8Of(const fmx::Text& text) { return utf8Of(unitsOf(text)); }

fmx::Text makeText(std::string_view utf8, int32_t encoding) {
    fmx::Text text;
    // A view need not end in a zero, which Assign relies on; text after an embedded NUL is
    // therefore not taken over.
    const std::string terminated(utf8);
    text.Assign(terminated.c_str(), encoding);
    return text;
}

std::string argumentUtf8(const fmx::DataVect& args, uint32_t index) { return utf8Of(args.AtAsText(index)); }
