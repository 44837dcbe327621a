// Setting a function's result: the failure text with its error number, and the
// success values (numbers, texts) in the forms the host expects.
#pragma once

#include "errors/ErrorNumbers.h"

#include <fmx/FMXClasses.h>

#include <cstdint>
#include <optional>
#include <string_view>

// The text every failing function answers.
inline constexpr std::string_view kErrorText = "!!ERROR!!";

// Records the error number (system number 0) with an optional extended
// description and sets the result to "!!ERROR!!". Returns 0, the host's no-error code.
fmx::errcode setErrorResult(ErrorNumber errorNumber, fmx::Data& result,
                            std::optional<std::string_view> extendedDescription = std::nullopt);

// Sets the result to "!!ERROR!!" without recording anything.
void setErrorTextOnly(fmx::Data& result);

// A number made from a double, as kind 2.
void setNumberResult(fmx::Data& result, double value);

// UTF-8 text assigned in the native encoding, as kind 1, with the given locale.
void setTextResult(fmx::Data& result, std::string_view utf8, const fmx::Locale& locale);

// The same with the result value's own locale.
void setTextResult(fmx::Data& result, std::string_view utf8);
