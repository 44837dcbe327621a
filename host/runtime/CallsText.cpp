// The host's text calls. Texts are UTF-16 units (kept narrow where they fit one
// byte, see TextUnits.h); "native" encoding is UTF-8.
#include "HostObjects.h"
#include "hosttext/HostTextCodec.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

using tessaline::runtime::beginCall;

namespace {

// The plug-in's units are read and written in place as char16_t.
static_assert(sizeof(char16_t) == sizeof(uint16_t));

// The plug-in marks "to the end" within its 32-bit count, while TextUnits has a marker of its own
// in std::size_t. Without this translation the plug-in's marker could pass for an ordinary count.
std::size_t unitCount(uint32_t count) { return count == FMX_TextToEnd ? tessaline::TextUnits::kToEnd : count; }

// The encoding is only checked, never passed on: both accepted values lead to the same
// TextUnits::decoded.
bool knownEncoding(int32_t encoding) { return encoding == FMX_EncodingNative || encoding == FMX_EncodingUTF8; }

char32_t upperOf(char32_t c) {
    // Made once, on the first call, and kept for the life of the process, so that uppercasing does
    // not depend on the locale the host program has set.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    // Without that locale only ASCII letters change. With it the mapping is still one character to
    // one, so a letter whose capital form is two letters cannot expand.
    if (utf8 == locale_t{}) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
}

} // namespace

extern "C" {

FMX_Text* FM_Text_Constructor1(FMX_ErrorRecord* err) {
    if (!beginCall(err)) return nullptr;
    // Counted only after beginCall has agreed, so a refused constructor leaves the live count
    // alone.
    tessaline::runtime::objectMade();
    return new FMX_Text();
}

void FM_Text_Delete(FMX_Text* text, FMX_ErrorRecord* err) {
    // Freeing always succeeds and takes no injected fault: a destructor cannot report one.
    if (err) err->code = 0;
    // A null text must return before objectFreed, or the live count would drop for an object that
    // was never made.
    if (text == nullptr) return;
    tessaline::runtime::objectFreed();
    delete text;
}

void FM_Text_Assign(FMX_Text* text, const char* bytes, int32_t encoding, FMX_ErrorRecord* err) {
    if (!beginCall(err)) return;
    if (text == nullptr || !knownEncoding(encoding)) {
        if (err) err->code = FMX_ErrorFailure;
        return;
    }
    text->units = bytes ? tessaline::TextUnits::decoded(bytes) : tessaline::TextUnits();
}

void FM_Text_AssignWithLength(FMX_Text* text, const char* bytes, uint32_t length, int32_t encoding,
                              FMX_ErrorRecord* err) {
    if (!beginCall(err)) return;
    // Null bytes are accepted only with length 0, which gives an empty text. The length alone sets
    // the end, so zero bytes inside the range are kept, whereas FM_Text_Assign stops at the first
    // one.
    if (text == nullptr || !knownEncoding(encoding) || (bytes == nullptr && length > 0)) {
        if (err) err->code = FMX_ErrorFailure;
        return;
    }
    text->units = tessaline::TextUnits::decoded(std::string_view(bytes ? bytes : "", length));
}

void FM_Text_AssignWide(FMX_Text* text, const wchar_t* wide, FMX_ErrorRecord* err) {
    if (!beginCall(err) || text == nullptr) return;
    std::u16string units;
    // Each wchar_t is handed on as one whole code point. A null pointer ends the loop at once and
    // leaves the text empty.
    for (const wchar_t* p = wide; p && *p; ++p)
        hosttext::appendUtf16(units, static_cast<char32_t>(*p));
    text->units = tessaline::TextUnits(units);
}

void FM_Text_AssignUnicode(FMX_Text* text, const uint16_t* units, FMX_ErrorRecord* err) {
    if (!beginCall(err) || text == nullptr) return;
    const auto* given = reinterpret_cast<const char16_t*>(units);
    text->units = given ? tessaline::TextUnits(std::u16string_view(given)) : tessaline::TextUnits();
}

uint32_t FM_Text_GetSize(const FMX_Text* text, FMX_ErrorRecord* err) {
    if (!beginCall(err) || text == nullptr) return 0;
    // Counts UTF-16 units, not characters: a character above U+FFFF counts as two.
    return static_cast<uint32_t>(text->units.size());
}

void FM_Text_GetUnicode(const FMX_Text* text, uint16_t* buffer, uint32_t start, uint32_t count, FMX_ErrorRecord* err) {
    // The buffer's size is not known here, so the caller must have room for the units it asks for;
    // FM_Text_GetSize tells how many there are.
    if (!beginCall(err) || text == nullptr || buffer == nullptr) return;
    text->units.copyTo(reinterpret_cast<char16_t*>(buffer), start, unitCount(count));
}

void FM_Text_SetText(FMX_Text* text, const FMX_Text* source, uint32_t start, uint32_t count, FMX_ErrorRecord* err) {
    if (!beginCall(err) || text == nullptr || source == nullptr) return;
    text->units = source->units.part(start, unitCount(count));
}

void FM_Text_AppendText(FMX_Text* text, const FMX_Text* source, uint32_t start, uint32_t count, FMX_ErrorRecord* err) {
    if (!beginCall(err) || text == nullptr || source == nullptr) return;
    if (text->units.empty()) {
        text->units = source->units.part(start, unitCount(count));
        return;
    }
    // The joined string is complete before it is assigned, so a text can be appended to itself.
    text->units = tessaline::TextUnits(text->units.wide() + source->units.wide(start, unitCount(count)));
}

void FM_Text_Uppercase(FMX_Text* text, FMX_ErrorRecord* err) {
    if (!beginCall(err) || text == nullptr) return;
    std::u16string out;
    out.reserve(text->units.size());
    const std::u16string s = text->units.wide();
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A surrogate pair is joined before the case mapping, because neither half has a capital
        // form alone. D801 DC28 gives 0x10000 + 0x400 + 0x28 = 0x10428, and the extra step of i
        // passes over the second half. A surrogate without its partner goes on as a single unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        hosttext::appendUtf16(out, upperOf(c));
    }
    text->units = tessaline::TextUnits(out);
}

bool FM_Text_operatorEQ(const FMX_Text* text, const FMX_Text* other, FMX_ErrorRecord* err) {
    if (!beginCall(err) || text == nullptr || other == nullptr) return false;
    return text->units == other->units;
}

uint32_t FM_Text_Find(const FMX_Text* text, const FMX_Text* what, uint32_t start, FMX_ErrorRecord* err) {
    if (!beginCall(err) || text == nullptr || what == nullptr) return FMX_TextNotFound;
    const auto at = text->units.find(what->units, start);
    // TextUnits::kToEnd here means "not found" and has to become the plug-in's own marker.
    return at == tessaline::TextUnits::kToEnd ? FMX_TextNotFound : static_cast<uint32_t>(at);
}

void FM_Text_DeleteText(FMX_Text* text, uint32_t start, uint32_t count, FMX_ErrorRecord* err) {
    // A start past the end must stop here, since erase would throw std::out_of_range. A count that
    // is too long is harmless, as erase cuts it at the end: start 2, count 3 turns "abcdef" into
    // "abf".
    if (!beginCall(err) || text == nullptr || start >= text->units.size()) return;
    std::u16string units = text->units.wide();
    units.erase(start, count == FMX_TextToEnd ? std::u16string::npos : count);
    text->units = tessaline::TextUnits(units);
}

} // extern "C"
