// The codec of host texts. The input read as bytes must make the round trip
// bytes -> text -> the same bytes; read as UTF-16 units, a text the codec accepts
// must come back from its bytes unchanged, and a refused one must be refused the
// same way every time, with nothing encoded.
#include "FuzzCheck.h"

#include "hosttext/HostTextCodec.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::u16string text = hosttext::decode(bytes);
    const hosttext::Encoding back = hosttext::encode(text);
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(back.bytes == bytes);
    FUZZ_CHECK(hosttext::encodeForDisplay(text) == bytes);
    FUZZ_CHECK(text.size() <= bytes.size());

    std::u16string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    const hosttext::Encoding encoded = hosttext::encode(units);
    const std::string shown = hosttext::encodeForDisplay(units);
    if (encoded.ok()) {
        FUZZ_CHECK(hosttext::decode(encoded.bytes) == units);
        FUZZ_CHECK(shown == encoded.bytes);
        FUZZ_CHECK(hosttext::describe(encoded).empty());
    } else {
        FUZZ_CHECK(encoded.bytes.empty());
        FUZZ_CHECK(encoded.at < units.size());
        FUZZ_CHECK(encoded.unit == units[encoded.at]);
        FUZZ_CHECK(!hosttext::describe(encoded).empty());
        const hosttext::Encoding again = hosttext::encode(units);
        FUZZ_CHECK(again.fault == encoded.fault && again.at == encoded.at);
        // What the display form shows is a text the codec carries.
        FUZZ_CHECK(hosttext::encode(hosttext::decode(shown)).bytes == shown);
    }
    return 0;
}
