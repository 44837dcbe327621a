// The UTF-16 units of a host text, as the host keeps them.
//
// Most texts (names, numbers, messages, lists of names) hold no unit above
// U+00FF, so a text keeps one byte a unit while that holds and two bytes a unit
// once a wider unit is in it; a reader sees the same UTF-16 either way. The units
// never change once made and copies share them: a text that changes takes new
// units, and a result handed from the plug-in's text to the call's value and on
// to the program is never copied on the way.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace tessaline {

class TextUnits {
public:
    static constexpr std::size_t kToEnd = std::u16string::npos;

    TextUnits() = default;
    explicit TextUnits(std::u16string_view units);
    // The text of these bytes, through the codec of host texts.
    static TextUnits decoded(std::string_view bytes);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    char16_t operator[](std::size_t at) const;

    // The units from `start` on, at most `count` of them (none past the end).
    std::u16string wide(std::size_t start = 0, std::size_t count = kToEnd) const;
    // The same units as a text; all of them share this text's units.
    TextUnits part(std::size_t start, std::size_t count = kToEnd) const;
    // Copies those units to `to`, which has room for them; answers how many.
    std::size_t copyTo(char16_t* to, std::size_t start, std::size_t count) const;
    // Where `what` first begins at or after `from`, or kToEnd.
    std::size_t find(const TextUnits& what, std::size_t from) const;

    // The bytes for showing the text to a person (hosttext::encodeForDisplay),
    // whole or written out piece by piece.
    std::string forDisplay() const;
    void writeForDisplay(std::ostream& out) const;

    bool operator==(const TextUnits& other) const;
    bool operator==(std::u16string_view units) const;

private:
    // Exactly one of the two holds the units: `narrow` (each byte a unit) when
    // `isNarrow`, else `wide`.
    struct Units {
        bool isNarrow = true;
        std::string narrow;
        std::u16string wide;
    };
    explicit TextUnits(std::shared_ptr<const Units> units) : units_(std::move(units)) {}
    // A text of one-byte units, each below U+0100.
    static TextUnits narrowOf(std::string_view units);

    std::shared_ptr<const Units> units_; // null for the empty text
};

} // namespace tessaline
