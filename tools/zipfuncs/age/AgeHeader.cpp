// Strict reading of the age header: anything but the canonical form is refused,
// as age itself refuses it, so that the MAC covers exactly what was meant.
#include "age/AgeHeader.h"

#include <cerrno>

namespace zipfuncs::age {
namespace {

constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::string_view kArmorLine = "-----BEGIN AGE ENCRYPTED FILE-----";
constexpr std::size_t kColumns = 64;
constexpr std::size_t kLongestLine = 4096;
constexpr std::size_t kLargestHeader = 1 << 20;

std::string wrappedBody(const std::string& encoded) {
    std::string lines;
    std::size_t position = 0;
    // Every line is full but the last, which is shorter, even if empty.
    for (; encoded.size() - position >= kColumns; position += kColumns)
        lines += encoded.substr(position, kColumns) + "\n";
    lines += encoded.substr(position) + "\n";
    return lines;
}

bool isArgument(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

std::vector<std::string> splitAtSpaces(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto space = text.find(' ', start);
        parts.emplace_back(
            text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return parts;
}

Outcome malformed(const std::string& what) { return failure(kDamagedInput, "the age header is malformed: " + what); }

Outcome readFailure() {
    return failure(errno == EINTR ? kInterrupted : kWriteFailed, "reading the encrypted file failed");
}

} // namespace

std::string scryptHeader(const FileKey& fileKey, const Salt& salt, int workFactor, const WrappedKey& wrapped) {
    std::string header = std::string(kVersionLine) + "\n";
    header += "-> scrypt " + encodeBase64(salt.data(), salt.size()) + " " + std::to_string(workFactor) + "\n";
    header += wrappedBody(encodeBase64(wrapped.data(), wrapped.size()));
    header += "---";
    const Mac mac = headerMac(fileKey, header);
    header += " " + encodeBase64(mac.data(), mac.size()) + "\n";
    return header;
}

Outcome readHeader(InputBuffer& input, Header& header) {
    std::string line;
    auto next = [&](bool allowEnd) -> Outcome {
        switch (input.takeLine(line, kLongestLine)) {
        case InputBuffer::Line::Complete:
            if (header.macInput.size() + line.size() + 1 > kLargestHeader)
                return failure(kUnsupportedInput, "the age header is larger than we read");
            return succeeded();
        case InputBuffer::Line::TooLong:
            return malformed("a line is too long");
        case InputBuffer::Line::Ended:
            return allowEnd ? failure(kNotOurFormat, "not an age file") : malformed("it ends too soon");
        case InputBuffer::Line::Failed:
            return readFailure();
        }
        return malformed("unreadable");
    };

    if (auto outcome = next(true); outcome.failed())
        return outcome.status == kDamagedInput ? failure(kNotOurFormat, "not an age file") : outcome;
    if (line == kArmorLine) return failure(kUnsupportedInput, "armored age files are not read; use the binary form");
    if (line != kVersionLine) return failure(kNotOurFormat, "not an age file (no age-encryption.org/v1 line)");
    header.macInput = line + "\n";

    for (;;) {
        if (auto outcome = next(false); outcome.failed()) return outcome;
        if (line.rfind("---", 0) == 0) {
            if (line.size() < 4 || line[3] != ' ') return malformed("the MAC line");
            const auto mac = decodeBase64(std::string_view(line).substr(4));
            if (!mac || mac->size() != kMacSize) return malformed("the MAC");
            std::copy(mac->begin(), mac->end(), header.mac.begin());
            header.macInput += "---";
            return succeeded();
        }
        if (line.rfind("-> ", 0) != 0) return malformed("a line that is neither a stanza nor the MAC");
        header.macInput += line + "\n";
        auto parts = splitAtSpaces(std::string_view(line).substr(3));
        for (const auto& part : parts)
            if (!isArgument(part)) return malformed("a stanza argument");
        Stanza stanza;
        stanza.type = parts.front();
        stanza.arguments.assign(parts.begin() + 1, parts.end());
        for (;;) {
            if (auto outcome = next(false); outcome.failed()) return outcome;
            if (line.size() > kColumns) return malformed("a body line is too long");
            header.macInput += line + "\n";
            const auto bytes = decodeBase64(line);
            if (!bytes) return malformed("a stanza body");
            stanza.body += *bytes;
            if (line.size() < kColumns) break;
        }
        header.stanzas.push_back(std::move(stanza));
    }
}

} // namespace zipfuncs::age
