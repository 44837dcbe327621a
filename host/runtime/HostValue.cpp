// Host values and their printed forms.
#include "HostValue.h"

#include "hosttext/HostTextCodec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace tessaline {

// Builds host values from text or numbers and turns them back into text. The factories set kind
// and the matching dataKind together, and the text ones all end in this overload. Printing follows
// kind alone, so the other fields of a value are ignored.
Value Value::fromText(TextUnits units) {
    Value v;
    v.kind = Kind::Text;
    v.dataKind = 1;
    v.text = std::move(units);
    return v;
}

Value Value::fromText(std::u16string_view units) { return fromText(TextUnits(units)); }

Value Value::fromUtf8(std::string_view utf8) { return fromText(TextUnits::decoded(utf8)); }

Value Value::fromNumber(double n) {
    Value v;
    v.kind = Kind::Number;
    v.dataKind = 2;
    v.number = n;
    return v;
}

std::string Value::printed() const {
    switch (kind) {
    case Kind::Text:
        return text.forDisplay();
    case Kind::Number:
        return formatNumber(number);
    case Kind::TimeStamp:
        return formatTimeStamp(stamp);
    case Kind::Empty:
        break;
    }
    return "";
}

void Value::print(std::ostream& out) const {
    if (kind == Kind::Text) {
        text.writeForDisplay(out);
    } else {
        out << printed();
    }
}

// A text is returned as its units rather than through printed(), whose display form cannot show
// every unit and would lose those.
TextUnits Value::asText() const { return kind == Kind::Text ? text : TextUnits::decoded(printed()); }

std::string_view Value::kindName() const {
    switch (kind) {
    case Kind::Text:
        return "text";
    case Kind::Number:
        return "number";
    case Kind::TimeStamp:
        return "timestamp";
    case Kind::Empty:
        break;
    }
    return "empty";
}

std::string formatNumber(double n) {
    char buf[64];
    // Below 1e18 the conversion to long long cannot overflow, and negative zero prints as "0".
    if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e18) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
        return buf;
    }
    // Tries more digits until the text reads back as the same double; 17 are enough for any finite
    // one. 2.5 first gives "2", which fails, then "2.5". NaN equals nothing, so it runs through
    // all the rounds and keeps the last text.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, n);
        if (std::strtod(buf, nullptr) == n) break;
    }
    return buf;
}

std::string formatTimeStamp(const TimeStamp& t) {
    char buf[64];
    // Microseconds are left out, so two stamps within the same second print alike.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02d:%02d", t.year, t.month, t.day,
                  static_cast<long long>(t.hour), t.minute, t.second);
    return buf;
}

std::string toUtf8(std::u16string_view units) { return hosttext::encodeForDisplay(units); }

std::u16string toUtf16(std::string_view bytes) { return hosttext::decode(bytes); }

} // namespace tessaline
