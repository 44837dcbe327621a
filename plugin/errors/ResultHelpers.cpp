// Result helpers shared by every registered function.
#include "errors/ResultHelpers.h"

#include "errors/zorv_Errors.h"
#include "hostlink/HostText.h"

// Records a failure in the shared error object and answers a fixed text, or wraps a number or a
// UTF-8 text in the host's value types. Because 0 is returned for a failure too, the failure shows
// only in the result text and the recorded number.
fmx::errcode setErrorResult(ErrorNumber errorNumber, fmx::Data& result,
                            std::optional<std::string_view> extendedDescription) {
    error.setError(numberOf(errorNumber), 0, extendedDescription);
    setErrorTextOnly(result);
    return 0;
}

void setErrorTextOnly(fmx::Data& result) {
    fmx::Text text = makeText(kErrorText, fmx::Text::kEncoding_Native);
    fmx::Locale locale(1);
    result.SetAsText(text, locale, FMX_KindText);
}

void setNumberResult(fmx::Data& result, double value) {
    // Starts at 0 with a precision of 16 digits; the next line gives it its value.
    fmx::FixPt number(0, 16);
    number.AssignDouble(value);
    result.SetAsNumber(number, FMX_KindNumber);
}

void setTextResult(fmx::Data& result, std::string_view utf8, const fmx::Locale& locale) {
    fmx::Text text = makeText(utf8, fmx::Text::kEncoding_Native);
    result.SetAsText(text, locale, FMX_KindText);
}

void setTextResult(fmx::Data& result, std::string_view utf8) { setTextResult(result, utf8, result.GetLocale()); }
