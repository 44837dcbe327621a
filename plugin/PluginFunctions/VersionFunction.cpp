// ZORV_Version: the loaded release, long or short, or the platform it runs on.
#include "PluginFunctions/PluginFunctions.h"

#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "hostlink/HostText.h"

namespace {

// Adjacent literals are joined at compile time, so TESSALINE_RELEASE must be a macro that expands
// to a string literal; a variable would not compile here.
constexpr const char* kLongVersion = "Tessaline " TESSALINE_RELEASE;
constexpr const char* kShortVersion = TESSALINE_RELEASE;
constexpr const wchar_t* kPlatform = L"Linux";

bool equalsUtf8(const fmx::Text& text, const char* utf8) { return text == makeText(utf8); }

} // namespace

fmx::errcode ZORV_Version(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    // Clearing first means a later ZORV_GetLastError no longer reports the failure of an earlier
    // function.
    error.clearError();

    fmx::Text answer;
    if (args.Size() == 1) {
        fmx::Text kind;
        kind.SetText(args.AtAsText(0));
        // Folding to capitals lets "short" or "Short" match, so the words compared below must be
        // written in capitals.
        kind.Uppercase();
        if (equalsUtf8(kind, "LONG") || equalsUtf8(kind, "")) {
            answer.Assign(kLongVersion, fmx::Text::kEncoding_UTF8);
        } else if (equalsUtf8(kind, "SHORT")) {
            answer.Assign(kShortVersion, fmx::Text::kEncoding_UTF8);
        } else if (equalsUtf8(kind, "PLATFORM")) {
            answer.AssignWide(kPlatform);
        } else {
            // No error number: the error object stays cleared.
            answer.Assign(kErrorText.data(), fmx::Text::kEncoding_UTF8);
        }
    } else {
        // Any argument count but one lands here and gets the long version, not a parameter-count
        // error.
        answer.Assign(kLongVersion, fmx::Text::kEncoding_UTF8);
    }
    // There may be no argument to take a locale from, so the result's own is used.
    result.SetAsText(answer, result.GetLocale(), FMX_KindText);
    return 0;
}
