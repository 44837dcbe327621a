// Loading the plug-in's strings from the bundle's table.
#include "PluginStrings.h"

#include "hostlink/KeptCallRecord.h"
#include "platform/services/BundleResources.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// The host's request for its options string reads string 1.
uint32_t stringIdFor(uint32_t requestNumber) { return requestNumber == 131 ? 1 : requestNumber; }

// The longest string that fits is 1022 units; a longer one is not cut short but yields an empty
// text.
constexpr int64_t kRegistrationBufferUnits = 1024;

} // namespace

int64_t Sub_OSXLoadString(int64_t stringId, char16_t* buffer, int64_t capacity) {
    if (buffer == nullptr || capacity < 2) return 0;
    const std::string key = "ZORV " + std::to_string(stringId);
    auto value = platform::localizedString(pluginBundlePath(), "ZORVTessaline", key);
    if (!value) return 0;
    const auto n = static_cast<int64_t>(value->size());
    // The terminator takes one unit and one more stays spare: a capacity of 10 accepts 8 units and
    // refuses 9.
    if (n >= capacity - 1) return 0;
    std::copy(value->begin(), value->end(), buffer);
    buffer[n] = u'\0';
    return n;
}

void Do_GetString(uint32_t requestNumber, uint32_t /*language*/, int32_t capacity, char16_t* buffer) {
    const uint32_t stringId = stringIdFor(requestNumber);
    // Emptied first, because a failed load leaves the buffer as it was and the host would read
    // stale units.
    if (buffer != nullptr && capacity >= 1) buffer[0] = u'\0';
    Sub_OSXLoadString(stringId, buffer, capacity);
}

void Do_GetString(uint32_t stringNumber, fmx::Text& text, bool cut) {
    const uint32_t stringId = stringIdFor(stringNumber);
    // The zero fill matters when nothing is loaded: AssignUnicode then finds a terminator at once.
    std::array<char16_t, kRegistrationBufferUnits> buffer{};
    Sub_OSXLoadString(stringId, buffer.data(), kRegistrationBufferUnits);
    static_assert(sizeof(char16_t) == sizeof(fmx::uint16));
    text.AssignUnicode(reinterpret_cast<const fmx::uint16*>(buffer.data()));
    if (cut) {
        fmx::Text parenthesis;
        parenthesis.Assign("(", fmx::Text::kEncoding_UTF8);
        // Deletes from the parenthesis to the end, so "Name( a ; b )" becomes "Name".
        text.DeleteText(text.Find(parenthesis, 0));
    }
}
