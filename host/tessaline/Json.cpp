// One-line JSON output.
#include "Json.h"

#include "HostValue.h"

#include <cstdio>

namespace tessaline {

std::string jsonString(std::string_view bytes) {
    // Through the codec of host texts: characters stand as UTF-8, and a byte that
    // is not UTF-8 as the escape of its lone surrogate ("\udcff"), so the output is
    // valid UTF-8 and a reader gets the very text, hence the very bytes, back.
    const std::u16string units = toUtf16(bytes);
    std::string out = "\"";
    char buf[8];
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        const bool pair =
            c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (pair) {
            out += toUtf8(std::u16string_view(units).substr(i, 2));
            ++i;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += toUtf8(std::u16string_view(&c, 1));
            }
        }
    }
    return out + "\"";
}

void JsonObject::key(std::string_view k) {
    if (!body_.empty()) body_ += ',';
    body_ += jsonString(k);
    body_ += ':';
}

JsonObject& JsonObject::text(std::string_view k, std::string_view value) {
    key(k);
    body_ += jsonString(value);
    return *this;
}

JsonObject& JsonObject::optionalText(std::string_view k, const std::optional<std::string>& value) {
    key(k);
    body_ += value ? jsonString(*value) : "null";
    return *this;
}

JsonObject& JsonObject::number(std::string_view k, int64_t value) {
    key(k);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::raw(std::string_view k, std::string_view json) {
    key(k);
    body_ += json;
    return *this;
}

} // namespace tessaline
