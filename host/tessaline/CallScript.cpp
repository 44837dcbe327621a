// Parser of the call language.
#include "CallScript.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tessaline {

// Turns script text into calls: the text is cut at line feeds, blank and comment lines are
// dropped, and a LineParser reads one call from each remaining line by moving a position through
// it. Syntax faults leave through fail(), which throws this error with the column of the current
// position, so the position must stand at the fault by then. The first throw ends the whole parse,
// and no calls are returned.
SyntaxError::SyntaxError(int lineNumber, int columnNumber, const std::string& what)
    : std::runtime_error(what), line(lineNumber), column(columnNumber) {}

namespace {

constexpr std::string_view kPilcrow = "\xC2\xB6";           // ¶
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF"; // U+FEFF in UTF-8

// Reads one call by recursive descent. It only views the line, so the caller's text must outlive
// it, and parse() is meant for a single use because the position is not reset.
class LineParser {
public:
    LineParser(std::string_view line, int lineNumber) : s_(line), line_(lineNumber) {}

    ScriptCall parse() {
        ScriptCall call;
        call.line = line_;
        skipSpace();
        call.column = column();
        call.function = name();
        skipSpace();
        if (at_end()) return finish(call);
        expect('(', "expected \"(\" after the function name");
        skipSpace();
        // Empty parentheses are handled before the loop because the loop demands an argument each
        // time round; hence F() is accepted and F(1;) fails.
        if (peek() == ')') {
            ++pos_;
            return finish(call);
        }
        while (true) {
            skipSpace();
            call.args.push_back(argument());
            skipSpace();
            if (peek() == ';') {
                ++pos_;
                continue;
            }
            expect(')', "expected \";\" or \")\"");
            break;
        }
        return finish(call);
    }

private:
    ScriptCall& finish(ScriptCall& call) {
        skipSpace();
        if (!at_end()) fail("unexpected text after the call");
        return call;
    }

    bool at_end() const { return pos_ >= s_.size(); }
    // The NUL returned at the end matches none of the expected characters, so callers can compare
    // without testing for the end first.
    char peek() const { return at_end() ? '\0' : s_[pos_]; }

    void skipSpace() {
        while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r'))
            ++pos_;
    }

    // The column of the current position, in characters (UTF-8 sequences count once).
    int column() const {
        int col = 1;
        for (size_t i = 0; i < pos_ && i < s_.size(); ++i) {
            // Bytes of the form 10xxxxxx continue a character and are not counted: just after a
            // two-byte character at the start of a line, the column is 2.
            if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++col;
        }
        return col;
    }

    [[noreturn]] void fail(const std::string& what) const { throw SyntaxError(line_, column(), what); }

    void expect(char c, const char* what) {
        if (peek() != c) fail(what);
        ++pos_;
    }

    std::string name() {
        size_t start = pos_;
        while (!at_end() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
            ++pos_;
        if (pos_ == start) fail("expected a function name");
        return std::string(s_.substr(start, pos_ - start));
    }

    Value argument() {
        char c = peek();
        if (c == '"') return Value::fromUtf8(textLiteral());
        // The first character only selects the route; number() decides whether the whole is well
        // formed.
        if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) return number();
        fail(at_end() ? "expected an argument" : "expected a text in double quotes or a number");
    }

    std::string textLiteral() {
        ++pos_; // the opening quote
        std::string out;
        while (true) {
            if (at_end()) fail("unterminated text: missing closing \"");
            char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                ++pos_;
                if (at_end()) fail("unterminated text: missing closing \"");
                switch (s_[pos_]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    fail(std::string("unknown escape \\") + s_[pos_] + " (use \\\" \\\\ \\n \\t)");
                }
                ++pos_;
                continue;
            }
            // The sign is two bytes long, so it is compared as a pair; substr shortens itself near
            // the end of the line and the comparison then fails.
            if (s_.substr(pos_, kPilcrow.size()) == kPilcrow) {
                out += '\n';
                pos_ += kPilcrow.size();
                continue;
            }
            out += c;
            ++pos_;
        }
    }

    Value number() {
        size_t start = pos_;
        // Collects greedily and leaves the judging to strtod: "1-2" is taken whole, strtod stops
        // at the minus, and the leftover makes it malformed.
        while (!at_end() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || std::strchr("+-.eE", s_[pos_]))) {
            ++pos_;
        }
        std::string text(s_.substr(start, pos_ - start));
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        if (end == nullptr || *end != '\0' || text.empty()) {
            // Moves back so that the reported column is where the number starts, not where it
            // ends.
            pos_ = start;
            fail("malformed number \"" + text + "\"");
        }
        return Value::fromNumber(value);
    }

    std::string_view s_;
    int line_;
    size_t pos_ = 0;
};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<ScriptCall> parseCallLine(std::string_view line, int lineNumber) {
    std::string_view body = trimmed(line);
    if (body.empty() || body.front() == '#' || body.substr(0, 2) == "//") return std::nullopt;
    // The parser gets the untrimmed line so that columns include the indentation: a name after two
    // spaces is at column 3.
    ScriptCall call = LineParser(line, lineNumber).parse();
    call.source = std::string(body);
    return call;
}

std::vector<ScriptCall> parseCallScript(std::string_view text) {
    // Editors on some systems begin a UTF-8 file with a byte-order mark; it is
    // no part of the first line.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    std::vector<ScriptCall> calls;
    int lineNumber = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++lineNumber;
        if (auto call = parseCallLine(text.substr(start, end - start), lineNumber)) calls.push_back(std::move(*call));
        if (end == text.size()) break;
        start = end + 1;
    }
    return calls;
}

} // namespace tessaline
