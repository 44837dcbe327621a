// The call language of `tessaline run`: any text either parses or raises a
// SyntaxError that names a line of the text and a column from 1; nothing else
// escapes. A parsed call names a function of letters, digits and "_", and its
// line lies in the text.
#include "FuzzCheck.h"

#include "CallScript.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    try {
        const std::vector<tessaline::ScriptCall> calls = tessaline::parseCallScript(text);
        int previous = 0;
        for (const tessaline::ScriptCall& call : calls) {
            FUZZ_CHECK(call.line > previous && call.line <= lines);
            previous = call.line;
            FUZZ_CHECK(!call.function.empty());
            FUZZ_CHECK(std::all_of(call.function.begin(), call.function.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }));
            for (const tessaline::Value& arg : call.args)
                FUZZ_CHECK(arg.isText() || arg.kind == tessaline::Value::Kind::Number);
        }
    } catch (const tessaline::SyntaxError& e) {
        FUZZ_CHECK(e.line >= 1 && e.line <= lines);
        FUZZ_CHECK(e.column >= 1);
    }
    return 0;
}
