// ZORV_GetLastError: the outcome of the function that ran before it, as a message
// or a number. It never clears the error object.
#include "PluginFunctions/PluginFunctions.h"

#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "hostlink/HostText.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view kAllowedCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_.-/ ";

// Keeps only the allowed characters, in their order. Every byte of a character
// outside ASCII is removed with it.
std::string filtered(std::string_view answer) {
    std::string out;
    out.reserve(answer.size());
    std::copy_if(answer.begin(), answer.end(), std::back_inserter(out),
                 [](char c) { return kAllowedCharacters.find(c) != std::string_view::npos; });
    return out;
}

bool asksForNumber(const fmx::DataVect& args) {
    fmx::Text kind;
    kind.SetText(args.AtAsText(0));
    kind.Uppercase();
    return kind == makeText("NUMBER");
}

} // namespace

fmx::errcode ZORV_GetLastError(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    fmx::Locale locale(1);
    const bool number = args.Size() >= 1 && asksForNumber(args);
    const std::string answer = number ? error.getErrorNumber() : error.getError();
    setTextResult(result, filtered(answer), locale);
    return 0;
}
