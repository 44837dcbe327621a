// Moving text between host texts and the UTF-8 strings the rest of the plug-in
// works with. Paths reach the plug-in as UTF-16; the file system takes UTF-8.
#pragma once

#include <fmx/FMXClasses.h>

#include <string>
#include <string_view>

// The whole text as UTF-16 code units.
std::u16string unitsOf(const fmx::Text& text);

// The whole text as UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf8Of(const fmx::Text& text);
std::string utf8Of(std::u16string_view units);

// A new host text holding the UTF-8 bytes, assigned in the given encoding.
fmx::Text makeText(std::string_view utf8, int32_t encoding = fmx::Text::kEncoding_UTF8);

// The text of argument `index` (counted from 0) as UTF-8.
std::string argumentUtf8(const fmx::DataVect& args, uint32_t index);
