// boolValue: white space is Unicode white space and line ends, as the string
// class skips it.
#include "log/TruthValue.h"

namespace {

bool isWhiteSpace(char16_t c) {
    switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\u0085':
    case u'\u00A0':
    case u'\u1680':
    case u'\u2028':
    case u'\u2029':
    case u'\u202F':
    case u'\u205F':
    case u'\u3000':
        return true;
    default:
        // U+2000 to U+200A are contiguous, so a range covers them; U+200B falls outside and is not
        // skipped.
        return c >= u'\u2000' && c <= u'\u200A';
    }
}

} // namespace

bool boolValue(std::u16string_view text) {
    while (!text.empty() && isWhiteSpace(text.front()))
        text.remove_prefix(1);
    // Only one sign is dropped, so "+-1" stops at "-" and is false, while " -007" loses the space,
    // the sign and both zeros and is true through "7".
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) text.remove_prefix(1);
    while (!text.empty() && text.front() == u'0')
        text.remove_prefix(1);
    // Reached by "", "-" and "000" alike.
    if (text.empty()) return false;
    const char16_t first = text.front();
    return first == u'Y' || first == u'y' || first == u'T' || first == u't' || (first >= u'1' && first <= u'9');
}
