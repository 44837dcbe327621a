// The plug-in's strings: the bundle's "ZORVTessaline" table, keyed "ZORV <id>".
#pragma once

#include <fmx/FMXClasses.h>

#include <cstdint>

// Delivers the string `stringId` as zero-terminated UTF-16 into a buffer of
// `capacity` units when it fits with room to spare; answers the units delivered,
// 0 when nothing was (the buffer is then untouched).
int64_t Sub_OSXLoadString(int64_t stringId, char16_t* buffer, int64_t capacity);

// The answer to the host's get-string message; the language is not used.
void Do_GetString(uint32_t requestNumber, uint32_t language, int32_t capacity, char16_t* buffer);

// Loads a string into a host text through a buffer of 1024 units; with `cut`,
// keeps only the part before the first "(".
void Do_GetString(uint32_t stringNumber, fmx::Text& text, bool cut);
