// Host values as the host program sees them: the text, number or timestamp that a
// call answers or takes, and their plain printed forms.
#pragma once

#include "TextUnits.h"

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace tessaline {

struct TimeStamp {
    int year = 1, month = 1, day = 1;
    int64_t hour = 0;
    int minute = 0, second = 0, microsecond = 0;
};

struct Value {
    enum class Kind { Empty, Text, Number, TimeStamp };
    Kind kind = Kind::Empty;
    TextUnits text;       // Text
    double number = 0;    // Number
    TimeStamp stamp;      // TimeStamp
    int32_t dataKind = 0; // the kind the plug-in gave (1 text, 2 number, 5 timestamp)

    static Value fromText(std::u16string_view units);
    static Value fromText(TextUnits units);
    static Value fromUtf8(std::string_view utf8);
    static Value fromNumber(double n);

    bool isText() const { return kind == Kind::Text; }
    // Text as UTF-8; numbers and timestamps in their printed forms.
    std::string printed() const;
    // The same, written to `out` (a long text piece by piece, never held twice).
    void print(std::ostream& out) const;
    // The text that an argument of this value reads as.
    TextUnits asText() const;
    std::string_view kindName() const; // "text", "number", "timestamp", "empty"
};

// Plain decimal: integers without a fraction, otherwise the shortest form that
// reads back as the same double.
std::string formatNumber(double n);
// YYYY-MM-DD HH:MM:SS
std::string formatTimeStamp(const TimeStamp& t);

// Through the one codec of host texts (hosttext/HostTextCodec.h): bytes that are
// not UTF-8 travel as lone surrogates U+DC80..U+DCFF and print as the same bytes.
// toUtf8 is for showing a text; a unit no byte can give prints as U+FFFD.
std::string toUtf8(std::u16string_view units);
std::u16string toUtf16(std::string_view bytes);

} // namespace tessaline
