// The parameter reading shared by the compression and encryption functions:
// each text is taken whole, exactly as received (no volume fallback, nothing
// trimmed), and an empty text counts as missing.
#pragma once

#include <fmx/FMXClasses.h>

#include <cstdint>
#include <optional>
#include <string>

// The argument at `position` (counted from 1) as UTF-16 text; nothing when empty.
std::optional<std::u16string> readArchiveParameter(const fmx::DataVect& args, uint32_t position);

// The bridge result as the functions judge it: its low 16 bits.
inline uint16_t lowBitsOf(int32_t bridgeResult) { return static_cast<uint16_t>(bridgeResult & 0xFFFF); }
