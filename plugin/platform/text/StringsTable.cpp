// Reading the .strings format. Every fault of the text ends the table quietly:
// the plug-in then shows empty texts for what is missing, never fails to start.
#include "platform/text/StringsTable.h"

#include "hosttext/HostTextCodec.h"

#include <optional>

namespace platform {

namespace {

class StringsParser {
public:
    explicit StringsParser(std::string_view text) : s_(text) {}

    StringsTable parse() {
        StringsTable table;
        if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3; // a UTF-8 byte-order mark
        while (true) {
            skipSpaceAndComments();
            if (pos_ >= s_.size()) break;
            Quoted key, value;
            if (!quoted(key)) break;
            skipSpaceAndComments();
            if (!expect('=')) break;
            skipSpaceAndComments();
            if (!quoted(value)) break;
            skipSpaceAndComments();
            if (!expect(';')) break;
            // Text made of bytes alone is carried by the codec as it stands, its
            // bytes those it was read from; only a unit written as an escape can
            // leave a text the codec cannot carry (an unpaired surrogate).
            std::string keyBytes = std::move(key.bytes);
            if (key.hasUnitEscape) {
                hosttext::Encoding encoded = hosttext::encode(key.text);
                if (!encoded.ok()) break;
                keyBytes = std::move(encoded.bytes);
            }
            if (value.hasUnitEscape && !hosttext::encode(value.text).ok()) break;
            table[std::move(keyBytes)] = std::move(value.text);
        }
        return table;
    }

private:
    void skipSpaceAndComments() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (s_.substr(pos_, 2) == "/*") {
                const auto end = s_.find("*/", pos_ + 2);
                pos_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else if (s_.substr(pos_, 2) == "//") {
                const auto end = s_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? s_.size() : end + 1;
            } else {
                break;
            }
        }
    }

    bool expect(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // The value of four hexadecimal digits at the position, which it passes.
    std::optional<char16_t> hexUnit() {
        if (s_.size() - pos_ < 4) return std::nullopt;
        char16_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[pos_ + k];
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return std::nullopt;
            }
            unit = static_cast<char16_t>(unit * 16 + digit);
        }
        pos_ += 4;
        return unit;
    }

    // A text in double quotes as read, and the bytes it stands for while no
    // unit was written as an escape.
    struct Quoted {
        std::u16string text;
        std::string bytes;
        bool hasUnitEscape = false;
    };

    bool quoted(Quoted& out) {
        if (!expect('"')) return false;
        std::string run; // bytes between escapes of units
        while (pos_ < s_.size()) {
            // The bytes up to the next quote or escape, at once.
            const std::size_t stop = s_.find_first_of("\"\\", pos_);
            if (stop == std::string_view::npos) return false;
            run.append(s_.substr(pos_, stop - pos_));
            pos_ = stop;
            const char c = s_[pos_++];
            if (c == '"') {
                if (!out.hasUnitEscape) out.bytes = run;
                out.text += hosttext::decode(run);
                return true;
            }
            if (pos_ >= s_.size()) return false;
            const char e = s_[pos_++];
            switch (e) {
            case 'n':
                run += '\n';
                break;
            case 't':
                run += '\t';
                break;
            case 'r':
                run += '\r';
                break;
            case 'U':
            case 'u': {
                const std::optional<char16_t> unit = hexUnit();
                if (!unit) return false;
                out.text += hosttext::decode(run);
                run.clear();
                out.text += *unit;
                out.hasUnitEscape = true;
                break;
            }
            default:
                run += e;
                break; // \" \\ and any other character stand for themselves
            }
        }
        return false;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

} // namespace

StringsTable parseStringsTable(std::string_view text) { return StringsParser(text).parse(); }

} // namespace platform
