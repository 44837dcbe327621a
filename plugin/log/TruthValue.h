// Reading a text as a truth value the way the host's string class does
// (boolValue): only the first significant character counts.
#pragma once

#include <string_view>

// After leading white space, one optional "+" or "-" and leading zeros: true
// when the text goes on with "Y", "y", "T", "t" or a digit 1 to 9.
bool boolValue(std::u16string_view text);
