// Moving text between host texts and the byte strings the rest of the plug-in
// works with. Paths reach the plug-in as UTF-16 and the file system takes bytes;
// both directions go through the one codec of host texts, so that every name the
// plug-in hands to the host comes back as the same bytes. Never guesses: a text
// that no byte string gives is refused where it would become a path.
#pragma once

#include <fmx/FMXClasses.h>

#include <optional>
#include <string>
#include <string_view>

// The whole text as UTF-16 code units.
std::u16string unitsOf(const fmx::Text& text);

// The bytes of a text that names an item: nothing when the text holds a unit
// that no name can give (an unpaired surrogate, a lone surrogate that stands for
// no byte, escaped bytes that spell a character) or a NUL, which no path can hold.
std::optional<std::string> pathBytesOf(std::u16string_view units);

// For a test of what stands at a path: its bytes, or the empty path, which
// names nothing, when pathBytesOf refuses the text.
std::string testedPathOf(std::u16string_view units);

// The bytes of a text that is not a path (a keyword, a message): the same bytes
// as pathBytesOf wherever that accepts the text; a surrogate that stands for no
// byte becomes U+FFFD. Never for a path.
std::string utf8Of(const fmx::Text& text);
std::string utf8Of(std::u16string_view units);

// A new host text holding these bytes, assigned in the given encoding. Bytes
// that are not UTF-8 reach the host as the codec carries them.
fmx::Text makeText(std::string_view utf8, int32_t encoding = fmx::Text::kEncoding_UTF8);

// The text of argument `index` (counted from 0) as bytes, as utf8Of.
std::string argumentUtf8(const fmx::DataVect& args, uint32_t index);

// The text of argument `index` (counted from 0) as the bytes of a path, as pathBytesOf.
std::optional<std::string> argumentPathBytes(const fmx::DataVect& args, uint32_t index);
