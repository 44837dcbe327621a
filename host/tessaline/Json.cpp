// One-line JSON output.
#include "Json.h"

#include "HostValue.h"

#include <cstdio>

namespace tessaline {

std::string jsonString(std::string_view utf8) {
    // Round-tripping through UTF-16 replaces malformed bytes, so the output is valid UTF-8.
    const std::string clean = toUtf8(toUtf16(utf8));
    std::string out = "\"";
    for (unsigned char c : clean) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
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
