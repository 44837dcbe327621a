// Host text units kept one byte a unit where they can be, shared between copies.
#include "TextUnits.h"

#include "hosttext/HostTextCodec.h"

#include <algorithm>
#include <ostream>

namespace tessaline {

namespace {

// Texts are shown piece by piece so that a long one is never held twice.
constexpr std::size_t kPieceUnits = std::size_t{1} << 16;

// Gathers the top bits of the bytes with OR and tests them once at the end; an empty input counts
// as ASCII.
bool isAscii(std::string_view bytes) {
    unsigned char high = 0;
    for (const char c : bytes)
        high |= static_cast<unsigned char>(c) & 0x80;
    return high == 0;
}

// Decides the storage form: U+00E9 leaves nothing under the mask and may be narrow, while a single
// U+0100 makes the whole text wide.
bool allBelow0x100(std::u16string_view units) {
    char16_t high = 0;
    for (const char16_t u : units)
        high |= u & 0xff00;
    return high == 0;
}

// One-byte units are U+0000 to U+00FF, never surrogates: their display bytes are
// their UTF-8.
void appendLatin1AsUtf8(std::string& out, std::string_view units) {
    for (const char c : units) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out.push_back(c);
        } else {
            // Two bytes are enough up to U+00FF: 0xE9 gives 0xC0 | 3 = 0xC3 here and 0x80 | 0x29 =
            // 0xA9 next.
            out.push_back(static_cast<char>(0xc0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3f)));
        }
    }
}

} // namespace

// Picks the narrow form whenever the units allow it. Comparison depends on this, since it takes
// texts of different forms to be unequal. An empty input leaves the pointer null.
TextUnits::TextUnits(std::u16string_view units) {
    if (units.empty()) return;
    auto made = std::make_shared<Units>();
    if (allBelow0x100(units)) {
        made->narrow.resize(units.size());
        std::transform(units.begin(), units.end(), made->narrow.begin(),
                       [](char16_t u) { return static_cast<char>(u); });
    } else {
        made->isNarrow = false;
        made->wide.assign(units);
    }
    units_ = std::move(made);
}

TextUnits TextUnits::decoded(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Decoded units may still all lie below U+0100, so the constructor chooses the form.
    if (!isAscii(bytes)) return TextUnits(hosttext::decode(bytes));
    return narrowOf(bytes); // ASCII: the bytes are the units
}

// Takes each byte as a unit without decoding, so a caller must pass ASCII or units that are
// already narrow.
TextUnits TextUnits::narrowOf(std::string_view units) {
    if (units.empty()) return {};
    auto made = std::make_shared<Units>();
    made->narrow.assign(units);
    return TextUnits(std::shared_ptr<const Units>(std::move(made)));
}

std::size_t TextUnits::size() const {
    if (!units_) return 0;
    return units_->isNarrow ? units_->narrow.size() : units_->wide.size();
}

char16_t TextUnits::operator[](std::size_t at) const {
    // The cast to unsigned char keeps 0xE9 from turning into 0xFFE9 where char is signed. There is
    // no range or null check: `at` must be below size(), which rules out the empty text.
    return units_->isNarrow ? static_cast<unsigned char>(units_->narrow[at]) : units_->wide[at];
}

TextUnits TextUnits::part(std::size_t start, std::size_t count) const {
    const std::size_t total = size();
    // Only a request for the whole text shares the storage; a shorter part copies its units into
    // new storage below.
    if (start == 0 && count >= total) return *this;
    if (start >= total) return {};
    if (units_->isNarrow) return narrowOf(std::string_view(units_->narrow).substr(start, count));
    // Going through the constructor lets a part of a wide text become narrow when its own units
    // allow it.
    return TextUnits(std::u16string_view(units_->wide).substr(start, count));
}

std::size_t TextUnits::copyTo(char16_t* to, std::size_t start, std::size_t count) const {
    const std::size_t total = size();
    if (start >= total) return 0;
    // Subtracting from the total avoids start + count, which would wrap for kToEnd: with 10 units
    // and start 4, kToEnd gives 6.
    const std::size_t n = std::min(count, total - start);
    if (units_->isNarrow) {
        const char* from = units_->narrow.data() + start;
        std::transform(from, from + n, to, [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    } else {
        std::copy_n(units_->wide.data() + start, n, to);
    }
    return n;
}

std::u16string TextUnits::wide(std::size_t start, std::size_t count) const {
    const std::size_t total = size();
    // The length is clamped just as copyTo clamps it, so the string has room for exactly what is
    // copied.
    std::u16string out(start >= total ? 0 : std::min(count, total - start), u'\0');
    copyTo(out.data(), start, out.size());
    return out;
}

std::size_t TextUnits::find(const TextUnits& what, std::size_t from) const {
    // Two narrow texts are searched as bytes. Any other pair is widened first, including one with
    // an empty text, whose pointer is null.
    if (units_ && what.units_ && units_->isNarrow && what.units_->isNarrow) {
        const std::size_t at = units_->narrow.find(what.units_->narrow, from);
        return at == std::string::npos ? kToEnd : at;
    }
    return wide().find(what.wide(), from);
}

std::string TextUnits::forDisplay() const {
    if (!units_) return {};
    if (!units_->isNarrow) return hosttext::encodeForDisplay(units_->wide);
    if (isAscii(units_->narrow)) return units_->narrow; // its own UTF-8
    std::string out;
    out.reserve(units_->narrow.size());
    appendLatin1AsUtf8(out, units_->narrow);
    return out;
}

void TextUnits::writeForDisplay(std::ostream& out) const {
    if (!units_) return;
    if (units_->isNarrow) {
        const std::string_view all = units_->narrow;
        // ASCII bytes are already their own UTF-8, so they go out in one write with no second
        // buffer.
        if (isAscii(all)) {
            out.write(all.data(), static_cast<std::streamsize>(all.size()));
            return;
        }
        std::string piece;
        for (std::size_t at = 0; at < all.size(); at += kPieceUnits) {
            piece.clear();
            // Each one-byte unit encodes by itself, so a cut may fall anywhere; a piece grows to
            // at most 131072 bytes.
            appendLatin1AsUtf8(piece, all.substr(at, kPieceUnits));
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        return;
    }
    const std::u16string_view all = units_->wide;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t n = std::min(kPieceUnits, all.size() - at);
        // A surrogate pair stays in one piece.
        if (at + n < all.size() && all[at + n - 1] >= 0xd800 && all[at + n - 1] <= 0xdbff) ++n;
        const std::string piece = hosttext::encodeForDisplay(all.substr(at, n));
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        // Advancing by the adjusted length matters: with a high surrogate at index 65535, the
        // first piece takes 65537 units and the next begins after the pair.
        at += n;
    }
}

bool TextUnits::operator==(const TextUnits& other) const {
    if (size() != other.size()) return false;
    // With the sizes known to be equal, one empty text means both are, so neither pointer is null
    // below this line.
    if (units_ == other.units_ || empty()) return true;
    if (units_->isNarrow == other.units_->isNarrow) {
        return units_->isNarrow ? units_->narrow == other.units_->narrow : units_->wide == other.units_->wide;
    }
    // A text with a unit above U+00FF is never narrow: texts of two forms differ.
    return false;
}

bool TextUnits::operator==(std::u16string_view units) const {
    if (units.size() != size()) return false;
    for (std::size_t i = 0; i < units.size(); ++i)
        if ((*this)[i] != units[i]) return false;
    return true;
}

} // namespace tessaline
