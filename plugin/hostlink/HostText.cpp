// Conversions between host texts and bytes, through the codec of host texts.
#include "hostlink/HostText.h"

#include "hosttext/HostTextCodec.h"

// Reads host texts as UTF-16 units and passes them to the codec by one of two routes. Paths take
// the strict route, which can refuse a text; other texts take the display route, which always
// gives a string. makeText goes the opposite way.
std::u16string unitsOf(const fmx::Text& text) {
    const fmx::uint32 size = text.GetSize();
    std::u16string units(size, u'\0');
    if (size > 0) {
        static_assert(sizeof(char16_t) == sizeof(fmx::uint16));
        text.GetUnicode(reinterpret_cast<fmx::uint16*>(units.data()), 0, size);
    }
    return units;
}

std::optional<std::string> pathBytesOf(std::u16string_view units) {
    // Tested before encoding, since a system call would stop at the NUL and act on a shorter path.
    if (units.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    hosttext::Encoding encoded = hosttext::encode(units);
    if (!encoded.ok()) return std::nullopt;
    return std::move(encoded.bytes);
}

std::string testedPathOf(std::u16string_view units) { return pathBytesOf(units).value_or(std::string()); }

std::string utf8Of(std::u16string_view units) { return hosttext::encodeForDisplay(units); }

std::string utf8Of(const fmx::Text& text) { return utf8Of(unitsOf(text)); }

fmx::Text makeText(std::string_view utf8, int32_t encoding) {
    fmx::Text text;
    // Passing the length means the view needs no terminator.
    text.AssignWithLength(utf8.data(), static_cast<fmx::uint32>(utf8.size()), encoding);
    return text;
}

std::string argumentUtf8(const fmx::DataVect& args, uint32_t index) { return utf8Of(args.AtAsText(index)); }

std::optional<std::string> argumentPathBytes(const fmx::DataVect& args, uint32_t index) {
    return pathBytesOf(unitsOf(args.AtAsText(index)));
}
