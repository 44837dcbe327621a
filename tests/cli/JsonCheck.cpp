// A strict recursive reader of JSON that only answers whether the text is valid.
#include "JsonCheck.h"

#include <cctype>
#include <cstring>

namespace tessaline::test {

namespace {

// Walks the text once from left to right with one shared position and builds no tree. The next
// character picks the rule; a rule moves the position past what it accepts or returns false, which
// ends the whole check, as nothing backtracks. Objects and arrays call back into value() for what
// they hold, so nesting is recursion. The position is never reset, so a Reader serves for one
// check.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool wholeObject() {
        space();
        if (peek() != '{' || !value()) return false;
        space();
        return pos_ == s_.size();
    }

private:
    // The end reads as '\0', which no rule accepts, so the rules can test a character without
    // checking the length first.
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    void space() {
        while (pos_ < s_.size() && std::strchr(" \t\r\n", s_[pos_]))
            ++pos_;
    }
    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    bool value() {
        space();
        switch (peek()) {
        case '{':
            return object();
        case '[':
            return array();
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }
    bool object() {
        ++pos_;
        space();
        if (peek() == '}') return ++pos_, true;
        // A comma leads back to a key, so {"a":1,} fails: string() meets the brace where it needs
        // a quote.
        while (true) {
            space();
            if (!string()) return false;
            space();
            if (peek() != ':') return false;
            ++pos_;
            if (!value()) return false;
            space();
            if (peek() == '}') return ++pos_, true;
            if (peek() != ',') return false;
            ++pos_;
        }
    }
    bool array() {
        ++pos_;
        space();
        if (peek() == ']') return ++pos_, true;
        while (true) {
            if (!value()) return false;
            space();
            if (peek() == ']') return ++pos_, true;
            if (peek() != ',') return false;
            ++pos_;
        }
    }
    bool string() {
        if (peek() != '"') return false;
        ++pos_;
        while (pos_ < s_.size()) {
            // Unsigned, because as a signed char a byte such as 0xC3 would be negative and the
            // control-character test below would refuse it.
            const unsigned char c = static_cast<unsigned char>(s_[pos_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            const char e = peek();
            ++pos_;
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++pos_) {
                    if (!std::isxdigit(static_cast<unsigned char>(peek()))) return false;
                }
            } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
                // strchr also finds the zero that ends its list, so an escape cut off by the end
                // of the text, where peek() gives '\0', needs the second test.
                return false;
            }
        }
        return false;
    }
    bool number() {
        const size_t start = pos_;
        if (peek() == '-') ++pos_;
        // A leading zero stands alone: for 01 the rule stops after the 0, and the caller then
        // fails on the 1.
        if (peek() == '0') {
            ++pos_;
        } else if (std::isdigit(static_cast<unsigned char>(peek()))) {
            while (std::isdigit(static_cast<unsigned char>(peek())))
                ++pos_;
        } else {
            return false;
        }
        if (peek() == '.') {
            ++pos_;
            if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
            while (std::isdigit(static_cast<unsigned char>(peek())))
                ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
            while (std::isdigit(static_cast<unsigned char>(peek())))
                ++pos_;
        }
        return pos_ > start;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

} // namespace

bool isJsonObject(std::string_view line) { return Reader(line).wholeObject(); }

} // namespace tessaline::test
