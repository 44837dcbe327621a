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
    const std::u16string_view all = units;
    std::string out = "\"";
    // Units that stand as themselves are written a run at a time.
    size_t run = 0;
    auto escape = [&](size_t at, const char* escaped) {
        out += toUtf8(all.substr(run, at - run));
        out += escaped;
        run = at + 1;
    };
    char buf[8];
    for (size_t i = 0; i < all.size(); ++i) {
        const char16_t c = all[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < all.size() && all[i + 1] >= 0xDC00 && all[i + 1] <= 0xDFFF) {
            ++i; // a pair stands as its character
            continue;
        }
        switch (c) {
        case '"':
            escape(i, "\\\"");
            break;
        case '\\':
            escape(i, "\\\\");
            break;
        case '\n':
            escape(i, "\\n");
            break;
        case '\r':
            escape(i, "\\r");
            break;
        case '\t':
            escape(i, "\\t");
            break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                escape(i, buf);
            }
        }
    }
    out += toUtf8(all.substr(run));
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
