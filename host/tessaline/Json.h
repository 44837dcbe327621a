// One-line JSON objects for the --json output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// A JSON string literal of the bytes of a text (control characters escaped; a
// byte that is not UTF-8 as the \udcXX escape the codec of host texts gives it).
std::string jsonString(std::string_view bytes);

// Builds {"key":value,...} in the order the fields are added.
class JsonObject {
public:
    JsonObject& text(std::string_view key, std::string_view value);
    JsonObject& optionalText(std::string_view key, const std::optional<std::string>& value); // null when absent
    JsonObject& number(std::string_view key, int64_t value);
    JsonObject& raw(std::string_view key, std::string_view json);
    std::string str() const { return "{" + body_ + "}"; }

private:
    void key(std::string_view k);
    std::string body_;
};

} // namespace tessaline
