// The reader of the bundle's strings tables: any text gives a table (never an
// exception), every value is a text the codec carries, and a table written back
// out in the format reads back as the same table.
#include "FuzzCheck.h"

#include "hosttext/HostTextCodec.h"
#include "platform/text/StringsTable.h"

#include <cstdint>
#include <string>

namespace {

// `"` and `\` escaped, every other byte as it is.
std::string quoted(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const platform::StringsTable table = platform::parseStringsTable(text);

    std::string written;
    for (const auto& [key, value] : table) {
        const hosttext::Encoding valueBytes = hosttext::encode(value);
        FUZZ_CHECK(valueBytes.ok());
        FUZZ_CHECK(hosttext::encode(hosttext::decode(key)).bytes == key);
        written += quoted(key) + " = " + quoted(valueBytes.bytes) + ";\n";
    }
    FUZZ_CHECK(platform::parseStringsTable(written) == table);
    return 0;
}
