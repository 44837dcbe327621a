// Host values and their printed forms.
#include "HostValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaline {

Value Value::fromText(std::u16string units) {
    Value v;
    v.kind = Kind::Text;
    v.dataKind = 1;
    v.text = std::move(units);
    return v;
}

Value Value::fromUtf8(std::string_view utf8) { return fromText(toUtf16(utf8)); }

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
        return toUtf8(text);
    case Kind::Number:
        return formatNumber(number);
    case Kind::TimeStamp:
        return formatTimeStamp(stamp);
    case Kind::Empty:
        break;
    }
    return "";
}

std::u16string Value::asText() const { return kind == Kind::Text ? text : toUtf16(printed()); }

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
    if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e18) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
        return buf;
    }
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, n);
        if (std::strtod(buf, nullptr) == n) break;
    }
    return buf;
}

std::string formatTimeStamp(const TimeStamp& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02d:%02d", t.year, t.month, t.day,
                  static_cast<long long>(t.hour), t.minute, t.second);
    return buf;
}

std::string toUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // an unpaired surrogate has no UTF-8 form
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

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= utf8.size();
            char32_t v = b & (0x3F >> (len - 1));
            for (size_t k = 1; ok && k < len; ++k) {
                auto cb = static_cast<unsigned char>(utf8[i + k]);
                if ((cb & 0xC0) != 0x80) ok = false;
                v = (v << 6) | (cb & 0x3F);
            }
            static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                c = v;
            } else {
                len = 1; // a malformed byte stands for itself as U+FFFD
            }
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

} // namespace tessaline
