// The .strings format of the bundle's strings tables: `"key" = "value";` entries,
// /* */ and // comments, the escapes \" \\ \n \t \r and \Uxxxx (\uxxxx) with four
// hexadecimal digits. A pure reader of text already in memory: it never touches
// the system and never throws for any input (beyond std::bad_alloc).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform {

// Keys as bytes (UTF-8), values as host texts.
using StringsTable = std::map<std::string, std::u16string>;

// The entries of the table text, read with the codec of host texts (bytes that
// are not UTF-8 are carried, not replaced). A malformed entry ends the table and
// what was read before it stays: a missing quote, "=" or ";", an escape without
// four hexadecimal digits, or a key or value that is no carried text (an unpaired
// surrogate written as an escape). A UTF-8 byte-order mark at the start is skipped.
StringsTable parseStringsTable(std::string_view text);

} // namespace platform
